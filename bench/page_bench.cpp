// The results screen of a large drive in the real program, driven through
// WebKitWebDriver: a drive of 100,000 files in 100 folders, 50,000 pairs of
// copies, each copy in another folder than its original, so the results hold
// 50,000 groups and the report 100,000 rows. Per run it signs in, runs three
// quick scans in a row (--scans N: N of them) and prints
//   - the time from the last listing page that the stand-in served to the
//     results on screen: the frame drawn after the groups came into the
//     document (and when they came);
//   - the memory (PSS, smaps_rollup) of the program, its web process(es) and
//     its network process at the home screen and with the results of each scan
//     shown;
//   - a search keystroke, a tab switch and unticking one file: from the input
//     event to the next frame after it;
//   - "Export Report": from the click to the file written;
// then the median of each figure over the runs. Given several programs (builds
// to compare), it runs them in turn, so that each sees the same machine, and
// tells whether their reports hold the same rows. It also tells whether this
// web view's toLocaleString writes what one Intl.DateTimeFormat writes, which
// the report relies on.
//
//   pairsweep-bench-page [--scans N] [RUNS [PROGRAM...]]
//   e.g. sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-page 3

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "process_memory.hpp"
#include "program_runs.hpp"
#include "sandbox/drive.hpp"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace pairsweep::e2e;
namespace bench = pairsweep::bench;
namespace test = pairsweep::test;
using bench::median;
using pairsweep::test::patience;
using pairsweep::test::wait_until;

constexpr int folders = 100;
constexpr int pairs = 50'000;
int scans = 3;  // in a row, per run: --scans N
constexpr std::chrono::seconds settle{3};  // after the results show, before memory is read

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---- processes and their memory ----

struct Memory {
  double program = 0, web = 0, network = 0;
  double total() const { return program + web + network; }
};

// The program is the driver's child that runs `program`; its PSS and that of its web and network processes.
Memory memory_of(const Driver& driver, const std::string& program) {
  const std::optional<test::ProgramMemory> held = test::program_memory_below(driver.pid, program);
  if (!held) return {};
  return {held->program.pss_mb, held->web.pss_mb, held->network.pss_mb};
}

// ---- the drive ----

std::string hex_of(std::uint64_t value, std::size_t digits) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t n = 0; n < digits; ++n, value = value * 6364136223846793005ULL + 1442695040888963407ULL)
    text += hex[(value >> 60) & 15];
  return text;
}

// The stand-in's fixture: pair p's original in folder p % 100, its copy in
// another folder, both with the same name, size and hashes.
std::string drive_fixture() {
  std::vector<std::vector<std::string>> files(folders);
  for (int pair = 0; pair < pairs; ++pair) {
    const auto& kind = pairsweep::sandbox::file_kinds[pair % pairsweep::sandbox::file_kinds.size()];
    const std::string name = std::string(kind.stem) + "_" + std::to_string(pair) + std::string(kind.extension);
    const std::string file = R"({"name":")" + name + R"(","size":)" + std::to_string(1 + pair * 7919ULL % 10'000'000) +
                             R"(,"sha1":")" + hex_of(pair + 1, 40) + R"(","quickXor":")" +
                             hex_of(~std::uint64_t(pair), 27) + R"(=","mime":")" + std::string(kind.mime) + R"("})";
    const int original = pair % folders;
    files[original].push_back(file);
    files[(original + 1 + pair / folders % (folders - 1)) % folders].push_back(file);
  }
  std::string fixture = R"({"driveId":"5c1e5ba5e0ffd00d","name":"root","children":[)";
  for (int folder = 0; folder < folders; ++folder) {
    if (folder) fixture += ',';
    fixture += R"({"name":"Folder )" + std::to_string(folder) + R"(","children":[)";
    for (std::size_t at = 0; at < files[folder].size(); ++at) fixture += (at ? "," : "") + files[folder][at];
    fixture += "]}";
  }
  return fixture + "]}";
}

// ---- the stand-in's clock ----

// A request that the stand-in logs, with this process's clock before and
// after it: its log times (microseconds since its start) then map onto ours.
struct ClockMark {
  double sent_ms = 0, answered_ms = 0;
};

constexpr std::string_view clock_target = "/bench-clock";

std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

