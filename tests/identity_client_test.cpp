// The identity platform client against the in-process stand-in, over loopback HTTP.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <curl/curl.h>

#include "net/form_encoding.hpp"
#include "net/http_client.hpp"
#include "net/text_decoding.hpp"
#include "sandbox/standin_server.hpp"
#include "services/identity_client.hpp"
#include "shell/commands.hpp"

namespace pairsweep {
namespace {

namespace asio = boost::asio;

constexpr std::string_view scope = "Files.ReadWrite.All User.Read offline_access";
const sandbox::StandinOptions registered;  // the stand-in's default app registration

template <class T>
T run(asio::awaitable<T> task) {
  asio::thread_pool pool(2);
  T result = asio::co_spawn(pool, std::move(task), asio::use_future).get();
  pool.join();
  return result;
}

// One GET that does not follow redirects, so each hop of a sign-in can be looked at.
struct Hop {
  long status = 0;
  std::string location;
};

Hop fetch_one_hop(const std::string& url) {
  Hop hop;
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* sink) {
        static_cast<std::string*>(sink)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(easy) == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &hop.status);
    curl_header* header = nullptr;
    if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) hop.location = header->value;
  }
  curl_easy_cleanup(easy);
  return hop;
}

std::string query_value(const std::string& address, std::string_view key) {
  const auto url = boost::urls::parse_uri(address);
  if (!url) return "<no address: " + address + ">";
  const auto found = url->params().find(key);
  return found == url->params().end() ? "<no " + std::string(key) + ">" : std::string((*found).value);
}

TEST(IdentityFormEncoding, SerializesUtf8BytesByTheWhatwgRules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"~!'()+%", "%7E%21%27%28%29%2B%25"},
      {"https://x.example/a?b=c&d#e", "https%3A%2F%2Fx.example%2Fa%3Fb%3Dc%26d%23e"},
      {"é€", "%C3%A9%E2%82%AC"},
      {std::string_view("\0\n\x7f\xff", 4), "%00%0A%7F%FF"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(form_encode(text), expected) << text;
  EXPECT_EQ(form_body({{"z", "1 2"}, {"a b", "="}, {"e", ""}}), "z=1+2&a+b=%3D&e=");
}

TEST(IdentityBodyDecoding, DecodesByTheNamedCharsetWithTheByteOrderMarkFirst) {
  struct Case {
    std::string_view content_type;
    std::string_view bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"", "caf\xC3\xA9", "café"},
      {"application/json", "caf\xC3\xA9", "café"},
      // The standard reads the ISO-8859-1 and ASCII labels as windows-1252.
      {"application/json; charset=iso-8859-1", "caf\xE9 \x80", "café €"},
      {"text/plain;Charset=\"Windows-1251\"", "\xCF\xF0\xE8", "При"},
      {"text/plain; format=x; charset= koi8-r ;q=1", "\xC1", "а"},
      {"application/json; charset=shift_jis", "\x82\xA0", "あ"},
      {"application/json; charset=gbk", "\xC4\xE3", "你"},
      {"application/json; charset=utf-16be", std::string_view("\0h\0i", 4), "hi"},
      {"application/json; charset=utf-8", std::string_view("\xFF\xFEh\0i\0", 6), "hi"},
      {"application/json; charset=iso-8859-1",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "café"},
      {"application/json; charset=utf-16", std::string_view("h\0i", 3), "h\uFFFD"},
      {"application/json",
       "a\xFF\xE2\x82"
       "b",
       "a\uFFFD\uFFFDb"},
      {"application/json; charset=no-such-charset", "caf\xC3\xA9", "café"},
      {"application/json; charset=iso-2022-kr", "abc", "\uFFFD"},
      {"application/json; charset=x-user-defined", "a\x80", "a\uF780"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_body_text(c.bytes, c.content_type), c.text) << c.content_type;
  }
}

