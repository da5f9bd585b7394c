#include "services/identity_client.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <boost/asio/this_coro.hpp>

#include "net/form_encoding.hpp"
#include "net/http_client.hpp"
#include "net/http_status.hpp"
#include "net/text_decoding.hpp"

namespace pairsweep {
namespace {

namespace asio = boost::asio;

std::string_view tenant_path(std::string_view account_type) {
  return account_type == "business" ? "/common" : "/consumers";
}

// 16 bytes from the kernel's secure source as lower-case hex, then ":onedrive".
std::string new_state_value() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      // A guessable state would let a forged callback complete a sign-in.
      std::abort();
    }
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string state;
  for (const unsigned char byte : bytes) {
    state += hex[byte >> 4];
    state += hex[byte & 0x0f];
  }
  return state + ":onedrive";
}

// The texts that start a token command's failure messages, by step.
struct TokenMessages {
  std::string_view send;
  std::string_view status;
  std::string_view parse;
};

constexpr std::string_view read_failed = "Failed to read response: ";

constexpr TokenMessages exchange_messages{"Token request failed: ", "Token exchange failed (",
                                          "Failed to parse token: "};
constexpr TokenMessages refresh_messages{"Token refresh failed: ", "Token refresh failed (",
                                         "Failed to parse refreshed token: "};

asio::awaitable<Result<TokenResponse>> request_tokens(const ServiceSettings& settings, std::string account_type,
                                                      std::string form, TokenMessages messages) {
  HttpRequest request;
  request.method = "POST";
  request.url = settings.authority_base_url + std::string(tenant_path(account_type)) + "/oauth2/v2.0/token";
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = std::move(form);

  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  auto sending = client.send(std::move(request));
  HttpResult answer = co_await std::move(sending);
  if (!answer) {
    const HttpFailure& failure = answer.error();
    if (failure.stage == HttpFailureStage::no_answer) co_return Error{std::string(messages.send) + failure.text};
    co_return Error{std::string(read_failed) + failure.text};
  }
  const std::string body = decode_body_text(answer->body, answer->content_type);
  if (answer->status < 200 || answer->status > 299)
    co_return Error{std::string(messages.status) + status_text(answer->status) + "): " + body};
  auto token = read_token_response(body);
  if (!token) co_return Error{std::string(messages.parse) + token.error()};
  co_return std::move(token).value();
}

}  // namespace

std::string get_auth_url(const ServiceSettings& settings, AuthState& auth_state, std::string_view account_type) {
  const std::string state = new_state_value();
  {
    const std::lock_guard lock(auth_state.lock);
    auth_state.pending_state = state;
  }
  // The client id is a GUID and goes in as it is; the state's colon stays a colon.
  return settings.authority_base_url + std::string(tenant_path(account_type)) +
         "/oauth2/v2.0/authorize?client_id=" + settings.client_id +
         "&response_type=code&redirect_uri=" + form_encode(settings.redirect_uri) +
         "&scope=" + form_encode(settings.scope) + "&response_mode=query&state=" + state + "&prompt=select_account";
}

asio::awaitable<Result<TokenResponse>> exchange_code(const ServiceSettings& settings, std::string code,
                                                     std::string account_type) {
  std::string form = form_body({
      {"client_id", settings.client_id},
      {"code", code},
      {"redirect_uri", settings.redirect_uri},
      {"grant_type", "authorization_code"},
      {"scope", settings.scope},
      {"client_secret", settings.client_secret},
  });
  return request_tokens(settings, std::move(account_type), std::move(form), exchange_messages);
}

asio::awaitable<Result<TokenResponse>> refresh_token(const ServiceSettings& settings, std::string token,
                                                     std::string account_type) {
  std::string form = form_body({
      {"client_id", settings.client_id},
      {"refresh_token", token},
      {"grant_type", "refresh_token"},
      {"scope", settings.scope},
      {"client_secret", settings.client_secret},
  });
  return request_tokens(settings, std::move(account_type), std::move(form), refresh_messages);
}

}  // namespace pairsweep
