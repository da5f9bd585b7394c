#include "standin_server.hpp"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "router.hpp"

namespace pairsweep::sandbox {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// Headers announcing the whole body, then half of it.
asio::awaitable<void> write_cut_short(boost::beast::tcp_stream& stream, http::response<http::string_body>& response) {
  http::response_serializer<http::string_body> serializer(response);
  auto [error, written] = co_await http::async_write_header(stream, serializer, no_throw);
  if (error) co_return;
  const auto& body = response.body();
  co_await asio::async_write(stream, asio::buffer(body.data(), body.size() / 2), no_throw);
}

// Whether the client has closed its end (or reset it); never blocks.
bool client_left(tcp::socket& socket) {
  char byte = 0;
  const auto got = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The header, then the first `end` bytes of the streamed body in pieces, each
// made as it goes; a gate holds the body after `gate_after_bytes` until it
// opens or the client leaves. How many body bytes went out.
asio::awaitable<std::uint64_t> write_streamed(boost::beast::tcp_stream& stream, Reply& reply, std::uint64_t end) {
  constexpr std::size_t piece = 64 * 1024;
  http::response_serializer<http::string_body> serializer(reply.response);
  auto [error, written] = co_await http::async_write_header(stream, serializer, no_throw);
  if (error) co_return 0;
  const StreamedBody& body = *reply.streamed;
  const std::uint64_t hold_at = reply.gate ? std::min(reply.gate_after_bytes, end) : end;
  std::string bytes;
  std::uint64_t sent = 0;
  asio::steady_timer timer(stream.get_executor());
  while (sent < end) {
    if (sent == hold_at) {
      // Polled, as the gate before an answer is.
      while (!reply.gate->is_open() && !client_left(stream.socket())) {
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(no_throw);
      }
      if (!reply.gate->is_open()) break;
    }
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece, (sent < hold_at ? hold_at : end) - sent)));
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = body.pattern[(sent + at) % body.pattern.size()];
    auto [write_error, count] = co_await asio::async_write(stream, asio::buffer(bytes), no_throw);
    sent += count;
    if (write_error) break;
  }
  co_return sent;
}

}  // namespace

struct StandinServer::State {
  Drive drive;
  std::atomic<std::chrono::milliseconds::rep> latency_ms;
  FaultTable faults;
  RequestLog log;
  GraphSite site{drive, faults, {}};
  IdentitySite identity;
  RegionSite region;
  Router router;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint16_t port = 0;
  // Dropped on stop: that destroys the suspended connection coroutines, which
  // closes their sockets while the drive, router and log they use still exist.
  std::optional<asio::io_context> io{std::in_place};
  std::optional<tcp::acceptor> acceptor{std::in_place, *io};
  std::vector<std::thread> threads;

  State(Drive served, const StandinOptions& options)
      : drive(std::move(served)),
        latency_ms(options.latency.count()),
        identity{options.client_id, options.client_secret, options.redirect_uri, options.token},
        router(options.token) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor->async_accept(no_throw);
      if (error == asio::error::operation_aborted) co_return;
      if (error) continue;
      asio::co_spawn(*io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    boost::beast::tcp_stream stream(std::move(socket));
    boost::beast::flat_buffer buffer;
    for (bool open = true; open;) {
      Request request;
      auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, request, no_throw);
      if (read_error) break;
      RequestRecord record{std::string(request.method_string()), std::string(request.target()), {}, 0,
                           std::chrono::steady_clock::now(), {}};
      if (const auto header = request.find(http::field::authorization); header != request.end()) {
        record.authorization = header->value();
      }
      record.body = request.body();
      record.number = log.arrive(record);
      Reply reply = answer(request);
      const auto wait = std::chrono::milliseconds(latency_ms.load()) + reply.delay;
      asio::steady_timer timer(stream.get_executor(), wait);
      if (wait.count() > 0) co_await timer.async_wait(no_throw);
      const bool streamed = reply.streamed && reply.delivery != Delivery::no_answer;
      // Polled, so a gate needs no executor of its own.
      while (reply.gate && !(streamed && reply.gate_after_bytes > 0) && !reply.gate->is_open()) {
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(no_throw);
      }
      auto& response = reply.response;
      response.keep_alive(request.keep_alive() && reply.delivery == Delivery::whole);
      response.prepare_payload();
      if (streamed) response.content_length(reply.streamed->size);
      open = response.keep_alive();
      // Logged before anything goes out, so a client that has its answer finds it in the log.
      record.status = reply.delivery == Delivery::no_answer ? 0 : response.result_int();
      record.end = std::chrono::steady_clock::now();
      if (streamed) record.body_size = reply.streamed->size;
      const std::uint64_t number = record.number;
      log.add(std::move(record));
      if (streamed) {
        const std::uint64_t size = reply.streamed->size;
        const std::uint64_t sent =
            co_await write_streamed(stream, reply, reply.delivery == Delivery::cut_short ? size / 2 : size);
        log.body_ended(number, sent);
        open = open && sent == size;
      } else if (reply.delivery == Delivery::whole) {
        auto [write_error, written] = co_await http::async_write(stream, response, no_throw);
        open = open && !write_error;
      } else if (reply.delivery == Delivery::cut_short) {
        co_await write_cut_short(stream, response);
      }
    }
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  }

  Reply answer(const Request& request) const {
    try {
      return router.dispatch(request);
    } catch (const std::exception& error) {
      return graph_error(http::status::internal_server_error, "generalException", error.what());
    }
  }
};