TEST(IdentityAuthUrl, JoinsThePiecesInOrderWithTheRedirectAndScopeFormEncoded) {
  const ServiceSettings settings{.authority_base_url = "https://login.microsoftonline.com",
                                 .client_id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                 .redirect_uri = "https://www.quenterby.example/pairsweep/auth-redirect",
                                 .scope = std::string(scope)};
  AuthState auth_state;
  const std::string address = get_auth_url(settings, auth_state, "personal");
  const std::string state = auth_state.pending_state;

  ASSERT_EQ(state.size(), 41u) << state;
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), 32u) << state;
  EXPECT_TRUE(state.ends_with(":onedrive")) << state;
  EXPECT_EQ(address,
            "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize"
            "?client_id=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0&response_type=code"
            "&redirect_uri=https%3A%2F%2Fwww.quenterby.example%2Fpairsweep%2Fauth-redirect"
            "&scope=Files.ReadWrite.All+User.Read+offline_access&response_mode=query&state=" +
                state + "&prompt=select_account&code_challenge=" + code_challenge(auth_state.pending_verifier) +
                "&code_challenge_method=S256");
}

TEST(IdentityPkce, TheChallengeIsTheS256TransformOfAFreshVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Digests whose base64 would hold "+", "/" or "=" padding.
  EXPECT_EQ(code_challenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  EXPECT_EQ(code_challenge("a"), "ypeBEsobvcr6wjGzmiPcTaeG7_gUfE5yuYB3ha_uSLs");

  const ServiceSettings settings{.authority_base_url = "https://login.example", .client_id = "c"};
  AuthState auth_state;
  std::set<std::string> verifiers;
  for (int i = 0; i < 50; ++i) {
    const std::string address = get_auth_url(settings, auth_state, "personal");
    const std::string& verifier = auth_state.pending_verifier;
    EXPECT_GE(verifier.size(), 43u) << verifier;
    EXPECT_LE(verifier.size(), 128u) << verifier;
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos)
        << verifier;
    EXPECT_EQ(query_value(address, "code_challenge"), code_challenge(verifier));
    EXPECT_EQ(query_value(address, "code_challenge_method"), "S256");
    verifiers.insert(verifier);
  }
  EXPECT_EQ(verifiers.size(), 50u);
}

TEST(IdentityAuthUrl, EachCallMakesANewStateAndOnlyTheLastStaysPending) {
  const ServiceSettings settings{.authority_base_url = "https://login.example", .client_id = "c"};
  AuthState auth_state;
  const std::string first = get_auth_url(settings, auth_state, "business");
  const std::string first_state = auth_state.pending_state;
  const std::string second = get_auth_url(settings, auth_state, "business");

  EXPECT_NE(first_state, auth_state.pending_state);
  EXPECT_EQ(query_value(first, "state"), first_state);
  EXPECT_EQ(query_value(second, "state"), auth_state.pending_state);
}

ServiceSettings settings_for(const sandbox::StandinServer& server) {
  return ServiceSettings{.authority_base_url = server.base_url(),
                         .client_id = registered.client_id,
                         .client_secret = registered.client_secret,
                         .redirect_uri = server.redirect_uri(),
                         .scope = std::string(scope),
                         .graph_base_url = server.graph_base_url()};
}

class IdentityClient : public ::testing::Test {
 protected:
  // Signs in at the stand-in as the browser would and returns the code that reaches the app.
  std::string sign_in(std::string_view account_type) {
    const std::string address = get_auth_url(settings_, auth_state_, account_type);
    const Hop approved = fetch_one_hop(address);
    EXPECT_EQ(approved.status, 302);
    EXPECT_TRUE(approved.location.starts_with(settings_.redirect_uri + "?")) << approved.location;
    const Hop handed_on = fetch_one_hop(approved.location);
    EXPECT_TRUE(handed_on.location.starts_with("quenterby-pairsweep://auth?")) << handed_on.location;
    EXPECT_EQ(query_value(handed_on.location, "state"), auth_state_.pending_state);
    return query_value(handed_on.location, "code");
  }

  std::vector<std::string> token_request_bodies() const {
    std::vector<std::string> bodies;
    for (const auto& record : server_.requests())
      if (record.method == "POST") bodies.push_back(record.body);
    return bodies;
  }

  sandbox::StandinServer server_{sandbox::load_fixture(R"({"children":[{"name":"a.txt","size":1}]})")};
  ServiceSettings settings_ = settings_for(server_);
  AuthState auth_state_;
};

