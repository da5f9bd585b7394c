#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drive.hpp"
#include "faults.hpp"
#include "graph_routes.hpp"
#include "identity_routes.hpp"
#include "region_routes.hpp"
#include "request_log.hpp"

namespace pairsweep::sandbox {

struct StandinOptions {
  std::uint16_t port = 0;  // 0 takes a free port
  unsigned threads = 2;
  std::string token = "standin-token";  // the one bearer token accepted
  std::chrono::milliseconds latency{0};
  std::uint32_t page_size = 999;  // the most items one listing page holds
  // The application as registered at the identity stand-in.
  std::string client_id = "11111111-2222-3333-4444-555555555555";
  std::string client_secret = "Qs8Q~standin.Secret_value-0123456789abcd";  // 40 characters, like the platform's
  std::string redirect_uri;  // empty: the stand-in's own redirect page, base_url() + "/auth/redirect"
  StandinAccount account{};  // what "/v1.0/me" and "/v1.0/me/drive" report
  Throttle throttle{};       // none unless `every` is set
};

// A local stand-in of Microsoft Graph, the identity platform and the IP
// geolocation service on 127.0.0.1, serving one drive over HTTP/1.1. Runs from construction until stop() or destruction.
class StandinServer {
 public:
  explicit StandinServer(Drive drive, StandinOptions options = {});
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;        // "http://127.0.0.1:PORT"
  std::string graph_base_url() const;  // base_url() + "/v1.0"
  std::string region_service_url() const;  // base_url() + "/json/"
  const Drive& drive() const;

  // Throws std::invalid_argument for an id the drive lacks.
  void set_fault(std::string_view folder_id, Fault fault);
  // The same for the DELETE of one item (an unsuccessful answer leaves it in
  // place), and for the reads of the user and the drive.
  void set_removal_fault(std::string_view item_id, Fault fault);
  void set_account_fault(AccountEndpoint endpoint, Fault fault);
  // The same for the download of one file; `Fault::gate_after_bytes` holds
  // its body part way.
  void set_content_fault(std::string_view item_id, Fault fault);
  void clear_faults();
  void set_latency(std::chrono::milliseconds latency);
  // Replaces the throttling of Graph requests, counting from 0 again.
  void set_throttle(Throttle throttle);

  std::string redirect_uri() const;  // the registered redirect address
  // The token endpoint's next answer, once, in place of its own.
  void set_token_answer(TokenAnswer answer);
  // The geolocation service's answer from now on.
  void set_region_answer(RegionAnswer answer);

  std::vector<RequestRecord> requests() const;
  // Every request read so far, answered or not, in the order read.
  std::vector<RequestRecord> arrivals() const;
  // Waits until `condition` holds over the arrivals and the ended requests,
  // at most `ceiling`; answers whether it holds.
  bool wait_until(const LogCondition& condition, std::chrono::milliseconds ceiling = std::chrono::seconds(60)) const;
  void clear_log();
  std::chrono::steady_clock::time_point started_at() const;

  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pairsweep::sandbox
