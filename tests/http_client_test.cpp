#include <gtest/gtest.h>

#include "net/form_encoding.hpp"
#include "net/http_client.hpp"
#include "scan_harness.hpp"

namespace pairsweep {
namespace {

namespace asio = boost::asio;

asio::awaitable<HttpResult> send_once(HttpRequest request) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  auto sending = client.send(std::move(request));
  co_return co_await std::move(sending);
}

HttpRequest through_redirect(const sandbox::StandinServer& from, const std::string& to, std::string method) {
  HttpRequest request;
  request.body = method == "POST" ? "client_secret=s3cret" : "";
  request.method = std::move(method);
  request.url = from.base_url() + "/redirect?to=" + form_encode(to);
  request.bearer_token = "standin-token";
  return request;
}

TEST(HttpClient, CredentialsNeverFollowARedirectToAnotherHost) {
  auto first = testing::start_standin(R"({"children":[]})");
  auto other = testing::start_standin(R"({"children":[]})");
  const std::string listing = "/v1.0/me/drive/items/root/children";

  // A read follows a redirect on its own host with the token...
  auto same_host = testing::run_task(send_once(through_redirect(first, first.base_url() + listing, "GET")));
  ASSERT_TRUE(same_host.ok()) << same_host.error().text;
  EXPECT_EQ(same_host->status, 200);

  // ...and to another host without it.
  auto other_host = testing::run_task(send_once(through_redirect(first, other.base_url() + listing, "GET")));
  ASSERT_TRUE(other_host.ok()) << other_host.error().text;
  EXPECT_EQ(other_host->status, 401);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].authorization, "");

  // Other methods never follow: the redirect itself is the answer.
  for (const char* method : {"POST", "DELETE"}) {
    auto answer = testing::run_task(send_once(through_redirect(first, other.base_url() + listing, method)));
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->status, 307) << method;
  }
  EXPECT_EQ(other.requests().size(), 1u);
}

TEST(HttpClient, FailuresTellNoAnswerFromACutBody) {
  auto server = testing::start_standin(R"({"children":[{"id":"cut","name":"Cut","children":[]}]})");
  server.set_fault("cut", {.kind = sandbox::FaultKind::cut_body});

  HttpRequest cut;
  cut.url = server.graph_base_url() + "/me/drive/items/cut/children";
  cut.bearer_token = "standin-token";
  auto cut_answer = testing::run_task(send_once(cut));
  ASSERT_FALSE(cut_answer.ok());
  EXPECT_EQ(cut_answer.error().stage, HttpFailureStage::body);
  EXPECT_EQ(cut_answer.error().status, 200);

  HttpRequest nowhere;
  nowhere.url = "http://127.0.0.1:1/v1.0/me";
  nowhere.bearer_token = "standin-token";
  auto refused = testing::run_task(send_once(nowhere));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().stage, HttpFailureStage::no_answer);
  EXPECT_EQ(refused.error().text.find("standin-token"), std::string::npos);
}

TEST(HttpClient, RedirectedReadWithNoAnswerTakesItsStepsNoAnswerMessage) {
  auto server = testing::start_standin(R"({"children":[]})");
  server.set_account_fault(sandbox::AccountEndpoint::user, {.kind = sandbox::FaultKind::drop_connection});
  server.set_fault("root", {.kind = sandbox::FaultKind::drop_connection});
  // Every Graph address goes through the stand-in's redirect first; the paths
  // that the commands append land in its "to" value.
  const std::string refused_port = "http://127.0.0.1:1/v1.0";
  struct Case {
    const char* command;
    const char* arguments;
    const char* no_answer;
  };
  const Case cases[] = {
      {"get_drive_info", R"({"token":"standin-token"})", "User request failed: "},
      {"list_folders", R"({"token":"standin-token","folderId":"root"})", "Folder request failed: "},
      {"quick_scan", R"({"token":"standin-token","folderIds":["root"]})", "List files failed: "},
  };
  for (const std::string& target : {server.graph_base_url(), refused_port}) {
    ServiceSettings settings = testing::settings_for(server);
    settings.graph_base_url = server.base_url() + "/redirect?to=" + form_encode(target);
    for (const Case& c : cases) {
      SCOPED_TRACE(target + " " + c.command);
      const auto answer = testing::run_command(settings, c.command, c.arguments);
      ASSERT_FALSE(answer.ok());
      EXPECT_TRUE(answer.error().message.starts_with(c.no_answer)) << answer.error().message;
    }
  }
  std::size_t redirected = 0;
  for (const auto& record : server.requests()) redirected += record.status == 307 ? 1 : 0;
  EXPECT_EQ(redirected, 6u) << "each read went through the redirect";
}

}  // namespace
}  // namespace pairsweep