TEST_F(IdentityClient, SignsInRefreshesAndTheAccessTokenOpensGraph) {
  const std::string code = sign_in("personal");
  const auto tokens = run(exchange_code(settings_, auth_state_, code, "personal"));
  ASSERT_TRUE(tokens.ok()) << tokens.error().message;
  EXPECT_EQ(tokens->access_token, "standin-token");
  EXPECT_EQ(tokens->expires_in, 3600u);
  EXPECT_EQ(tokens->token_type, "Bearer");
  ASSERT_TRUE(tokens->refresh_token.has_value());

  const auto refreshed = run(refresh_token(settings_, *tokens->refresh_token, "personal"));
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
  EXPECT_EQ(refreshed->access_token, "standin-token");

  const auto again = run(exchange_code(settings_, auth_state_, code, "personal"));
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().message.starts_with(
      R"(Token exchange failed (400 Bad Request): {"error":"invalid_grant","error_description":"AADSTS54005:)"))
      << again.error().message;

  const auto listing = run([&]() -> asio::awaitable<HttpResult> {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    HttpClient client(executor);
    HttpRequest request{.url = settings_.graph_base_url + "/me/drive/root/children",
                        .bearer_token = tokens->access_token};
    auto sending = client.send(std::move(request));
    co_return co_await std::move(sending);
  }());
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing->status, 200);
}

TEST_F(IdentityClient, PostsTheFormFieldsInOrderAndEncoded) {
  const std::string code = sign_in("personal");
  const std::string verifier = auth_state_.pending_verifier;
  const auto tokens = run(exchange_code(settings_, auth_state_, code, "personal"));
  ASSERT_TRUE(tokens.ok()) << tokens.error().message;
  (void)run(refresh_token(settings_, *tokens->refresh_token, "personal"));
  (void)run(exchange_code(settings_, auth_state_, "a b&c=d/é~*", "personal"));

  const std::string client = "client_id=11111111-2222-3333-4444-555555555555";
  const std::string redirect =
      "redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(server_.port()) + "%2Fauth%2Fredirect";
  const std::string scope_field = "scope=Files.ReadWrite.All+User.Read+offline_access";
  const std::string secret = "client_secret=Qs8Q%7Estandin.Secret_value-0123456789abcd";
  EXPECT_EQ(token_request_bodies(), (std::vector<std::string>{
                                        client + "&code=" + code + "&" + redirect + "&grant_type=authorization_code&" +
                                            scope_field + "&" + secret + "&code_verifier=" + verifier,
                                        client + "&refresh_token=" + *tokens->refresh_token +
                                            "&grant_type=refresh_token&" + scope_field + "&" + secret,
                                        // The verifier went with the first exchange.
                                        client + "&code=a+b%26c%3Dd%2F%C3%A9%7E*&" + redirect +
                                            "&grant_type=authorization_code&" + scope_field + "&" + secret,
                                    }));
}

TEST_F(IdentityClient, AnInterceptedCodeIsOfNoUseWithoutTheLatestVerifier) {
  const std::string pkce_refused =
      R"(Token exchange failed (400 Bad Request): {"error":"invalid_grant","error_description":"AADSTS50148:)";
  const std::string code = sign_in("personal");
  const std::string verifier = auth_state_.pending_verifier;
  struct Case {
    const char* what;
    std::string verifier;  // pending when the exchange starts
  };
  const Case refused[] = {
      {"no verifier", ""},
      {"another verifier", "Zm9yZ2VkLXZlcmlmaWVyLXRoYXQtbWF0Y2hlcy1ub3RoaW5nLWF0LWFsbA"},
      {"the challenge itself", code_challenge(verifier)},
      {"the verifier cut short", verifier.substr(1)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    auth_state_.pending_verifier = c.verifier;
    const auto tokens = run(exchange_code(settings_, auth_state_, code, "personal"));
    ASSERT_FALSE(tokens.ok());
    EXPECT_TRUE(tokens.error().message.starts_with(pkce_refused)) << tokens.error().message;
    EXPECT_EQ(auth_state_.pending_verifier, "") << "kept after use";
  }

  // A later get_auth_url replaces the verifier: the earlier address's code no longer redeems.
  auth_state_.pending_verifier = verifier;
  (void)get_auth_url(settings_, auth_state_, "personal");
  const auto replaced = run(exchange_code(settings_, auth_state_, code, "personal"));
  ASSERT_FALSE(replaced.ok());
  EXPECT_TRUE(replaced.error().message.starts_with(pkce_refused)) << replaced.error().message;

  // The platform keeps a code that a wrong verifier could not redeem.
  auth_state_.pending_verifier = verifier;
  const auto tokens = run(exchange_code(settings_, auth_state_, code, "personal"));
  EXPECT_TRUE(tokens.ok()) << tokens.error().message;
}

