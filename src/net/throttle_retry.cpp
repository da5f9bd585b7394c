#include "net/throttle_retry.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

#include "net/http_status.hpp"

namespace pairsweep {

namespace asio = boost::asio;

namespace {

std::chrono::seconds wait_asked_by(const HttpResponse& answer, const ThrottleRetry& policy) {
  const auto asked = parse_retry_after(answer.retry_after, std::chrono::system_clock::now());
  return std::min(asked.value_or(policy.default_wait), policy.longest_wait);
}

// Waits `delay` on a timer; setting `cancel` cancels the timer. Answers false
// when cancelled. The timer lives on a strand of its own, where both its wait
// and its cancellation start, so a cancel can never slip in before the wait.
asio::awaitable<bool> wait_unless_cancelled(std::chrono::seconds delay, const CancelFlag* cancel) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(asio::make_strand(executor), delay);
  std::uint64_t ticket = 0;
  const auto start_wait = [timer, cancel, &ticket](auto handler) {
    asio::dispatch(timer->get_executor(), [timer, cancel, &ticket, handler = std::move(handler)]() mutable {
      if (cancel) {
        ticket = cancel->park([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
      }
      timer->async_wait(std::move(handler));
    });
  };
  auto waiting = asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(
      start_wait, asio::use_awaitable);
  bool ended_in_time = true;
  try {
    co_await std::move(waiting);
  } catch (const boost::system::system_error&) {
    ended_in_time = false;
  }
  if (cancel) cancel->withdraw(ticket);
  co_return ended_in_time && !(cancel && cancel->load());
}

}  // namespace

bool is_throttled(long status) { return status == 429 || status == 503; }

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Too many digits for 64 bits is still "very long".
    if (error == std::errc::result_out_of_range) return std::chrono::seconds::max();
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, std::chrono::seconds::max().count()));
  }
  // curl reads the three date forms that HTTP allows.
  const time_t date = curl_getdate(std::string(value).c_str(), nullptr);
  if (date == -1) return std::nullopt;
  const auto until = std::chrono::system_clock::from_time_t(date) - now;
  return std::max(std::chrono::ceil<std::chrono::seconds>(until), std::chrono::seconds(0));
}

asio::awaitable<HttpResult> send_retrying_when_throttled(HttpClient& client, HttpRequest request,
                                                         const CancelFlag* cancel, ThrottleRetry policy) {
  for (unsigned retries = 0;; ++retries) {
    auto sending = client.send(request);
    HttpResult answer = co_await std::move(sending);
    if (!answer || !is_throttled(answer->status)) co_return answer;
    if (retries == policy.max_retries) {
      co_return HttpFailure{HttpFailureStage::no_answer, 0,
                            status_text(answer->status) + ": still throttled after " + std::to_string(retries) +
                                " retries"};
    }
    auto waiting = wait_unless_cancelled(wait_asked_by(*answer, policy), cancel);
    if (!co_await std::move(waiting))
      co_return HttpFailure{HttpFailureStage::cancelled, 0, "cancelled while waiting to send again"};
  }
}

}  // namespace pairsweep
