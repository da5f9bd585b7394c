// Scans a seeded synthetic drive served by a separate stand-in process and
// prints key=value figures: one line per round, then the summary line
//   files folders requests json_bytes wall_s ideal_s wall_to_ideal client_cpu_s
//   cpu_ms_per_mb dom_ms_per_mb cpu_ratio read_ms_per_mb fetch_ms_per_mb context_switches peak_rss_mb
//   text_mb rss_budget_mb
//
//   pairsweep-bench-scan STANDIN_BINARY GENERATOR_PARAMS [LATENCY_MS] [ROUNDS] [--scan-only]
//   e.g. pairsweep-bench-scan build/release/sandbox/pairsweep-standin seed=7,files=200000,folders=4000 0
//
// The quick scan runs ROUNDS times (default 3), each on a fresh runtime of
// four threads; wall_s and client_cpu_s are the rounds' medians, so that one
// round disturbed by a busy machine does not decide the figure; so are
// context_switches, the times a thread of the scan went to sleep to wait. ideal_s is
// the walk's own schedule with every request taking exactly the latency and
// everything else free. dom_ms_per_mb is a plain Boost.JSON DOM parse of the
// same listing bytes, held in memory and parsed one after another (the best
// of three passes); read_ms_per_mb is the strict read of the same bytes into
// records and FileItems; fetch_ms_per_mb is what receiving them costs the
// client alone, reading nothing (the process's CPU, the kernel's share
// included; the median of three passes). --scan-only leaves out everything but the scans, for
// profilers.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <queue>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include "common/memory.hpp"
#include "sandbox/drive.hpp"
#include "scan/listing_walk.hpp"
#include "scan/scans.hpp"
#include "services/graph_request.hpp"
#include "standin_process.hpp"

namespace {

using namespace pairsweep;
namespace asio = boost::asio;

constexpr std::uint32_t page_size = 999;

double seconds(timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double system_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_stime);
}

// Voluntary context switches of the whole process: each is a thread going to sleep to wait.
long context_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// Minor page faults: memory that the process touches for the first time, or again after giving it back.
long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Makespan of sub-walks started in queue order, at most four at a time.
double four_at_a_time(const std::vector<double>& durations) {
  std::priority_queue<double, std::vector<double>, std::greater<>> running;
  double end = 0;
  for (const double duration : durations) {
    double start = 0;
    if (running.size() == max_parallel_subwalks) {
      start = running.top();
      running.pop();
    }
    running.push(start + duration);
    end = std::max(end, start + duration);
  }
  return end;
}

double ideal_walk_seconds(const sandbox::Drive& drive, std::uint32_t folder, double latency) {
  const sandbox::Item& item = drive.items[folder];
  double total = 0;
  std::uint32_t first = 0;
  do {
    const std::uint32_t last = std::min(first + page_size, item.child_count);
    std::vector<double> subwalks;
    for (std::uint32_t child = item.first_child + first; child < item.first_child + last; ++child)
      if (drive.items[child].flags & sandbox::item_folder) subwalks.push_back(ideal_walk_seconds(drive, child, latency));
    total += latency + four_at_a_time(subwalks);
    first = last;
  } while (first < item.child_count);
  return total;
}

// The next page's address, found as text at either end of the body, where the
// stand-in puts it: no JSON is read here.
std::optional<std::string> next_link_in(std::string_view body) {
  constexpr std::string_view key = R"("@odata.nextLink":")";
  constexpr std::size_t end_length = 1024;
  std::size_t at = body.substr(0, end_length).find(key);
  if (at == std::string_view::npos && body.size() > end_length) {
    at = body.substr(body.size() - end_length).find(key);
    if (at != std::string_view::npos) at += body.size() - end_length;
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + key.size();
  return std::string(body.substr(begin, body.find('"', begin) - begin));
}