ClockMark mark_standin_clock(const std::string& base) {
  CURL* curl = curl_easy_init();
  const std::string url = base + std::string(clock_target);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore_body);
  ClockMark mark{.sent_ms = now_ms()};
  const CURLcode result = curl_easy_perform(curl);
  mark.answered_ms = now_ms();
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) throw std::runtime_error("the stand-in did not answer the clock request");
  return mark;
}

struct LoggedRequest {
  std::string method, target;
  double start_ms = 0, end_ms = 0;  // on this process's clock
};

std::vector<LoggedRequest> read_request_log(const fs::path& path, const ClockMark& mark) {
  const std::vector<json::object> lines = request_log(path);
  const auto clock_line = std::find_if(lines.begin(), lines.end(), [](const json::object& line) {
    return line.at("target").as_string() == clock_target;
  });
  if (clock_line == lines.end()) throw std::runtime_error("the stand-in's log lacks the clock request");
  const auto microseconds = [&](std::string_view key) { return double(clock_line->at(key).to_number<std::int64_t>()); };
  const double standin_middle_ms = (microseconds("startUs") + microseconds("endUs")) / 2000;
  const double offset_ms = (mark.sent_ms + mark.answered_ms) / 2 - standin_middle_ms;
  std::vector<LoggedRequest> requests;
  for (const json::object& line : lines)
    requests.push_back({std::string(line.at("method").as_string()), std::string(line.at("target").as_string()),
                        double(line.at("startUs").to_number<std::int64_t>()) / 1000 + offset_ms,
                        double(line.at("endUs").to_number<std::int64_t>()) / 1000 + offset_ms});
  return requests;
}

// ---- probes in the page ----

// Installed once: the page is never reloaded. A message posted from the next
// animation frame runs once that frame is drawn: `__bench.afterNextFrame`.
// `__bench.latencies` collects, for each trusted input and click, the time
// from the event to the frame after it.
constexpr std::string_view install_probes = R"js(
  const bench = (window.__bench = { latencies: [], lastClick: 0, results: {} });
  bench.afterNextFrame = (then) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = then;
    channel.port2.postMessage(null);
  });
  const measure = (event) => {
    if (!event.isTrusted) return;
    const start = performance.now();
    if (event.type === 'click') bench.lastClick = Date.now();
    bench.afterNextFrame(() => bench.latencies.push({ type: event.type, ms: performance.now() - start }));
  };
  window.addEventListener('input', measure, true);
  window.addEventListener('click', measure, true);
)js";

// Watches for the results' groups: when the page has put them in the document
// and when the frame after that is drawn.
constexpr std::string_view expect_results = R"js(
  const bench = window.__bench;
  bench.results = {};
  const observer = new MutationObserver(() => {
    if (!document.querySelector('[data-testid="group-list"] article')) return;
    observer.disconnect();
    bench.results.drawn = Date.now();
    bench.afterNextFrame(() => { bench.results.shown = Date.now(); });
  });
  observer.observe(document.body, { childList: true, subtree: true });
)js";

constexpr std::string_view wait_for_results = R"js(
  const done = arguments[arguments.length - 1];
  const look = () => {
    const { results } = window.__bench;
    if (results.shown) done(results);
    else setTimeout(look, 20);
  };
  look();
)js";

struct ScanFigures {
  double last_listing_ms = 0;  // on this process's clock
  double drawn_ms = 0, shown_ms = 0;
  double started_ms = 0;  // the click on "Quick Scan"
  Memory memory;
};

ScanFigures run_scan(const Session& session, const Driver& driver, const std::string& program, bool first) {
  click_button(session, first ? "Folders" : "Start New Scan");
  wait_for_picker(session);
  const auto listed = [&] { return execute(session, "return !!document.querySelector('[role=checkbox]')").as_bool(); };
  if (!wait_until(listed, patience))
    throw std::runtime_error("the folder picker listed nothing");
  click_button(session, "Select All");
  execute(session, expect_results);
  ScanFigures figures{.started_ms = now_ms()};
  step("Quick Scan", [&] { start_scan(session, "Quick Scan"); });
  const json::object marks = execute_async(session, wait_for_results).as_object();
  figures.drawn_ms = marks.at("drawn").to_number<double>();
  figures.shown_ms = marks.at("shown").to_number<double>();
  wait_until_still(session);
  std::this_thread::sleep_for(settle);
  figures.memory = memory_of(driver, program);
  return figures;
}