TEST_F(IdentityClient, TheAccountTypeSelectsTheTenantOfEveryAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"business", "common"},    {"Business", "consumers"},  {"", "consumers"},
      {"personal", "consumers"}, {"business ", "consumers"},
  };
  for (const auto& [account_type, tenant] : cases) {
    SCOPED_TRACE(account_type);
    server_.clear_log();
    const std::string prefix = server_.base_url() + "/" + std::string(tenant) + "/oauth2/v2.0/";
    EXPECT_TRUE(get_auth_url(settings_, auth_state_, account_type).starts_with(prefix + "authorize?"));
    (void)run(exchange_code(settings_, auth_state_, "code", std::string(account_type)));
    (void)run(refresh_token(settings_, "token", std::string(account_type)));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& record : requests) EXPECT_EQ(record.target, "/" + std::string(tenant) + "/oauth2/v2.0/token");
  }
}

enum class Grant { code, refresh };

Result<TokenResponse> request(const ServiceSettings& settings, Grant grant) {
  AuthState nothing_pending;
  return grant == Grant::code ? run(exchange_code(settings, nothing_pending, "some-code", "personal"))
                              : run(refresh_token(settings, "some-refresh-token", "personal"));
}

void expect_no_secret(const std::string& message, const ServiceSettings& settings) {
  EXPECT_EQ(message.find(settings.client_secret), std::string::npos) << message;
  EXPECT_EQ(message.find(form_encode(settings.client_secret)), std::string::npos) << message;
  EXPECT_EQ(message.find(registered.client_secret), std::string::npos) << message;
  EXPECT_EQ(message.find("some-refresh-token"), std::string::npos) << message;
}

TEST_F(IdentityClient, EachStepFailsWithItsOwnMessage) {
  using sandbox::Delivery;
  using sandbox::TokenAnswer;
  const std::string oauth_error = R"({"error":"invalid_grant","error_description":"AADSTS70000: bad"})";
  struct Case {
    Grant grant;
    std::optional<TokenAnswer> answer;  // none: nothing listens at the authority
    std::string message;
    bool whole = true;  // else `message` is the start, the HTTP client's text follows
  };
  const Case cases[] = {
      {Grant::code, std::nullopt, "Token request failed: ", false},
      {Grant::refresh, std::nullopt, "Token refresh failed: ", false},
      {Grant::code, TokenAnswer{.delivery = Delivery::no_answer}, "Token request failed: ", false},
      {Grant::refresh, TokenAnswer{.delivery = Delivery::no_answer}, "Token refresh failed: ", false},
      {Grant::code, TokenAnswer{.body = R"({"access_token":"a"})", .delivery = Delivery::cut_short},
       "Failed to read response: ", false},
      {Grant::refresh, TokenAnswer{.status = 500, .body = oauth_error, .delivery = Delivery::cut_short},
       "Failed to read response: ", false},
      {Grant::code, TokenAnswer{.status = 400, .body = oauth_error},
       "Token exchange failed (400 Bad Request): " + oauth_error},
      {Grant::refresh, TokenAnswer{.status = 400, .body = oauth_error},
       "Token refresh failed (400 Bad Request): " + oauth_error},
      {Grant::code, TokenAnswer{.status = 500, .content_type = "", .body = ""},
       "Token exchange failed (500 Internal Server Error): "},
      {Grant::refresh, TokenAnswer{.status = 503, .content_type = "text/html", .body = "<p>down</p>\n"},
       "Token refresh failed (503 Service Unavailable): <p>down</p>\n"},
      {Grant::code, TokenAnswer{.status = 599, .body = "x"}, "Token exchange failed (599 <unknown status code>): x"},
      {Grant::code, TokenAnswer{.body = "{}"},
       "Failed to parse token: missing field `access_token` at line 1 column 2"},
      {Grant::refresh, TokenAnswer{.body = "{}"},
       "Failed to parse refreshed token: missing field `access_token` at line 1 column 2"},
      {Grant::code, TokenAnswer{.body = R"({"access_token":"a","expires_in":"3600"})"},
       "Failed to parse token: invalid type: string \"3600\", expected u64 at line 1 column 39"},
      {Grant::refresh, TokenAnswer{.body = R"({"access_token":"a","access_token":"b"})"},
       "Failed to parse refreshed token: duplicate field `access_token` at line 1 column 34"},
  };
  ServiceSettings unreachable = settings_;
  unreachable.authority_base_url = "http://127.0.0.1:1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.answer) server_.set_token_answer(*c.answer);
    const auto result = request(c.answer ? settings_ : unreachable, c.grant);
    ASSERT_FALSE(result.ok());
    const std::string& message = result.error().message;
    if (c.whole) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      EXPECT_GT(message.size(), c.message.size()) << message;
    }
    expect_no_secret(message, settings_);
  }
}