namespace {

// "/redirect?to=URL" answers 307 for any method, so tests can see what a
// client carries to another host.
void add_redirect_routes(Router& router) {
  for (const auto method : {http::verb::get, http::verb::post, http::verb::delete_}) {
    router.add(method, "/redirect", Access::open, [](const RequestContext& context) {
      Reply reply = body_reply(http::status::temporary_redirect, "text/plain", "redirected");
      reply.response.set(http::field::location, query_value(context, "to").value_or("/"));
      return reply;
    });
  }
}

}  // namespace

StandinServer::StandinServer(Drive drive, StandinOptions options)
    : state_(std::make_unique<State>(std::move(drive), options)) {
  auto& state = *state_;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
  state.acceptor->open(endpoint.protocol());
  state.acceptor->set_option(tcp::acceptor::reuse_address(true));
  state.acceptor->bind(endpoint);
  state.acceptor->listen(asio::socket_base::max_listen_connections);
  state.port = state.acceptor->local_endpoint().port();
  state.site.base_url = base_url();
  state.site.max_page_size = std::max(options.page_size, 1U);
  state.site.account = options.account;
  state.site.throttler.set(options.throttle);
  add_graph_routes(state.router, state.site);
  if (state.identity.redirect_uri.empty()) state.identity.redirect_uri = base_url() + "/auth/redirect";
  add_identity_routes(state.router, state.identity);
  add_region_routes(state.router, state.region);
  add_redirect_routes(state.router);
  asio::co_spawn(*state.io, state.accept_loop(), asio::detached);
  for (unsigned i = 0; i < std::max(options.threads, 1U); ++i) {
    state.threads.emplace_back([&state] { state.io->run(); });
  }
}

StandinServer::~StandinServer() { stop(); }

std::uint16_t StandinServer::port() const { return state_->port; }

std::string StandinServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string StandinServer::graph_base_url() const { return base_url() + "/v1.0"; }

std::string StandinServer::region_service_url() const { return base_url() + "/json/"; }

const Drive& StandinServer::drive() const { return state_->drive; }

namespace {

std::uint32_t existing_item(const Drive& drive, std::string_view id) {
  const auto index = find_item(drive, id);
  if (index == no_item) throw std::invalid_argument("no item with id " + std::string(id));
  return index;
}

}  // namespace

void StandinServer::set_fault(std::string_view folder_id, Fault fault) {
  state_->faults.set(existing_item(state_->drive, folder_id), fault);
}

void StandinServer::set_removal_fault(std::string_view item_id, Fault fault) {
  state_->site.removal_faults.set(existing_item(state_->drive, item_id), fault);
}

void StandinServer::set_account_fault(AccountEndpoint endpoint, Fault fault) {
  state_->site.account_faults.set(static_cast<std::uint32_t>(endpoint), fault);
}

void StandinServer::set_content_fault(std::string_view item_id, Fault fault) {
  state_->site.content_faults.set(existing_item(state_->drive, item_id), fault);
}

void StandinServer::clear_faults() {
  state_->faults.clear();
  state_->site.removal_faults.clear();
  state_->site.content_faults.clear();
  state_->site.account_faults.clear();
}

std::string StandinServer::redirect_uri() const { return state_->identity.redirect_uri; }

void StandinServer::set_token_answer(TokenAnswer answer) {
  const std::lock_guard lock(state_->identity.mutex);
  state_->identity.next_answer = std::move(answer);
}

void StandinServer::set_region_answer(RegionAnswer answer) {
  const std::lock_guard lock(state_->region.mutex);
  state_->region.answer = std::move(answer);
}

void StandinServer::set_latency(std::chrono::milliseconds latency) { state_->latency_ms = latency.count(); }

void StandinServer::set_throttle(Throttle throttle) { state_->site.throttler.set(std::move(throttle)); }

std::vector<RequestRecord> StandinServer::requests() const { return state_->log.snapshot(); }

std::vector<RequestRecord> StandinServer::arrivals() const { return state_->log.arrivals(); }

bool StandinServer::wait_until(const LogCondition& condition, std::chrono::milliseconds ceiling) const {
  return state_->log.wait_until(condition, ceiling);
}

void StandinServer::clear_log() { state_->log.clear(); }

std::chrono::steady_clock::time_point StandinServer::started_at() const { return state_->started; }

void StandinServer::stop() {
  auto& state = *state_;
  if (!state.io) return;
  state.io->stop();
  for (auto& thread : state.threads) thread.join();
  state.threads.clear();
  state.acceptor.reset();
  state.io.reset();
}

}  // namespace pairsweep::sandbox
