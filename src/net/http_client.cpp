#include "net/http_client.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>

namespace pairsweep {

namespace asio = boost::asio;

namespace {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value may not hold line breaks or other control characters.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

HttpFailure refused(std::string text) {
  return HttpFailure{HttpFailureStage::no_answer, 0, std::move(text)};
}

// The awaiting coroutine's handler, type-erased and move-only.
struct Completion {
  virtual ~Completion() = default;
  virtual void deliver(HttpResult result) = 0;
};

template <class Handler>
struct CompletionOf final : Completion {
  explicit CompletionOf(Handler h) : handler(std::move(h)) {}
  void deliver(HttpResult result) override { std::move(handler)(std::move(result)); }
  Handler handler;
};

}  // namespace

// Drives one curl multi handle from the Asio reactor. Everything here runs on
// the engine's strand, so curl is never entered from two threads at once.
struct HttpClient::Engine : std::enable_shared_from_this<HttpClient::Engine> {
  struct Transfer {
    Engine* engine = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpRequest request;
    HttpResponse response;
    std::array<char, CURL_ERROR_SIZE> error{};
    asio::any_io_executor caller;  // where the awaiting coroutine resumes
    // The redirects followed when the last status line arrived; -1 before any.
    // Fewer than curl has followed by the end means the last request went unanswered.
    long redirects_when_answered = -1;
    std::unique_ptr<Completion> completion;

    ~Transfer() {
      curl_easy_cleanup(easy);
      curl_slist_free_all(headers);
    }
  };

  // Finished easy handles and read bodies are kept for the next requests, so
  // that a scan's thousands of requests do not each allocate curl's receive
  // buffer and a body buffer of hundreds of kilobytes anew.
  static constexpr std::size_t spare_limit = 16;
  static constexpr std::size_t largest_spare_body = 4 << 20;

  // A socket that curl asked us to watch; curl owns the descriptor itself.
  struct Watch {
    explicit Watch(asio::posix::stream_descriptor d) : descriptor(std::move(d)) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = CURL_POLL_NONE;
    bool read_armed = false;
    bool write_armed = false;
    bool removed = false;
  };

