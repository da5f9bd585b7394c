#include "identity_routes.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <boost/url/params_view.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url.hpp>

#include "json_text.hpp"

namespace pairsweep::sandbox {
namespace {

constexpr std::string_view app_scheme_address = "quenterby-pairsweep://auth";
constexpr std::uint64_t token_lifetime_seconds = 3600;

bool known_tenant(std::string_view tenant) { return tenant == "common" || tenant == "consumers"; }

std::string random_hex(IdentitySite& site) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (int word = 0; word < 2; ++word) {
    auto bits = site.random();
    for (int digit = 0; digit < 16; ++digit, bits >>= 4) text += hex[bits & 15];
  }
  return text;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A redirect that a browser follows at once, with a page holding the link for one that does not.
Reply redirect_page(std::string_view title, const std::string& location) {
  const std::string link = html_escape(location);
  auto reply =
      body_reply(http::status::found, "text/html; charset=utf-8",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
                     "</title><meta http-equiv=\"refresh\" content=\"0;url=" + link +
                     "\"></head><body><p><a id=\"continue\" href=\"" + link + "\">Continue</a></p></body></html>");
  reply.response.set(http::field::location, location);
  return reply;
}

Reply error_page(std::string_view message) {
  return body_reply(http::status::bad_request, "text/html; charset=utf-8",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body><p>" +
                        html_escape(message) + "</p></body></html>");
}

std::string with_query(std::string_view address,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  boost::urls::url url(address);
  for (const auto& [key, value] : params) url.params().append({key, value});
  return std::string(url.buffer());
}

// RFC 6749 section 5.2, with the platform's AADSTS code.
Reply oauth_error(http::status status, std::string_view error, unsigned code, std::string_view description) {
  std::string body = R"({"error":)";
  append_json_string(body, error);
  body += R"(,"error_description":)";
  append_json_string(body, "AADSTS" + std::to_string(code) + ": " + std::string(description));
  body += R"(,"error_codes":[)" + std::to_string(code) + R"(],"error_uri":)";
  append_json_string(body, "https://login.microsoftonline.com/error?code=" + std::to_string(code));
  body += '}';
  return body_reply(status, "application/json; charset=utf-8", std::move(body));
}

Reply missing_parameter(std::string_view name) {
  return oauth_error(http::status::bad_request, "invalid_request", 900144,
                     "The request body must contain the following parameter: '" + std::string(name) + "'.");
}

std::vector<std::string_view> scope_words(std::string_view scope) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= scope.size();) {
    const std::size_t blank = std::min(scope.find(' ', at), scope.size());
    if (blank > at) words.push_back(scope.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

Reply token_success(IdentitySite& site, const std::string& scope) {
  // The platform answers the scopes granted, without offline_access, which grants the refresh token.
  const auto words = scope_words(scope);
  std::string granted;
  for (const auto word : words) {
    if (word == "offline_access") continue;
    if (!granted.empty()) granted += ' ';
    granted += word;
  }
  std::string body = R"({"token_type":"Bearer","scope":)";
  append_json_string(body, granted);
  body += R"(,"expires_in":)" + std::to_string(token_lifetime_seconds) + R"(,"ext_expires_in":)" +
          std::to_string(token_lifetime_seconds) + R"(,"access_token":)";
  append_json_string(body, site.access_token);
  if (std::find(words.begin(), words.end(), "offline_access") != words.end()) {
    std::string refresh = "M.R3_standin." + random_hex(site);
    body += R"(,"refresh_token":)";
    append_json_string(body, refresh);
    site.refresh_tokens.emplace(std::move(refresh), scope);
  }
  body += '}';
  return body_reply(http::status::ok, "application/json; charset=utf-8", std::move(body));
}

// RFC 7636 section 4.2: base64url, without padding, of the verifier's SHA-256 digest.
std::string s256_challenge(std::string_view verifier) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest.data(), length);
  std::string challenge = encoded;
  g_free(encoded);
  std::erase(challenge, '=');
  std::ranges::replace(challenge, '+', '-');
  std::ranges::replace(challenge, '/', '_');
  return challenge;
}

Reply given_answer(TokenAnswer answer) {
  Reply reply;
  reply.response.result(answer.status);
  if (!answer.content_type.empty()) reply.response.set(http::field::content_type, answer.content_type);
  reply.response.body() = std::move(answer.body);
  reply.delivery = answer.delivery;
  return reply;
}

std::optional<std::string> form_value(const boost::urls::params_view& form, std::string_view key) {
  const auto found = form.find(key);
  if (found == form.end()) return std::nullopt;
  return std::string((*found).value);
}

Reply authorize(IdentitySite& site, const RequestContext& context) {
  const std::string& tenant = context.captures[0];
  if (!known_tenant(tenant)) return error_page("AADSTS90002: Tenant '" + tenant + "' not found.");
  const auto client_id = query_value(context, "client_id");
  if (!client_id)
    return error_page("AADSTS900144: The request body must contain the following parameter: 'client_id'.");
  if (*client_id != site.client_id) {
    return error_page("AADSTS700016: Application with identifier '" + *client_id +
                      "' was not found in the directory '" + tenant + "'.");
  }
  const auto redirect_uri = query_value(context, "redirect_uri");
  if (!redirect_uri || *redirect_uri != site.redirect_uri) {
    return error_page("AADSTS50011: The redirect URI '" + redirect_uri.value_or("") +
                      "' specified in the request does not match the redirect URIs configured for the application '" +
                      site.client_id + "'.");
  }
  // From here on the platform reports errors to the application through its redirect address.
  const std::string state = query_value(context, "state").value_or("");
  const auto refuse = [&](std::string_view error, const std::string& description) {
    return redirect_page(
        "Sign in",
        with_query(site.redirect_uri, {{"error", error}, {"error_description", description}, {"state", state}}));
  };
  const auto response_type = query_value(context, "response_type");
  if (response_type != "code") {
    return refuse("unsupported_response_type", "AADSTS70005: response_type '" + response_type.value_or("") +
                                                   "' is not enabled for the application.");
  }
  const auto scope = query_value(context, "scope");
  if (!scope || scope->empty()) {
    return refuse("invalid_request", "AADSTS900144: The request body must contain the following parameter: 'scope'.");
  }
  // A challenge without a method is a plain one, as the platform reads it.
  const std::string challenge = query_value(context, "code_challenge").value_or("");
  const std::string method = query_value(context, "code_challenge_method").value_or("plain");
  std::string code;
  {
    const std::lock_guard lock(site.mutex);
    code = "M.C5_standin.2.U." + random_hex(site);
    site.codes.emplace(code, IssuedCode{*redirect_uri, *scope, challenge, method, false});
  }
  return redirect_page("Sign in", with_query(site.redirect_uri, {{"code", code}, {"state", state}}));
}

Reply redeem_code(IdentitySite& site, const boost::urls::params_view& form, const std::string& scope) {
  const auto code = form_value(form, "code");
  if (!code) return missing_parameter("code");
  const auto redirect_uri = form_value(form, "redirect_uri");
  if (!redirect_uri) return missing_parameter("redirect_uri");
  const auto issued = site.codes.find(*code);
  if (issued == site.codes.end()) {
    return oauth_error(http::status::bad_request, "invalid_grant", 70000,
                       "The provided value for the 'code' parameter is not valid.");
  }
  if (*redirect_uri != issued->second.redirect_uri) {
    return oauth_error(http::status::bad_request, "invalid_grant", 500112,
                       "The reply address '" + *redirect_uri +
                           "' does not match the reply address provided when requesting Authorization code.");
  }
  if (issued->second.redeemed) {
    return oauth_error(http::status::bad_request, "invalid_grant", 54005,
                       "OAuth2 Authorization code was already redeemed, please retry with a new valid code or use an "
                       "existing refresh token.");
  }
  // A code issued for a challenge is redeemed only with its verifier; the code stays good for the right one.
  if (const std::string& challenge = issued->second.code_challenge; !challenge.empty()) {
    const std::string verifier = form_value(form, "code_verifier").value_or("");
    const std::string expected = issued->second.code_challenge_method == "S256" ? s256_challenge(verifier) : verifier;
    if (verifier.empty() || expected != challenge) {
      return oauth_error(http::status::bad_request, "invalid_grant", 50148,
                         "The code_verifier does not match the code_challenge supplied in the authorization request "
                         "for PKCE.");
    }
  }
  issued->second.redeemed = true;
  return token_success(site, scope.empty() ? issued->second.scope : scope);
}

Reply redeem_refresh_token(IdentitySite& site, const boost::urls::params_view& form, const std::string& scope) {
  const auto token = form_value(form, "refresh_token");
  if (!token) return missing_parameter("refresh_token");
  const auto granted = site.refresh_tokens.find(*token);
  if (granted == site.refresh_tokens.end()) {
    return oauth_error(http::status::bad_request, "invalid_grant", 9002313,
                       "Invalid request. Request is malformed or invalid.");
  }
  return token_success(site, scope.empty() ? granted->second : scope);
}

Reply token(IdentitySite& site, const RequestContext& context) {
  const std::lock_guard lock(site.mutex);
  if (site.next_answer) {
    auto answer = std::move(*site.next_answer);
    site.next_answer.reset();
    return given_answer(std::move(answer));
  }
  if (!known_tenant(context.captures[0])) {
    return oauth_error(http::status::bad_request, "invalid_request", 90002,
                       "Tenant '" + context.captures[0] + "' not found.");
  }
  // A body that is not a form carries no parameters at all.
  const auto content_type = context.request.find(http::field::content_type);
  const bool is_form =
      content_type != context.request.end() && content_type->value().starts_with("application/x-www-form-urlencoded");
  const std::string& body = context.request.body();
  const std::string_view text = is_form ? std::string_view(body) : std::string_view{};
  if (!boost::urls::parse_query(text)) {
    return oauth_error(http::status::bad_request, "invalid_request", 900144,
                       "The request body must contain the following parameter: 'grant_type'.");
  }
  const boost::urls::params_view form(text, boost::urls::encoding_opts{true, false, false});

  const auto grant_type = form_value(form, "grant_type");
  if (!grant_type) return missing_parameter("grant_type");
  if (*grant_type != "authorization_code" && *grant_type != "refresh_token") {
    return oauth_error(http::status::bad_request, "unsupported_grant_type", 70003,
                       "The app requested an unsupported grant type '" + *grant_type + "'.");
  }
  const auto client_id = form_value(form, "client_id");
  if (!client_id) return missing_parameter("client_id");
  if (*client_id != site.client_id) {
    return oauth_error(http::status::bad_request, "unauthorized_client", 700016,
                       "Application with identifier '" + *client_id + "' was not found in the directory '" +
                           context.captures[0] + "'.");
  }
  // A confidential client that fails to authenticate gets 401, as the platform answers.
  const auto secret = form_value(form, "client_secret");
  if (!secret) {
    return oauth_error(http::status::unauthorized, "invalid_client", 7000218,
                       "The request body must contain the following parameter: 'client_assertion' or "
                       "'client_secret'.");
  }
  if (*secret != site.client_secret) {
    return oauth_error(http::status::unauthorized, "invalid_client", 7000215,
                       "Invalid client secret provided. Ensure the secret being sent in the request is the client "
                       "secret value, not the client secret ID, for a secret added to app '" +
                           site.client_id + "'.");
  }
  const std::string scope = form_value(form, "scope").value_or("");
  if (*grant_type == "authorization_code") return redeem_code(site, form, scope);
  return redeem_refresh_token(site, form, scope);
}

// The maker's redirect page: code and state go on unchanged to the app.
Reply maker_redirect(const RequestContext& context) {
  if (const auto error = query_value(context, "error")) return error_page("Sign-in was not completed: " + *error);
  const auto code = query_value(context, "code");
  const auto state = query_value(context, "state");
  if (!code || !state) return error_page("The sign-in answer lacks its code or state.");
  return redirect_page("Returning to Quenterby Pairsweep",
                       with_query(app_scheme_address, {{"code", *code}, {"state", *state}}));
}

}  // namespace

void add_identity_routes(Router& router, IdentitySite& site) {
  router.add(http::verb::get, "/{}/oauth2/v2.0/authorize", Access::open,
             [&site](const RequestContext& context) { return authorize(site, context); });
  router.add(http::verb::post, "/{}/oauth2/v2.0/token", Access::open,
             [&site](const RequestContext& context) { return token(site, context); });
  router.add(http::verb::get, "/auth/redirect", Access::open,
             [](const RequestContext& context) { return maker_redirect(context); });
}

}  // namespace pairsweep::sandbox
