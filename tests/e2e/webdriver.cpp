#include "e2e/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "program_runs.hpp"

namespace pairsweep::e2e {

namespace json = boost::json;

namespace {

struct Answer {
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// nullopt: no answer at all (the driver is not listening yet).
std::optional<Answer> request(std::string_view method, const std::string& url, const std::string* body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"), curl_slist_free_all);
  Answer answer;
  const std::string verb(method);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, verb.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Session creation starts the application: slow under the sanitizers.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  if (body) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
  if (curl_easy_perform(curl.get()) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

json::value value_of(std::string_view what, const std::optional<Answer>& answer) {
  if (!answer) throw std::runtime_error(std::string(what) + ": the driver did not answer");
  json::value parsed;
  try {
    parsed = json::parse(answer->body);
  } catch (const std::exception&) {
    throw std::runtime_error(std::string(what) + ": not JSON: " + answer->body);
  }
  const json::value* value = parsed.is_object() ? parsed.as_object().if_contains("value") : nullptr;
  if (answer->status != 200 || !value) {
    const json::value* code = value && value->is_object() ? value->as_object().if_contains("error") : nullptr;
    throw WebDriverError(std::string(what) + ": HTTP " + std::to_string(answer->status) + " " + answer->body,
                         code && code->is_string() ? std::string(code->as_string()) : std::string());
  }
  return *value;
}

unsigned short free_loopback_port() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) close(probe);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

void append_output_to(gpointer path) {
  // In the child, between fork and exec: only async-signal-safe calls.
  const int output = open(static_cast<const char*>(path), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (output >= 0) {
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    close(output);
  }
}

}  // namespace

Driver start_driver(const std::string& output) {
  const std::string port = std::to_string(free_loopback_port());
  std::string port_flag = "--port=" + port;
  std::string host_flag = "--host=127.0.0.1";
  char driver_program[] = "WebKitWebDriver";
  char* argv[] = {driver_program, port_flag.data(), host_flag.data(), nullptr};
  Driver driver{.address = "http://127.0.0.1:" + port};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     output.empty() ? nullptr : append_output_to, const_cast<char*>(output.c_str()), &driver.pid,
                     &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start WebKitWebDriver: " + message);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!request("GET", driver.address + "/status", nullptr)) {
    if (std::chrono::steady_clock::now() > limit) {
      stop_driver(driver);
      throw std::runtime_error("WebKitWebDriver did not start listening");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return driver;
}

void stop_driver(Driver& driver) {
  if (!driver.pid) return;
  kill(driver.pid, SIGTERM);
  waitpid(driver.pid, nullptr, 0);
  g_spawn_close_pid(driver.pid);
  driver.pid = 0;
}

namespace {

Session session_with(const Driver& driver, json::object browser_options) {
  const json::value capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions", std::move(browser_options)},
          // A page's script may wait on the program as long as the tests do; the
          // driver's own 30 s is short for a sanitizer build on a busy machine.
          {"timeouts", {{"script", std::chrono::milliseconds(test::patience).count()}}}}}}}};
  const std::string body = json::serialize(capabilities);
  const json::value value = value_of("new session", request("POST", driver.address + "/session", &body));
  return {driver.address + "/session/" + std::string(value.at("sessionId").as_string())};
}

}  // namespace

Session create_session(const Driver& driver, const std::string& program) {
  return session_with(driver, {{"binary", program}, {"args", json::array{"--automation"}}});
}

Session attach_session(const Driver& driver, const std::string& inspector) {
  return session_with(driver, {{"targetAddress", inspector}});
}

void delete_session(const Session& session) { request("DELETE", session.address, nullptr); }

json::value command(const Session& session, std::string_view method, std::string_view path, const json::value& body) {
  const std::string text = json::serialize(body.is_null() ? json::value(json::object{}) : body);
  const std::string what = std::string(method) + " " + std::string(path);
  return value_of(what, request(method, session.address + std::string(path), method == "GET" ? nullptr : &text));
}

json::value execute(const Session& session, std::string_view body, json::array arguments) {
  return command(session, "POST", "/execute/sync", {{"script", body}, {"args", std::move(arguments)}});
}

json::value execute_async(const Session& session, std::string_view body, json::array arguments) {
  return command(session, "POST", "/execute/async", {{"script", body}, {"args", std::move(arguments)}});
}

std::vector<std::string> window_handles(const Session& session) {
  const json::value answer = command(session, "GET", "/window/handles");
  std::vector<std::string> handles;
  for (const json::value& handle : answer.as_array())
    handles.emplace_back(handle.as_string());
  return handles;
}

void switch_to_window(const Session& session, std::string_view handle) {
  command(session, "POST", "/window", {{"handle", handle}});
}

std::string screenshot(const Session& session) {
  const json::value picture = command(session, "GET", "/screenshot");
  gsize size = 0;
  guchar* bytes = g_base64_decode(picture.as_string().c_str(), &size);
  std::string png(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return png;
}

}  // namespace pairsweep::e2e
