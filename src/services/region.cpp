#include "services/region.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>

#include "common/strict_json.hpp"
#include "net/http_client.hpp"

namespace pairsweep {

namespace asio = boost::asio;

asio::awaitable<Result<std::string>> get_region(const ServiceSettings& settings) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  HttpRequest request;
  request.url = settings.region_service_url;
  auto sending = client.send(std::move(request));
  HttpResult answer = co_await std::move(sending);
  // Any status will do: only the body decides.
  if (!answer) co_return Error{std::move(answer.error().text)};

  boost::system::error_code ec;
  boost::json::parse_options options;
  options.max_depth = strict_json::max_depth;
  const boost::json::value document = boost::json::parse(answer->body, ec, {}, options);
  if (ec) co_return Error{std::string(body_decode_error_text)};

  const boost::json::object* object = document.if_object();
  const boost::json::value* country = object ? object->if_contains("country_name") : nullptr;
  if (country && country->is_string()) co_return std::string(country->get_string());
  co_return std::string("Global");
}

}  // namespace pairsweep
