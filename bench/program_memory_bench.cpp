// The program's own memory around scans of a large drive: the real program
// under WebKitWebDriver runs `quick_scan` from its page again and again, and
// the resident size (PSS and RSS, from /proc/PID/smaps_rollup) of the program
// and of its web and network processes is printed before the first scan and
// after each answer has reached the page. The page keeps nothing of the
// answers, so what the program holds is the program's own.
//
//   sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-memory
//     [--scans N] [--generate PARAMS] [--readings-ms MS,MS...] [--program PATH]
//
// Defaults: 3 scans of seed=7,files=100000,folders=100,dup=0.5 (50,000
// duplicate copies), with figures read 2000 ms and 15000 ms after each answer
// (the program's JavaScriptCore frees its copy of an answer when its garbage
// collector next runs), and before the first scan as long after start-up.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/serialize.hpp>

#include "e2e/journey.hpp"
#include "process_memory.hpp"
#include "standin_process.hpp"

namespace {

using namespace pairsweep;
namespace json = boost::json;

using Figures = test::ProgramMemory;

void print_figures(const std::string& when, const Figures& figures) {
  std::printf("%-9s program_pss_mb=%.1f program_rss_mb=%.1f web_pss_mb=%.1f network_pss_mb=%.1f all_pss_mb=%.1f\n",
              when.c_str(), figures.program.pss_mb, figures.program.rss_mb, figures.web.pss_mb, figures.network.pss_mb,
              figures.sum().pss_mb);
  std::fflush(stdout);
}

// A wrapper that the driver starts in place of the program and that tells its pid.
std::string pid_telling_wrapper(const std::string& program, const std::filesystem::path& pid_file) {
  const std::filesystem::path wrapper = e2e::private_root() / "memory-bench" / "run-program";
  std::filesystem::create_directories(wrapper.parent_path());
  std::ofstream(wrapper) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec '" << program << "' \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper.string();
}

int read_pid(const std::filesystem::path& pid_file) {
  std::ifstream file(pid_file);
  int pid = 0;
  file >> pid;
  return pid;
}

// Runs the scan from the page and keeps only its counts there.
json::object scan_from_page(const e2e::Session& session) {
  return e2e::execute_async(session, R"(
      const done = arguments[arguments.length - 1];
      const started = performance.now();
      window.__PAIRSWEEP__.invoke('quick_scan', { token: 'standin-token', folderIds: ['root'] }).then(
          (result) => done({ groups: result.duplicate_groups.length, files: result.total_files_scanned,
                             ms: performance.now() - started }),
          (error) => done({ error: String(error) }));)")
      .as_object();
}

std::vector<int> numbers_of(std::string_view list) {
  std::vector<int> numbers;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    numbers.push_back(std::stoi(std::string(list.substr(from, comma - from))));
    from = comma + 1;
  }
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  int scans = 3;
  std::string generator = "seed=7,files=100000,folders=100,dup=0.5";
  std::vector<int> readings_ms = {2000, 15000};
  std::string program = e2e::program;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--scans") scans = std::stoi(argv[i + 1]);
    else if (flag == "--generate") generator = argv[i + 1];
    else if (flag == "--readings-ms") readings_ms = numbers_of(argv[i + 1]);
    else if (flag == "--program") program = argv[i + 1];
    else {
      std::cerr << "usage: pairsweep-bench-memory [--scans N] [--generate PARAMS] [--readings-ms MS,MS...] "
                   "[--program PATH]\n";
      return 2;
    }
  }

  std::string failure;
  try {
    // On the built-in stand-in settings' port; run_isolated.sh gives this run a loopback of its own.
    bench::StandinProcess standin(e2e::standin_program, generator, "0", std::to_string(e2e::settings_port));
    const std::filesystem::path pid_file = e2e::private_root() / "memory-bench" / "pid";
    const std::string wrapper = pid_telling_wrapper(program, pid_file);
    std::printf("drive %s, %d scans\n", generator.c_str(), scans);
    failure = e2e::run_journey([&](const e2e::Driver& driver) {
      e2e::ProgramRun run(driver, wrapper);
      e2e::wait_for_main_page(run.session);
      const int pid = read_pid(pid_file);
      std::this_thread::sleep_for(std::chrono::milliseconds(readings_ms.back()));
      const Figures before = test::program_memory(pid);
      print_figures("before", before);
      // Per reading time: the program's PSS after the first and after the last answer.
      std::vector<double> first(readings_ms.size());
      std::vector<double> last(readings_ms.size());
      for (int scan = 1; scan <= scans; ++scan) {
        const json::object answer = scan_from_page(run.session);
        if (answer.contains("error")) throw std::runtime_error("scan failed: " + json::serialize(answer));
        const auto answered = std::chrono::steady_clock::now();
        std::printf("scan %d: files=%lld groups=%lld answer_s=%.2f\n", scan, answer.at("files").to_number<long long>(),
                    answer.at("groups").to_number<long long>(), answer.at("ms").to_number<double>() / 1000);
        for (std::size_t reading = 0; reading < readings_ms.size(); ++reading) {
          std::this_thread::sleep_until(answered + std::chrono::milliseconds(readings_ms[reading]));
          const Figures after = test::program_memory(pid);
          if (scan == 1) first[reading] = after.program.pss_mb;
          last[reading] = after.program.pss_mb;
          print_figures("  +" + std::to_string(readings_ms[reading]) + "ms", after);
        }
      }
      for (std::size_t reading = 0; reading < readings_ms.size(); ++reading)
        std::printf("%d ms after each answer: program_pss_growth_first_mb=%.1f program_pss_last_minus_first_mb=%.1f\n",
                    readings_ms[reading], first[reading] - before.program.pss_mb, last[reading] - first[reading]);
    });
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    std::cerr << "pairsweep-bench-memory: " << failure << "\n";
    return 1;
  }
  return 0;
}
