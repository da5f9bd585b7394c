// Scans a seeded synthetic drive served by a separate stand-in process and
// prints one line of key=value figures:
//   files folders requests wall_s ideal_s client_cpu_s json_bytes
//   cpu_s_per_mb dom_cpu_s_per_mb cpu_ratio peak_rss_mb text_mb rss_budget_mb
//
//   pairsweep-bench-scan STANDIN_BINARY GENERATOR_PARAMS [LATENCY_MS]
//   e.g. pairsweep-bench-scan build/release/sandbox/pairsweep-standin seed=7,files=1000000,folders=20000 0
//
// ideal_s is the walk's own schedule with every request taking exactly the
// latency and everything else free; dom_cpu_s_per_mb is a plain Boost.JSON DOM
// parse of the same listing bytes.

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
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include "sandbox/drive.hpp"
#include "scan/listing_walk.hpp"
#include "scan/scans.hpp"
#include "services/graph_request.hpp"

namespace {

using namespace pairsweep;
namespace asio = boost::asio;

constexpr std::uint32_t page_size = 999;

struct Standin {
  pid_t pid = -1;
  std::string base_url;
};

Standin start_standin(const std::string& binary, const std::string& generator, const std::string& latency_ms) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    execl(binary.c_str(), binary.c_str(), "--generate", generator.c_str(), "--latency-ms", latency_ms.c_str(),
          "--threads", "4", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string line;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipe_fds[0]);
  const std::string prefix = "listening ";
  if (!line.starts_with(prefix)) throw std::runtime_error("stand-in did not start: " + line);
  return {pid, line.substr(prefix.size())};
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

struct ListingBytes {
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;
  double dom_cpu_seconds = 0;
  double read_cpu_seconds = 0;  // strict read into records and FileItems
  std::uint64_t file_text_bytes = 0;  // what the scan's FileItems hold
};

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

// Fetches every listing page once more, 64 at a time, and times a DOM parse of each.
ListingBytes measure_dom_parse(const sandbox::Drive& drive, const std::string& graph_base_url) {
  ListingBytes totals;
  std::vector<std::string> addresses;
  for (std::uint32_t index = 0; index < drive.items.size(); ++index)
    if (drive.items[index].flags & sandbox::item_folder)
      addresses.push_back(graph_base_url + "/me/drive/items/" + encode_item_id(sandbox::item_id(drive, index)) +
                          "/children?$top=999");

  asio::thread_pool pool(1);
  const auto strand = asio::make_strand(pool);
  {
    HttpClient client(strand);
    std::size_t next = 0;
    const auto worker = [&]() -> asio::awaitable<void> {
      while (next < addresses.size()) {
        std::optional<std::string> address = addresses[next++];
        while (address) {
          auto fetching = graph_get_body(client, std::move(*address), "standin-token", {"", ""});
          Result<std::string> body = co_await std::move(fetching);
          if (!body) throw std::runtime_error(body.error().message);
          const double before = thread_cpu_seconds();
          const boost::json::value page = boost::json::parse(*body);
          totals.dom_cpu_seconds += thread_cpu_seconds() - before;
          const double before_read = thread_cpu_seconds();
          {
            auto records = read_graph_drive_item_collection(*body);
            std::vector<FileItem> items;
            for (const auto& item : *records->value)
              if (item.file && !item.folder) items.push_back(to_file_item(item));
          }
          totals.read_cpu_seconds += thread_cpu_seconds() - before_read;
          totals.bytes += body->size();
          ++totals.requests;
          for (const auto& item : page.at("value").as_array()) totals.file_text_bytes += file_text_bytes(item.as_object());
          address.reset();
          if (const auto* link = page.as_object().if_contains("@odata.nextLink"))
            address = std::string(link->as_string());
        }
      }
    };
    std::vector<std::future<void>> workers;
    for (int i = 0; i < 64; ++i) workers.push_back(asio::co_spawn(strand, worker, asio::use_future));
    for (auto& done : workers) done.get();
  }
  pool.join();
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pairsweep-bench-scan STANDIN_BINARY GENERATOR_PARAMS [LATENCY_MS]\n";
    return 2;
  }
  const std::string latency_ms = argc > 3 ? argv[3] : "0";
  const Standin standin = start_standin(argv[1], argv[2], latency_ms);

  ServiceSettings settings;
  settings.graph_base_url = standin.base_url + "/v1.0";
  ScanState state;
  const EventSink no_events;

  // The scan first, so that the peak resident size is the scan's own.
  double wall_s = 0;
  double client_cpu_s = 0;
  std::uint64_t files = 0;
  {
    asio::thread_pool runtime(4);
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto scanning = quick_scan(settings, no_events, state, "standin-token", {"root"});
    Result<ScanResult> result = asio::co_spawn(runtime, std::move(scanning), asio::use_future).get();
    wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client_cpu_s = cpu_seconds() - cpu_before;
    if (!result) {
      std::cerr << "scan failed: " << result.error().message << "\n";
      return 1;
    }
    files = result->total_files_scanned;
  }
  const double rss_mb = peak_rss_mb();

  const sandbox::Drive drive = sandbox::generate_drive(sandbox::parse_generator_params(argv[2]));
  const double latency_s = std::stod(latency_ms) / 1000.0;
  const double ideal_s = ideal_walk_seconds(drive, 0, latency_s);
  std::uint64_t folders = 0;
  for (const auto& item : drive.items) folders += (item.flags & sandbox::item_folder) ? 1 : 0;
  const ListingBytes listing = measure_dom_parse(drive, settings.graph_base_url);

  kill(standin.pid, SIGTERM);
  waitpid(standin.pid, nullptr, 0);

  const double mb = static_cast<double>(listing.bytes) / 1e6;
  const double text_mb = static_cast<double>(listing.file_text_bytes) / (1024.0 * 1024.0);
  std::printf(
      "files=%llu folders=%llu requests=%llu wall_s=%.3f ideal_s=%.3f client_cpu_s=%.3f json_bytes=%llu "
      "cpu_s_per_mb=%.5f read_cpu_s_per_mb=%.5f dom_cpu_s_per_mb=%.5f cpu_ratio=%.2f peak_rss_mb=%.1f text_mb=%.1f rss_budget_mb=%.1f\n",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(folders - 1),
      static_cast<unsigned long long>(listing.requests), wall_s, ideal_s, client_cpu_s,
      static_cast<unsigned long long>(listing.bytes), client_cpu_s / mb, listing.read_cpu_seconds / mb,
      listing.dom_cpu_seconds / mb,
      (client_cpu_s / mb) / (listing.dom_cpu_seconds / mb), rss_mb, text_mb, 2 * text_mb + 64);
  return 0;
}
