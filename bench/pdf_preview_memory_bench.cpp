// What previewing a PDF costs the web processes, by the PDF's size: the real
// program, driven through WebKitWebDriver, previews each PDF of a drive in
// the folder picker, one fresh start per PDF, and prints its web processes'
// RSS before, their highest RSS by the time the preview has settled (a peak,
// however brief), their PSS a few seconds later, and the page's longest pause
// meanwhile (a timer of the page's that should fire every 10 ms).
//
//   pairsweep-bench-pdf-memory [--sizes MB,MB...] [--kinds picture,unused]
//   e.g. sh tests/with_display.sh sh tests/run_isolated.sh build/release/bench/pairsweep-bench-pdf-memory
//
// Two kinds of PDF, both one page and all text, so the stand-in serves them
// from its fixture: "picture" draws an uncompressed colour picture of the
// whole size on its page, which pdf.js decodes (the worst case per byte of
// file, as scans are); "unused" carries the size in a stream that no page
// uses, so pdf.js holds the file and parses little (the floor). A PDF over
// the preview's bound is refused without being read. The stand-in runs in
// this process on the port of the built-in stand-in settings.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "e2e/journey.hpp"
#include "pdf_file.hpp"
#include "process_memory.hpp"
#include "sandbox/drive.hpp"
#include "sandbox/standin_server.hpp"

namespace {

using namespace pairsweep;
using namespace pairsweep::e2e;
namespace json = boost::json;

constexpr std::chrono::seconds settle{5};
constexpr std::uint64_t megabyte = 1024 * 1024;

std::vector<std::string> split(std::string_view list) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    parts.emplace_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return parts;
}

// Printable bytes that vary, so that the picture is not one colour.
std::string filler(std::uint64_t size) {
  std::string bytes(size, ' ');
  for (std::uint64_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(' ' + (at * 7 + at / 3072) % 94);
  return bytes;
}

std::string pdf_of(std::string_view kind, std::uint64_t size) {
  const std::string catalogue = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  if (kind == "picture") {
    const std::uint64_t width = 2048;
    const std::uint64_t height = size / (3 * width);
    return test::pdf_file({catalogue, pages,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
                     "/Contents 4 0 R >>",
                     test::pdf_stream("", "q 612 0 0 792 0 0 cm /Im1 Do Q"),
                     test::pdf_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                       std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                   filler(width * height * 3))});
  }
  return test::pdf_file({catalogue, pages, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                   test::pdf_stream("", "0.2 0.3 0.8 rg 72 600 468 120 re f"), test::pdf_stream("", filler(size))});
}

struct Case {
  std::string kind;
  std::uint64_t megabytes = 0;
  std::string name() const { return kind + " " + std::to_string(megabytes) + " MB.pdf"; }
};

sandbox::Drive drive_of(const std::vector<Case>& cases) {
  json::array files;
  for (const Case& c : cases)
    files.push_back(json::object{
        {"name", c.name()}, {"content", pdf_of(c.kind, c.megabytes * megabyte)}, {"mime", "application/pdf"}});
  return sandbox::load_fixture(json::serialize(json::object{{"children", json::array{json::object{
                                                                 {"name", "PDFs"}, {"children", std::move(files)}}}}}));
}

double web_pss_settled(const Driver& driver) {
  std::this_thread::sleep_for(settle);
  const auto now = test::program_memory_below(driver.pid, program);
  return now ? now->web.pss_mb : 0;
}

void preview(const Driver& driver, const Case& c) {
  ProgramRun run(driver);
  const Session& session = run.session;
  RecordingBrowser browser;
  reach_home_signed_in(session, browser);
  click_button(session, "Folders");
  wait_for_picker(session);
  open_folder(session, "PDFs");
  expect_text(session, c.name());
  const double pss_before = web_pss_settled(driver);
  const auto before = test::program_memory_below(driver.pid, program);
  if (!before) throw std::runtime_error("the program's processes were not found");
  // The page's own timer: how long its thread was held at most.
  execute(session, R"(
      window.longestPause = 0;
      let last = performance.now();
      setInterval(() => { const now = performance.now(); longestPause = Math.max(longestPause, now - last); last = now; }, 10);)");
  const auto clicked = std::chrono::steady_clock::now();
  click_item(session, c.name());
  // The panel names the item at once and keeps its waiting sign until the preview has settled.
  const std::string named = "return document.querySelector('aside h3')?.textContent === arguments[0]";
  if (!test::wait_until([&] { return execute(session, named, {json::string(c.name())}).as_bool(); }, test::patience) ||
      !wait_for_no_text(session, "Loading Asset...", test::patience))
    throw std::runtime_error("no end of the preview");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
  const bool failed = page_has_text(session, "Preview Failed");
  const auto after = test::program_memory_below(driver.pid, program);
  const double pause = execute(session, "return longestPause").to_number<double>();
  const double pss_after = web_pss_settled(driver);
  std::printf("%-8s %5llu MB  %-6s  web RSS before %6.0f MB  highest %6.0f MB  (+%5.0f MB, %.2f per MB)  "
              "PSS %5.0f -> %5.0f MB  longest pause %5.0f ms  settled within %.1f s\n",
              c.kind.c_str(), static_cast<unsigned long long>(c.megabytes), failed ? "failed" : "shown",
              before->web.rss_mb, after ? after->web.peak_rss_mb : 0, (after ? after->web.peak_rss_mb : 0) - before->web.rss_mb,
              ((after ? after->web.peak_rss_mb : 0) - before->web.rss_mb) / static_cast<double>(c.megabytes), pss_before,
              pss_after, pause, seconds);
  std::fflush(stdout);
  // The next start signs in again.
  invoke_from_page(session, "clear_session");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes = {"8", "16", "31", "33"};
  std::vector<std::string> kinds = {"unused", "picture"};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--sizes") sizes = split(argv[i + 1]);
    else if (flag == "--kinds") kinds = split(argv[i + 1]);
    else {
      std::cerr << "usage: pairsweep-bench-pdf-memory [--sizes MB,MB...] [--kinds picture,unused]\n";
      return 2;
    }
  }
  std::vector<Case> cases;
  for (const std::string& kind : kinds)
    for (const std::string& size : sizes) cases.push_back({kind, std::stoull(size)});

  const auto standin = standin_on_settings_port(drive_of(cases));
  std::string failure;
  for (const Case& c : cases) {
    failure = run_journey([&](const Driver& driver) { preview(driver, c); });
    if (!failure.empty()) break;
  }
  if (!failure.empty()) {
    std::cerr << "failed: " << failure << "\n";
    return 1;
  }
  return 0;
}