// Fetches every page of the drive, 16 at a time on one event loop as the scan
// runs its client, and hands each body to `take`.
void fetch_listing(const sandbox::Drive& drive, const std::string& graph_base_url,
                   const std::function<void(HttpClient&, std::string)>& take) {
  std::vector<std::string> addresses;
  for (std::uint32_t index = 0; index < drive.items.size(); ++index)
    if (drive.items[index].flags & sandbox::item_folder)
      addresses.push_back(graph_base_url + "/me/drive/items/" + encode_item_id(sandbox::item_id(drive, index)) +
                          "/children?$top=999");
  asio::io_context loop(1);
  {
    HttpClient client(loop.get_executor());
    std::size_t next = 0;
    const auto worker = [&]() -> asio::awaitable<void> {
      while (next < addresses.size()) {
        std::optional<std::string> address = addresses[next++];
        while (address) {
          auto fetching = graph_get_body(client, std::move(*address), "standin-token", {"", ""});
          Result<std::string> body = co_await std::move(fetching);
          if (!body) throw std::runtime_error(body.error().message);
          address = next_link_in(*body);
          take(client, std::move(*body));
        }
      }
    };
    for (int i = 0; i < 16; ++i) asio::co_spawn(loop, worker, asio::detached);
    loop.run();
    loop.restart();
  }
  loop.run();
}

// The process's CPU time for receiving every page and reading nothing: the
// median of three passes.
double fetch_cpu_seconds(const sandbox::Drive& drive, const std::string& graph_base_url) {
  std::vector<double> passes;
  for (int pass = 0; pass < 3; ++pass) {
    const double before = cpu_seconds();
    fetch_listing(drive, graph_base_url, [](HttpClient& client, std::string body) { client.reuse_body(std::move(body)); });
    passes.push_back(cpu_seconds() - before);
  }
  std::sort(passes.begin(), passes.end());
  return passes[1];
}

std::size_t text_size(const boost::json::value* value) {
  return value && value->is_string() ? value->get_string().size() : 0;
}

// The texts that the scan keeps of one file item.
std::uint64_t file_text_bytes(const boost::json::object& item) {
  const auto* file = item.if_contains("file");
  if (!file || item.contains("folder")) return 0;
  const auto& name = item.at("name");
  const auto* parent = item.if_contains("parentReference");
  const auto& hashes = file->as_object().at("hashes").as_object();
  const std::size_t path = text_size(parent ? parent->as_object().if_contains("path") : nullptr) + 1 + text_size(&name);
  const std::size_t hash = hashes.contains("sha1Hash") ? text_size(hashes.if_contains("sha1Hash"))
                                                        : text_size(hashes.if_contains("quickXorHash"));
  return text_size(item.if_contains("id")) + text_size(&name) + path + text_size(item.if_contains("lastModifiedDateTime")) +
         text_size(file->as_object().if_contains("mimeType")) + text_size(item.if_contains("@microsoft.graph.downloadUrl")) +
         hash;
}

struct ListingCosts {
  std::uint64_t bytes = 0;
  double dom_cpu_seconds = 0;
  double read_cpu_seconds = 0;        // strict read into records and FileItems
  std::uint64_t file_text_bytes = 0;  // what the scan's FileItems hold
};

// The best of `passes` runs of `parse_all`, in thread CPU seconds.
double best_of(int passes, const std::function<void()>& parse_all) {
  double best = 1e300;
  for (int pass = 0; pass < passes; ++pass) {
    const double before = thread_cpu_seconds();
    parse_all();
    best = std::min(best, thread_cpu_seconds() - before);
  }
  return best;
}