  explicit Engine(asio::any_io_executor executor)
      : strand(asio::make_strand(executor)), timer(strand), multi(curl_multi_init()) {
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket_change);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Engine::on_timer_change);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  ~Engine() {
    for (auto& [easy, transfer] : transfers) curl_multi_remove_handle(multi, easy);
    transfers.clear();
    for (CURL* easy : spare_easy) curl_easy_cleanup(easy);
    // Sockets are curl's: take them out of the reactor before curl closes them,
    // so a reused descriptor number is never deregistered by mistake.
    for (auto& [fd, watch] : watches) {
      watch->descriptor.release();
    }
    watches.clear();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multi);
  }

  void start(std::unique_ptr<Transfer> transfer) {
    CURL* easy = nullptr;
    if (spare_easy.empty()) {
      easy = curl_easy_init();
    } else {
      easy = spare_easy.back();
      spare_easy.pop_back();
    }
    transfer->easy = easy;
    transfer->engine = this;
    const HttpRequest& request = transfer->request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // The path goes out as built, never with its dot segments resolved: an item
    // id of "." or ".." (sent as "%2E", which newer libcurl reads as a dot) must
    // not turn a Graph address into another item's.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Listing pages run to hundreds of kilobytes: fewer, larger reads.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    // Reads follow redirects, and curl never carries the bearer token to another
    // host. Other methods do not: a form holding the client secret, or a
    // removal, goes only to the address it was meant for.
    if (request.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!request.bearer_token.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
      curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, request.bearer_token.c_str());
    }
    if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    } else if (request.method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    transfers.emplace(easy, std::move(transfer));
    curl_multi_add_handle(multi, easy);
  }

  static size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string& body = transfer->response.body;
    if (body.empty()) {
      // A spare is taken only now, so spares go to the answers being received.
      if (body.capacity() < size * count) body = transfer->engine->take_spare_body();
      curl_off_t announced = -1;
      curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0) body.reserve(static_cast<std::size_t>(std::min<curl_off_t>(announced, 64 << 20)));
    }
    body.append(data, size * count);
    return size * count;
  }

  // Notes which request the last final status line (not 1xx) answered.
  static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    const auto space = line.find(' ');
    if (line.starts_with("HTTP/") && space != std::string_view::npos && space + 1 < line.size() &&
        line[space + 1] != '1') {
      curl_easy_getinfo(transfer->easy, CURLINFO_REDIRECT_COUNT, &transfer->redirects_when_answered);
    }
    return size * count;
  }

  static int on_socket_change(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* engine = static_cast<Engine*>(user);
    auto found = engine->watches.find(fd);
    if (what == CURL_POLL_REMOVE) {
      if (found != engine->watches.end()) {
        found->second->removed = true;
        found->second->descriptor.release();
        engine->watches.erase(found);
      }
      return 0;
    }
    if (found == engine->watches.end()) {
      auto watch = std::make_shared<Watch>(asio::posix::stream_descriptor(engine->strand, fd));
      found = engine->watches.emplace(fd, std::move(watch)).first;
    }
    found->second->wanted = what;
    engine->arm(fd, found->second);
    return 0;
  }

  void arm(curl_socket_t fd, const std::shared_ptr<Watch>& watch) {
    if ((watch->wanted & CURL_POLL_IN) && !watch->read_armed) {
      watch->read_armed = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                   [self = shared_from_this(), fd, watch](boost::system::error_code ec) {
                                     watch->read_armed = false;
                                     self->on_ready(fd, watch, ec, CURL_CSELECT_IN);
                                   });
    }
    if ((watch->wanted & CURL_POLL_OUT) && !watch->write_armed) {
      watch->write_armed = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                   [self = shared_from_this(), fd, watch](boost::system::error_code ec) {
                                     watch->write_armed = false;
                                     self->on_ready(fd, watch, ec, CURL_CSELECT_OUT);
                                   });
    }
  }

  void on_ready(curl_socket_t fd, const std::shared_ptr<Watch>& watch, boost::system::error_code ec, int event) {
    if (watch->removed || ec == asio::error::operation_aborted) return;
    act(fd, ec ? CURL_CSELECT_ERR : event);
    if (!watch->removed) arm(fd, watch);
  }

  // curl asks for a new deadline after nearly every action. Re-arming an Asio
  // timer cancels its pending wait, which costs a handler run and a syscall, so
  // a pending deadline that is no later than the new one is kept: an early
  // timeout action is harmless, and curl then names its next deadline.
  static int on_timer_change(CURLM*, long timeout_ms, void* user) {
    auto* engine = static_cast<Engine*>(user);
    if (timeout_ms < 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (engine->timer_armed && engine->timer.expiry() <= deadline) return 0;
    engine->timer_armed = true;
    engine->timer.expires_at(deadline);
    engine->timer.async_wait([self = engine->shared_from_this()](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->timer_armed = false;
      self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi, fd, events, &running);
    finish_completed();
  }

  void finish_completed() {
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, easy);
      auto node = transfers.extract(easy);
      if (node.empty()) continue;
      complete(std::move(node.mapped()), code);
    }
  }

  void complete(std::unique_ptr<Transfer> transfer, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    // A caller on the engine's own thread (a scan's event loop) gets its
    // answer at once; any other caller's executor runs it.
    asio::dispatch(transfer->caller, [completion = std::move(transfer->completion),
                                      result = answer_of(*transfer, code, status)]() mutable {
      completion->deliver(std::move(result));
    });
    if (spare_easy.size() < spare_limit) {
      curl_easy_reset(transfer->easy);
      spare_easy.push_back(std::exchange(transfer->easy, nullptr));
    }
  }

  // An empty body buffer, with the memory of a body read before when there is one.
  std::string take_spare_body() {
    const std::lock_guard lock(spare_bodies_mutex);
    if (spare_bodies.empty()) return {};
    std::string body = std::move(spare_bodies.back());
    spare_bodies.pop_back();
    return body;
  }

  void keep_spare_body(std::string body) {
    if (body.capacity() > largest_spare_body) return;
    body.clear();
    const std::lock_guard lock(spare_bodies_mutex);
    if (spare_bodies.size() < spare_limit) spare_bodies.push_back(std::move(body));
  }

  static HttpResult answer_of(Transfer& transfer, CURLcode code, long status) {
    if (code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      if (transfer.error[0] != '\0') text += std::string(": ") + transfer.error.data();
      // After a redirect the status is still the 3xx's, though the request
      // that followed it may have had no answer at all.
      long redirects = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_COUNT, &redirects);
      if (status == 0 || transfer.redirects_when_answered != redirects)
        return HttpFailure{HttpFailureStage::no_answer, 0, std::move(text)};
      return HttpFailure{HttpFailureStage::body, status, std::move(text)};
    }
    const char* content_type = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &content_type);
    transfer.response.status = status;
    if (content_type) transfer.response.content_type = content_type;
    curl_header* retry_after = nullptr;
    if (curl_easy_header(transfer.easy, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK)
      transfer.response.retry_after = retry_after->value;
    return std::move(transfer.response);
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool timer_armed = false;
  CURLM* multi;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches;
  std::vector<CURL*> spare_easy;
  // Handed back by the client's users from their own threads.
  std::mutex spare_bodies_mutex;
  std::vector<std::string> spare_bodies;
};

// Hands a transfer with its completion to the engine's strand.
struct HttpClient::StartTransfer {
  std::shared_ptr<Engine> engine;

  template <class Handler>
  void operator()(Handler handler, std::unique_ptr<Engine::Transfer> transfer) const {
    transfer->completion = std::make_unique<CompletionOf<Handler>>(std::move(handler));
    asio::post(engine->strand, [engine = engine, started = std::move(transfer)]() mutable {
      engine->start(std::move(started));
    });
  }
};

HttpClient::HttpClient(asio::any_io_executor executor) {
  ensure_curl_initialised();
  engine_ = std::make_shared<Engine>(std::move(executor));
}

HttpClient::~HttpClient() {
  // The engine may still have waits queued on its strand; it ends with the last of them.
  auto strand = engine_->strand;
  asio::post(strand, [engine = std::move(engine_)] {
    engine->timer.cancel();
    for (auto& [fd, watch] : engine->watches) {
      boost::system::error_code ignored;
      watch->descriptor.cancel(ignored);
    }
  });
}

void HttpClient::reuse_body(std::string body) { engine_->keep_spare_body(std::move(body)); }

asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) {
  if (!is_valid_header_value(request.bearer_token))
    co_return refused("builder error: invalid header value for Authorization");
  for (const auto& [name, value] : request.headers)
    if (!is_valid_header_value(name) || !is_valid_header_value(value))
      co_return refused("builder error: invalid header value for " + name);

  auto transfer = std::make_unique<Engine::Transfer>();
  transfer->request = std::move(request);
  const asio::any_io_executor caller = co_await asio::this_coro::executor;
  transfer->caller = caller;
  const StartTransfer start{engine_};
  auto answer = asio::async_initiate<decltype(asio::use_awaitable), void(HttpResult)>(start, asio::use_awaitable,
                                                                                       std::move(transfer));
  co_return co_await std::move(answer);
}

}  // namespace pairsweep
