#include "scan/removal.hpp"

#include <boost/asio/this_coro.hpp>

#include "net/http_client.hpp"
#include "services/graph_request.hpp"

namespace pairsweep {

namespace asio = boost::asio;

asio::awaitable<std::vector<std::string>> delete_files(const ServiceSettings& settings, std::string token,
                                                       std::vector<std::string> file_ids) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  std::vector<std::string> removed;
  for (std::string& id : file_ids) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = settings.graph_base_url + "/me/drive/items/" + encode_item_id(id);
    request.bearer_token = token;
    auto sending = graph_send(client, std::move(request));
    const HttpResult answer = co_await std::move(sending);
    // The body is never looked at: a body cut short still brought its status.
    // A request still throttled after its retries counts as unanswered.
    const long status = answer ? answer->status : answer.error().status;
    if (status >= 200 && status <= 299) removed.push_back(std::move(id));
  }
  co_return std::move(removed);
}

asio::awaitable<std::vector<std::string>> move_to_trash(const ServiceSettings& settings, std::string token,
                                                        std::vector<std::string> file_ids) {
  return delete_files(settings, std::move(token), std::move(file_ids));
}

}  // namespace pairsweep
