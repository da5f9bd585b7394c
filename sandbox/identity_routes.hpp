#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "reply.hpp"
#include "router.hpp"

namespace pairsweep::sandbox {

// An answer that the token endpoint gives once in place of its own, whatever
// the request: bodies in other charsets, odd bodies, other statuses.
struct TokenAnswer {
  unsigned status = 200;
  std::string content_type = "application/json; charset=utf-8";  // empty: no Content-Type header
  std::string body;                                              // the bytes as sent
  Delivery delivery = Delivery::whole;
};

// What an authorization code was issued for.
struct IssuedCode {
  std::string redirect_uri;
  std::string scope;
  // PKCE (RFC 7636): the authorize request's challenge, empty when it sent none,
  // and its method, "plain" when it named none.
  std::string code_challenge;
  std::string code_challenge_method;
  bool redeemed = false;  // a code is good for one redemption
};

// One application registered at the identity platform, and its grants.
struct IdentitySite {
  std::string client_id;
  std::string client_secret;
  std::string redirect_uri;  // the one registered redirect address
  std::string access_token;  // every access token issued: the one the Graph stand-in accepts

  std::mutex mutex;  // guards the members below; handlers run on several threads
  std::map<std::string, IssuedCode> codes;
  std::map<std::string, std::string> refresh_tokens;  // token -> scope granted
  std::optional<TokenAnswer> next_answer;
  std::mt19937_64 random{std::random_device{}()};
};

// The identity platform's authorize and token endpoints under "/common" and
// "/consumers", and the maker's redirect page "/auth/redirect", which hands
// code and state on to the app's URL scheme. `site` must outlive `router`.
void add_identity_routes(Router& router, IdentitySite& site);

}  // namespace pairsweep::sandbox
