#include "services/identity_client.hpp"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <span>
#include <utility>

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

// Fills `bytes` from the kernel's secure source.
void fill_with_secure_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (errno != EINTR) {
      // A guessable state or verifier would let a forged callback or a stolen code complete a sign-in.
      std::abort();
    }
  }
}

// 16 secure random bytes as lower-case hex, then ":onedrive".
std::string new_state_value() {
  std::array<unsigned char, 16> bytes{};
  fill_with_secure_random(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string state;
  for (const unsigned char byte : bytes) {
    state += hex[byte >> 4];
    state += hex[byte & 0x0f];
  }
  return state + ":onedrive";
}

// RFC 4648's URL-safe alphabet, without padding.
std::string base64url(std::span<const unsigned char> bytes) {
  gchar* standard = g_base64_encode(bytes.data(), bytes.size());
  std::string text = standard;
  g_free(standard);
  std::erase(text, '=');
  std::ranges::replace(text, '+', '-');
  std::ranges::replace(text, '/', '_');
  return text;
}

// 32 secure random bytes in base64url: 43 characters, all of the unreserved
// set, as RFC 7636 section 4.1 recommends.
std::string new_code_verifier() {
  std::array<unsigned char, 32> bytes{};
  fill_with_secure_random(bytes);
  return base64url(bytes);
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
  std::string verifier = new_code_verifier();
  // Base64url needs no encoding in a query.
  const std::string challenge = code_challenge(verifier);
  {
    const std::lock_guard lock(auth_state.lock);
    auth_state.pending_state = state;
    auth_state.pending_verifier = std::move(verifier);
  }
  // The client id is a GUID and goes in as it is; the state's colon stays a colon.
  return settings.authority_base_url + std::string(tenant_path(account_type)) +
         "/oauth2/v2.0/authorize?client_id=" + settings.client_id +
         "&response_type=code&redirect_uri=" + form_encode(settings.redirect_uri) +
         "&scope=" + form_encode(settings.scope) + "&response_mode=query&state=" + state +
         "&prompt=select_account&code_challenge=" + challenge + "&code_challenge_method=S256";
}

std::string code_challenge(std::string_view verifier) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return base64url(digest);
}

asio::awaitable<Result<TokenResponse>> exchange_code(const ServiceSettings& settings, AuthState& auth_state,
                                                     std::string code, std::string account_type) {
  std::string verifier;
  {
    const std::lock_guard lock(auth_state.lock);
    verifier = std::exchange(auth_state.pending_verifier, std::string());
  }
  std::string form = form_body({
      {"client_id", settings.client_id},
      {"code", code},
      {"redirect_uri", settings.redirect_uri},
      {"grant_type", "authorization_code"},
      {"scope", settings.scope},
      {"client_secret", settings.client_secret},
  });
  if (!verifier.empty()) {
    form += '&';
    form += form_body({{"code_verifier", verifier}});
  }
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