// The latencies of the probe's events of `type` that `act` causes, one per action.
std::vector<double> latencies(const Session& session, std::string_view type, int actions,
                              const std::function<void(int)>& act) {
  execute(session, "window.__bench.latencies = []");
  std::vector<double> found;
  for (int action = 0; action < actions; ++action) {
    act(action);
    const std::string count =
        "return window.__bench.latencies.filter((entry) => entry.type === '" + std::string(type) + "').length";
    const auto measured = [&] { return execute(session, count).to_number<int>() > action; };
    if (!wait_until(measured, patience)) throw std::runtime_error("no frame after a " + std::string(type));
    wait_until_still(session);
  }
  const json::value measured = execute(session, "return window.__bench.latencies");
  for (const json::value& entry : measured.as_array())
    if (entry.at("type").as_string() == type) found.push_back(entry.at("ms").to_number<double>());
  return found;
}

struct InteractionFigures {
  std::vector<double> keystroke, tab, untick;
};

InteractionFigures interact(const Session& session) {
  InteractionFigures figures;
  const std::string search = find_element(session, "//input[@placeholder='Search duplicate files by name...']");
  const std::string typed = "report_1";  // each letter filters every group
  figures.keystroke = latencies(session, "input", static_cast<int>(typed.size()), [&](int letter) {
    command(session, "POST", "/element/" + search + "/value", {{"text", typed.substr(letter, 1)}});
  });
  click_button(session, "Clear search");
  const char* tabs[] = {"document", "image", "video", "all"};
  figures.tab = latencies(session, "click", 8, [&](int switched) {
    click(session, "//button[@role='tab'][normalize-space(.)='" + std::string(tabs[switched % 4]) + "']");
  });
  // The second file of the first group is pre-selected: untick it, tick it again, and so on.
  figures.untick = latencies(session, "click", 8, [&](int) {
    click(session, "(//*[@data-file-id])[2]//input[@type='checkbox']");
  });
  return figures;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct ExportFigures {
  double ms = 0;
  std::string report;
};

ExportFigures export_report(const Session& session) {
  const fs::path desktop = fs::path(std::getenv("HOME")) / "Desktop";
  fs::create_directories(desktop);
  for (const auto& entry : fs::directory_iterator(desktop)) fs::remove(entry.path());
  click_button(session, "Export Report");
  const double clicked_ms = execute(session, "return window.__bench.lastClick").to_number<double>();
  expect_text(session, "Report saved successfully to Desktop: ");
  ExportFigures figures;
  for (const auto& entry : fs::directory_iterator(desktop)) {
    struct stat status {};
    if (stat(entry.path().c_str(), &status) != 0) continue;
    const double written_ms = double(status.st_mtim.tv_sec) * 1000 + double(status.st_mtim.tv_nsec) / 1e6;
    figures.ms = written_ms - clicked_ms;
    figures.report = read_file(entry.path());
  }
  return figures;
}

// A report's rows without their group ids, each group's rows sorted, the groups
// sorted: two scans of one drive may number and order their groups differently.
std::vector<std::vector<std::string>> report_groups(const std::string& report) {
  std::map<std::string, std::vector<std::string>> by_id;
  std::istringstream lines(report);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    by_id[line.substr(0, comma)].push_back(line.substr(comma + 1));
  }
  std::vector<std::vector<std::string>> groups;
  for (auto& [id, rows] : by_id) {
    std::sort(rows.begin(), rows.end());
    groups.push_back(std::move(rows));
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

// Whether this web view's toLocaleString and one Intl.DateTimeFormat with the
// options it implies write the same texts: over many dates, in each locale it has.
constexpr std::string_view compare_date_texts = R"js(
  const languages = ['en', 'en-US', 'en-GB', 'de', 'fr', 'es', 'it', 'pt-BR', 'nl', 'sv', 'pl', 'ru', 'tr', 'he', 'ar',
    'fa', 'hi', 'bn', 'th', 'zh', 'zh-Hant-TW', 'ja', 'ko', 'vi', 'ar-u-nu-arab', 'th-u-ca-buddhist',
    'ja-u-ca-japanese', 'en-u-hc-h23', 'fa-u-ca-persian'];
  const locales = [undefined, ...Intl.DateTimeFormat.supportedLocalesOf(languages)];
  const times = [];
  const span = 130 * 365.25 * 86400000;  // 1970 to 2100
  for (let n = 0; n < 300; n++) times.push(new Date(((n * 7919) % 300) / 300 * span + n * 1000));
  const options = { year: 'numeric', month: 'numeric', day: 'numeric',
                    hour: 'numeric', minute: 'numeric', second: 'numeric' };
  let compared = 0;
  const differing = [];
  for (const locale of locales) {
    const format = new Intl.DateTimeFormat(locale, options);
    for (const time of times) {
      compared++;
      if (time.toLocaleString(locale) !== format.format(time)) differing.push(`${locale} ${time.toISOString()}`);
    }
  }
  return { compared, locales: locales.length, differing: differing.slice(0, 5), differingCount: differing.length };
)js";

struct RunFigures {
  Memory home;
  std::vector<ScanFigures> scans;
  InteractionFigures interactions;
  ExportFigures exported;
};

RunFigures run_once(const std::string& program, bool check_dates) {
  RunFigures figures;
  std::string failure = run_journey([&](const Driver& driver) {
    const fs::path log = private_root() / "page-bench-requests.jsonl";
    const fs::path fixture = private_root() / "page-bench-drive.json";
    if (!fs::exists(fixture)) std::ofstream(fixture) << drive_fixture();
    ClockMark mark;
    {
      StandinProcess standin(fixture.string(), settings_port, {"--log", log.string()});
      {
        RecordingBrowser browser;
        ProgramRun program_run(driver, program);
        const Session& session = program_run.session;
        reach_home_signed_in(session, browser);
        wait_until_still(session);
        std::this_thread::sleep_for(settle);
        figures.home = memory_of(driver, program);
        execute(session, install_probes);
        mark = mark_standin_clock(standin.base_address());
        for (int scan = 0; scan < scans; ++scan) figures.scans.push_back(run_scan(session, driver, program, scan == 0));
        figures.interactions = interact(session);
        figures.exported = export_report(session);
        // The next run signs in again, as this one did.
        click_button(session, "Logout");
        const json::value signed_out =
            json::parse(R"({"ok":{"accessToken":null,"refreshToken":null,"accountType":null}})");
        if (!wait_until([&] { return invoke_from_page(session, "load_session") == signed_out; }, patience))
          throw std::runtime_error("the session stayed stored after Logout");
        if (check_dates) {
          const json::value compared = execute(session, compare_date_texts);
          std::printf("  this web view's toLocaleString and one cached Intl.DateTimeFormat: %s\n",
                      json::serialize(compared).c_str());
        }
      }
      standin.stop();
    }
    const std::vector<LoggedRequest> requests = read_request_log(log, mark);
    // A scan's listings are those between its click and its results; the picker lists before and after.
    for (ScanFigures& scan : figures.scans)
      for (const LoggedRequest& request : requests)
        if (request.method == "GET" && request.target.find("/children") != std::string::npos &&
            request.start_ms >= scan.started_ms && request.start_ms < scan.shown_ms)
          scan.last_listing_ms = std::max(scan.last_listing_ms, request.end_ms);
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return figures;
}

void print_memory(const char* label, const Memory& memory) {
  std::printf("    %-22s %8.0f %8.0f %8.0f %8.0f\n", label, memory.program, memory.web, memory.network, memory.total());
}

void print_run(const RunFigures& run) {
  std::printf("    results on screen after the last listing page (groups in the document, then the frame drawn):\n");
  for (std::size_t scan = 0; scan < run.scans.size(); ++scan) {
    const ScanFigures& figures = run.scans[scan];
    std::printf("      scan %zu: %6.0f ms (%6.0f ms in the document)\n", scan + 1,
                figures.shown_ms - figures.last_listing_ms, figures.drawn_ms - figures.last_listing_ms);
  }
  std::printf("    PSS (MB)               %8s %8s %8s %8s\n", "program", "web", "network", "total");
  print_memory("home screen", run.home);
  for (std::size_t scan = 0; scan < run.scans.size(); ++scan)
    print_memory(("results of scan " + std::to_string(scan + 1)).c_str(), run.scans[scan].memory);
  const auto spread = [](const std::vector<double>& values) {
    return std::to_string(int(median(values) + 0.5)) + " ms (max " +
           std::to_string(int(*std::max_element(values.begin(), values.end()) + 0.5)) + ")";
  };
  std::printf("    search keystroke %s, tab switch %s, untick %s\n", spread(run.interactions.keystroke).c_str(),
              spread(run.interactions.tab).c_str(), spread(run.interactions.untick).c_str());
  std::printf("    Export Report: %.2f s to the file written (%zu bytes, %zu lines)\n", run.exported.ms / 1000,
              run.exported.report.size(), static_cast<std::size_t>(std::ranges::count(run.exported.report, '\n')));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() >= 2 && arguments[0] == "--scans") {
    scans = std::atoi(arguments[1].c_str());
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  const int runs = arguments.empty() ? 1 : std::atoi(arguments[0].c_str());
  std::vector<std::string> programs(arguments.size() > 1 ? arguments.begin() + 1 : arguments.end(), arguments.end());
  if (programs.empty()) programs.push_back(program);
  if (runs < 1 || scans < 1) {
    std::fprintf(stderr, "usage: pairsweep-bench-page [--scans N] [RUNS [PROGRAM...]]\n");
    return 2;
  }
  std::printf("drive: %d files in %d folders, %d pairs of copies; quick scans; memory read %llds after the results "
              "show\n",
              2 * pairs, folders, pairs, static_cast<long long>(settle.count()));
  std::map<std::string, std::vector<RunFigures>> results;
  try {
    for (int run = 0; run < runs; ++run)
      for (const std::string& candidate : programs) {
        std::printf("%s, run %d of %d, load average %s\n", candidate.c_str(), run + 1, runs,
                    bench::load_average().c_str());
        std::fflush(stdout);
        results[candidate].push_back(run_once(candidate, run == 0));
        print_run(results[candidate].back());
        std::fflush(stdout);
      }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pairsweep-bench-page: %s\n", error.what());
    return 1;
  }

  std::printf("\nmedians over %d run(s)\n", runs);
  for (const std::string& candidate : programs) {
    const std::vector<RunFigures>& all = results[candidate];
    const auto median_of = [&](const std::function<double(const RunFigures&)>& figure) {
      std::vector<double> values;
      for (const RunFigures& run : all) values.push_back(figure(run));
      return median(values);
    };
    std::printf("%s\n", candidate.c_str());
    for (int scan = 0; scan < scans; ++scan)
      std::printf("  results on screen, scan %d: %.0f ms\n", scan + 1, median_of([&](const RunFigures& run) {
                    return run.scans[scan].shown_ms - run.scans[scan].last_listing_ms;
                  }));
    const auto memory_line = [&](const char* label, const std::function<const Memory&(const RunFigures&)>& memory) {
      std::printf("  PSS %-18s program %4.0f  web %4.0f  network %3.0f  total %4.0f MB\n", label,
                  median_of([&](const RunFigures& run) { return memory(run).program; }),
                  median_of([&](const RunFigures& run) { return memory(run).web; }),
                  median_of([&](const RunFigures& run) { return memory(run).network; }),
                  median_of([&](const RunFigures& run) { return memory(run).total(); }));
    };
    memory_line("home screen", [](const RunFigures& run) -> const Memory& { return run.home; });
    for (int scan = 0; scan < scans; ++scan)
      memory_line(("results, scan " + std::to_string(scan + 1)).c_str(),
                  [scan](const RunFigures& run) -> const Memory& { return run.scans[scan].memory; });
    std::printf("  search keystroke %.0f ms, tab switch %.0f ms, untick %.0f ms\n",
                median_of([](const RunFigures& run) { return median(run.interactions.keystroke); }),
                median_of([](const RunFigures& run) { return median(run.interactions.tab); }),
                median_of([](const RunFigures& run) { return median(run.interactions.untick); }));
    std::printf("  Export Report: %.2f s\n", median_of([](const RunFigures& run) { return run.exported.ms; }) / 1000);
  }
  if (programs.size() > 1) {
    const auto first = report_groups(results[programs.front()].front().exported.report);
    for (std::size_t index = 1; index < programs.size(); ++index)
      std::printf("reports of %s and %s hold the same rows: %s\n", programs.front().c_str(), programs[index].c_str(),
                  report_groups(results[programs[index]].front().exported.report) == first ? "yes" : "NO");
  }
  return 0;
}