TEST_F(IdentityClient, TheStandinRefusesWhatThePlatformRefusesAndNoMessageHoldsTheSecret) {
  struct Case {
    const char* what;
    Grant grant;
    void (*change)(ServiceSettings&);
    std::string message_start;
  };
  const Case cases[] = {
      {"wrong secret", Grant::code,
       [](ServiceSettings& s) { s.client_secret = "Wr0ng~secret.value_0123456789abcdefghijk"; },
       R"(Token exchange failed (401 Unauthorized): {"error":"invalid_client")"},
      {"wrong secret", Grant::refresh,
       [](ServiceSettings& s) { s.client_secret = "Wr0ng~secret.value_0123456789abcdefghijk"; },
       R"(Token refresh failed (401 Unauthorized): {"error":"invalid_client")"},
      {"unknown client", Grant::code, [](ServiceSettings& s) { s.client_id = "99999999-2222-3333-4444-555555555555"; },
       R"(Token exchange failed (400 Bad Request): {"error":"unauthorized_client")"},
      {"unknown code", Grant::code, [](ServiceSettings&) {},
       R"(Token exchange failed (400 Bad Request): {"error":"invalid_grant","error_description":"AADSTS70000:)"},
      {"unknown refresh token", Grant::refresh, [](ServiceSettings&) {},
       R"(Token refresh failed (400 Bad Request): {"error":"invalid_grant")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceSettings settings = settings_;
    c.change(settings);
    const auto result = request(settings, c.grant);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << result.error().message;
    expect_no_secret(result.error().message, settings);
  }

  // A code redeemed with another redirect address than it was issued for.
  const std::string code = sign_in("business");
  ServiceSettings elsewhere = settings_;
  elsewhere.redirect_uri = "https://elsewhere.example/auth";
  const auto redirected = run(exchange_code(elsewhere, auth_state_, code, "business"));
  ASSERT_FALSE(redirected.ok());
  EXPECT_TRUE(redirected.error().message.starts_with(
      R"(Token exchange failed (400 Bad Request): {"error":"invalid_grant","error_description":"AADSTS500112:)"))
      << redirected.error().message;
}

TEST_F(IdentityClient, ThrottledTokenRequestsAreNotSentAgain) {
  for (const unsigned status : {429u, 503u}) {
    server_.clear_log();
    server_.set_token_answer({.status = status, .body = R"({"error":"temporarily_unavailable"})"});
    const auto refreshed = run(refresh_token(settings_, "some-refresh-token", "personal"));
    ASSERT_FALSE(refreshed.ok());
    EXPECT_TRUE(refreshed.error().message.starts_with("Token refresh failed (" + std::to_string(status)))
        << refreshed.error().message;
    EXPECT_EQ(token_request_bodies().size(), 1u);
  }
}

TEST_F(IdentityClient, DecodesTheAnswerByItsCharsetBeforeReadingOrQuotingIt) {
  server_.set_token_answer({.content_type = "application/json; charset=iso-8859-1",
                            .body = "{\"access_token\":\"caf\xE9\",\"token_type\":\"B\xE9\x61rer\"}"});
  const auto latin = run(exchange_code(settings_, auth_state_, "c", "personal"));
  ASSERT_TRUE(latin.ok()) << latin.error().message;
  EXPECT_EQ(latin->access_token, "café");
  EXPECT_EQ(latin->token_type, "Béarer");

  std::string utf16{"\xFF\xFE"};
  for (const char c : std::string_view(R"({"access_token":"t"})")) utf16 += {c, '\0'};
  server_.set_token_answer({.content_type = "application/json", .body = utf16});
  const auto wide = run(refresh_token(settings_, "r", "personal"));
  ASSERT_TRUE(wide.ok()) << wide.error().message;
  EXPECT_EQ(wide->access_token, "t");

  server_.set_token_answer(
      {.status = 400, .content_type = "text/plain; charset=windows-1251", .body = "\xCE\xF8\xE8\xE1\xEA\xE0"});
  EXPECT_EQ(run(exchange_code(settings_, auth_state_, "c", "personal")).error().message,
            "Token exchange failed (400 Bad Request): Ошибка");

  server_.set_token_answer({.status = 400, .body = "bad \xC3 byte"});
  EXPECT_EQ(run(refresh_token(settings_, "r", "personal")).error().message,
            "Token refresh failed (400 Bad Request): bad \uFFFD byte");
}

TEST_F(IdentityClient, CommandsReadTheirArgumentsInOrderAndAnswerJson) {
  ScanState scan_state;
  const CommandContext context{settings_, [](std::string_view, boost::json::value) {}, scan_state, auth_state_};
  const auto call = [&](std::string_view name, std::string_view arguments) -> Result<boost::json::value> {
    const Command* command = find_command(name);
    if (!command) return Error{"no command " + std::string(name)};
    const auto object = boost::json::parse(arguments).as_object();
    CommandOutcome outcome = command->sync ? command->sync(context, object) : run(command->async(context, object));
    if (!outcome) return std::move(outcome).error();
    return boost::json::parse(answer_json(std::move(*outcome)));
  };

  const auto address = call("get_auth_url", R"({"accountType":"business"})");
  ASSERT_TRUE(address.ok());
  EXPECT_TRUE(address->as_string().starts_with(server_.base_url() + "/common/oauth2/v2.0/authorize?"));
  const std::string pending = auth_state_.pending_state;
  EXPECT_EQ(
      call("get_auth_url", R"({"account_type":"business"})").error().message,
      "invalid args `accountType` for command `get_auth_url`: command get_auth_url missing required key accountType");
  EXPECT_EQ(auth_state_.pending_state, pending);

  const std::pair<const char*, const char*> rejections[] = {
      {"exchange_code",
       "invalid args `code` for command `exchange_code`: command exchange_code missing required key code"},
      {"refresh_token",
       "invalid args `refreshToken` for command `refresh_token`: command refresh_token missing required key "
       "refreshToken"},
  };
  for (const auto& [name, message] : rejections) EXPECT_EQ(call(name, R"({"accountType":5})").error().message, message);
  EXPECT_EQ(call("exchange_code", R"({"code":"c","accountType":null})").error().message,
            "invalid args `accountType` for command `exchange_code`: invalid type: null, expected a string");
  EXPECT_TRUE(server_.requests().empty());

  // Without offline_access the platform grants no refresh token, and the page gets null for it.
  settings_.scope = "User.Read";
  const auto tokens = call("exchange_code", R"({"code":")" + sign_in("personal") + R"(","accountType":"personal"})");
  ASSERT_TRUE(tokens.ok()) << tokens.error().message;
  EXPECT_EQ(boost::json::serialize(*tokens),
            R"({"access_token":"standin-token","refresh_token":null,"expires_in":3600,"token_type":"Bearer"})");
}

}  // namespace
}  // namespace pairsweep