ListingCosts measure_listing(const std::vector<std::string>& bodies) {
  ListingCosts costs;
  for (const std::string& body : bodies) {
    costs.bytes += body.size();
    const boost::json::value page = boost::json::parse(body);
    for (const auto& item : page.at("value").as_array()) costs.file_text_bytes += file_text_bytes(item.as_object());
  }
  costs.dom_cpu_seconds = best_of(3, [&] {
    for (const std::string& body : bodies) boost::json::parse(body);
  });
  costs.read_cpu_seconds = best_of(3, [&] {
    for (const std::string& body : bodies) {
      auto records = read_graph_drive_item_collection(body);
      std::vector<FileItem> items;
      for (const auto& item : *records->value)
        if (item.file && !item.folder) items.push_back(to_file_item(item));
    }
  });
  return costs;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool scan_only = std::erase(arguments, "--scan-only") > 0;
  if (arguments.size() < 2) {
    std::cerr << "usage: pairsweep-bench-scan STANDIN_BINARY GENERATOR_PARAMS [LATENCY_MS] [ROUNDS] [--scan-only]\n";
    return 2;
  }
  // The allocator as the program sets it up.
  configure_allocator();
  const std::string latency_ms = arguments.size() > 2 ? arguments[2] : "0";
  const int rounds = arguments.size() > 3 ? std::max(1, std::stoi(arguments[3])) : 3;
  bench::StandinProcess standin(arguments[0], arguments[1], latency_ms);

  ServiceSettings settings;
  settings.graph_base_url = standin.base_url() + "/v1.0";
  ScanState state;
  const EventSink no_events;

  // The scans first, so that the peak resident size is theirs.
  std::vector<double> walls;
  std::vector<double> cpus;
  std::vector<double> switches;
  std::uint64_t files = 0;
  for (int round = 1; round <= rounds; ++round) {
    asio::thread_pool runtime(4);
    const double cpu_before = cpu_seconds();
    const double system_before = system_cpu_seconds();
    const long switches_before = context_switches();
    const long faults_before = page_faults();
    const auto start = std::chrono::steady_clock::now();
    auto scanning = quick_scan(settings, no_events, state, "standin-token", {"root"});
    Result<ScanResult> result = asio::co_spawn(runtime, std::move(scanning), asio::use_future).get();
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(cpu_seconds() - cpu_before);
    switches.push_back(static_cast<double>(context_switches() - switches_before));
    const double system_s = system_cpu_seconds() - system_before;
    const long faults = page_faults() - faults_before;
    if (!result) {
      std::cerr << "scan failed: " << result.error().message << "\n";
      return 1;
    }
    files = result->total_files_scanned;
    // As the scan command does once it has written its answer.
    result = Error{};
    release_free_memory();
    std::printf("round=%d wall_s=%.3f client_cpu_s=%.3f (system %.3f) context_switches=%.0f page_faults=%ld\n", round,
                walls.back(), cpus.back(), system_s, switches.back(), faults);
    std::fflush(stdout);
  }
  const double rss_mb = peak_rss_mb();
  if (scan_only) return 0;

  const sandbox::Drive drive = sandbox::generate_drive(sandbox::parse_generator_params(arguments[1]));
  const double latency_s = std::stod(latency_ms) / 1000.0;
  const double ideal_s = ideal_walk_seconds(drive, 0, latency_s);
  std::uint64_t folders = 0;
  for (const auto& item : drive.items) folders += (item.flags & sandbox::item_folder) ? 1 : 0;
  const double fetch_s = fetch_cpu_seconds(drive, settings.graph_base_url);
  std::vector<std::string> bodies;
  fetch_listing(drive, settings.graph_base_url, [&](HttpClient&, std::string body) { bodies.push_back(std::move(body)); });
  standin.stop();
  const ListingCosts listing = measure_listing(bodies);

  const double wall_s = median(walls);
  const double client_cpu_s = median(cpus);
  const double mb = static_cast<double>(listing.bytes) / 1e6;
  const double text_mb = static_cast<double>(listing.file_text_bytes) / (1024.0 * 1024.0);
  std::printf(
      "files=%llu folders=%llu requests=%zu json_bytes=%llu wall_s=%.3f ideal_s=%.3f wall_to_ideal=%.2f "
      "client_cpu_s=%.3f cpu_ms_per_mb=%.2f dom_ms_per_mb=%.2f cpu_ratio=%.2f read_ms_per_mb=%.2f fetch_ms_per_mb=%.2f "
      "context_switches=%.0f peak_rss_mb=%.1f text_mb=%.1f rss_budget_mb=%.1f\n",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(folders - 1), bodies.size(),
      static_cast<unsigned long long>(listing.bytes), wall_s, ideal_s, ideal_s > 0 ? wall_s / ideal_s : 0.0,
      client_cpu_s, 1000 * client_cpu_s / mb, 1000 * listing.dom_cpu_seconds / mb,
      client_cpu_s / listing.dom_cpu_seconds, 1000 * listing.read_cpu_seconds / mb,
      1000 * fetch_s / mb, median(switches), rss_mb, text_mb,
      2 * text_mb + 64);
  return 0;
}
