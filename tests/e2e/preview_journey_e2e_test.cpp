// Previews of drive content in the real program: a PDF that its address
// answers as an attachment shows in the folder picker and in the results,
// drawn in the program's own frame, and no file lands in the user's folders;
// a file that is not a PDF fails clearly; a large text is read only up to the
// bound, and a read in progress stops when the user chooses another item.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <boost/url/decode_view.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "sandbox/drive.hpp"
#include "sandbox/standin_server.hpp"

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using sandbox::RequestRecord;
using sandbox::StandinServer;
using test::wait_until;

constexpr std::uint64_t text_bound = 1024 * 1024;  // what the page reads of a text at most
constexpr std::uint64_t log_size = 6 * 1024 * 1024;  // Backup/sync.log

struct Observed {
  std::string failure;  // of the step that ended the journey early

  bool picker_pdf_drawn = false;
  bool picker_waiting_sign_gone = false;
  json::value frame_reach;  // what the PDF frame's own window holds of the page API
  bool broken_pdf_failed = false;
  bool results_pdf_drawn = false;
  std::string results_page_count;

  std::optional<RequestRecord> bounded_read;
  std::size_t shown_text_length = 0;
  bool cut_noted = false;
  std::optional<RequestRecord> abandoned_read;

  std::set<std::filesystem::path> new_files_in_home;
};

// Whether the PDF frame shows a drawn page: a canvas holding more than white.
bool pdf_drawn(const Session& session) {
  return execute(session, R"(
      const frame = document.querySelector('iframe[title="PDF Preview"]');
      const canvas = frame?.contentDocument?.querySelector('canvas');
      if (!canvas || !canvas.width) return false;
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let at = 0; at < pixels.length; at += 4)
        if (pixels[at] < 200 || pixels[at + 1] < 200 || pixels[at + 2] < 200) return true;
      return false;)")
      .as_bool();
}

std::set<std::filesystem::path> files_under(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.insert(entry.path());
  return files;
}

bool downloads(const RequestRecord& record, std::string_view id) {
  const boost::urls::decode_view target(record.target);
  return std::string(target.begin(), target.end()) == "/content/" + std::string(id);
}

// The `earlier`+1-th download of `id` once its body has ended, however far it got.
std::optional<RequestRecord> ended_download(const StandinServer& standin, const std::string& id, std::size_t earlier) {
  std::optional<RequestRecord> found;
  standin.wait_until(
      [&](const auto&, const std::vector<RequestRecord>& ended) {
        std::size_t seen = 0;
        for (const RequestRecord& record : ended)
          if (downloads(record, id) && seen++ == earlier && record.body_sent) found = record;
        return found.has_value();
      },
      test::patience);
  return found;
}

void preview_pdfs_in_the_picker(const Session& session, Observed& run) {
  click_button(session, "Folders");
  expect_text(session, "Select Target Directories");
  // Rows keep their place when the panel opens, so both presses land on one item.
  click_button(session, "List view");
  open_folder(session, "Documents");
  expect_text(session, "Tax return 2022.pdf");

  click_item(session, "Tax return 2022.pdf");
  run.picker_pdf_drawn = wait_until([&] { return pdf_drawn(session); }, test::patience);
  run.picker_waiting_sign_gone = wait_for_no_text(session, "Loading Asset...", test::patience);
  run.frame_reach = execute(session, R"(
      const frame = document.querySelector('iframe[title="PDF Preview"]').contentWindow;
      return { api: typeof frame.__PAIRSWEEP__, handler: typeof frame.webkit?.messageHandlers?.pairsweep,
               parentApi: typeof frame.parent.__PAIRSWEEP__ };)");
  screenshots_of(session, "preview-pdf-picker");
  set_window_size(session, 800, 600);
  take_screenshot(session, "preview-pdf-picker-800x600-light.png");
  set_window_size(session, 1000, 700);

  // Filler bytes under a PDF's name.
  click_item(session, "Lease agreement.pdf");
  run.broken_pdf_failed = wait_for_text(session, "The file is not a readable PDF.", test::patience) &&
                          page_has_text(session, "Preview Failed") && !page_has_text(session, "Loading Asset...");
  wait_until_still(session);
  take_screenshot(session, "preview-pdf-failed-light.png");
}

void read_a_large_text(const Session& session, StandinServer& standin, Observed& run) {
  click_button(session, "Root");
  expect_text(session, "Videos");
  open_folder(session, "Backup");
  expect_text(session, "sync.log");
  const std::string log_id = item_id(session, "sync.log");

  // More than the page wants, then nothing until the reader leaves: a page
  // that wanted the rest would wait for good.
  auto never = std::make_shared<sandbox::Gate>();
  standin.set_content_fault(log_id, {.gate = never, .gate_after_bytes = 2 * text_bound});
  click_item(session, "sync.log");
  expect_text(session, "2024-05-01 08:00:00 INFO  sync: 1,204 files up to date");
  run.bounded_read = ended_download(standin, log_id, 0);
  run.cut_noted = wait_for_text(session, "Showing the first 1 MB of 6 MB.");
  const json::value shown = execute(session, "return document.querySelector('aside pre').firstChild.textContent.length");
  run.shown_text_length = static_cast<std::size_t>(shown.to_number<double>());
  screenshots_of(session, "preview-text-cut");
  execute(session, "const box = document.querySelector('aside pre'); box.scrollTop = box.scrollHeight;");
  screenshots_of(session, "preview-text-cut-end");

  // A read that the page is still waiting on when the user moves on.
  click_item(session, "documents.zip");
  standin.set_content_fault(log_id, {.gate = never, .gate_after_bytes = 64 * 1024});
  click_item(session, "sync.log");
  if (!standin.wait_until(
          [&](const std::vector<RequestRecord>& arrived, const auto&) {
            return std::count_if(arrived.begin(), arrived.end(),
                                 [&](const RequestRecord& record) { return downloads(record, log_id); }) == 2;
          },
          test::patience))
    throw std::runtime_error("the page did not read the log again");
  click_item(session, "documents.zip");
  run.abandoned_read = ended_download(standin, log_id, 1);
}

void preview_a_pdf_in_the_results(const Session& session, Observed& run) {
  click_button(session, "Root");
  expect_text(session, "Videos");
  click_button(session, "Select All");
  start_scan(session, "Quick Scan");
  expect_text(session, "Quick Scan Engine");
  click(session, "(//*[@data-file-id][.//*[normalize-space(.)='Tax return 2022.pdf']])[1]");
  run.results_pdf_drawn = wait_until([&] { return pdf_drawn(session); }, test::patience);
  run.results_page_count = std::string(
      execute(session, "return document.querySelector('iframe[title=\"PDF Preview\"]').contentDocument"
                       ".querySelector('.page-count')?.textContent ?? ''")
          .as_string());
  screenshots_of(session, "preview-pdf-results");
}

const Observed& journey() {
  static const Observed recorded = [] {
    Observed run;
    const std::filesystem::path home = std::getenv("HOME");
    const auto files_before = files_under(home);
    run.failure = run_journey([&](const Driver& driver) {
      auto standin = standin_on_settings_port();
      RecordingBrowser browser;
      ProgramRun program_run(driver);
      const Session& session = program_run.session;
      step("sign in", [&] { reach_home_signed_in(session, browser); });
      step("preview PDFs in the picker", [&] { preview_pdfs_in_the_picker(session, run); });
      step("read a large text", [&] { read_a_large_text(session, *standin, run); });
      step("preview a PDF in the results", [&] { preview_a_pdf_in_the_results(session, run); });
    });
    for (const auto& file : files_under(home))
      if (!files_before.contains(file)) run.new_files_in_home.insert(file);
    return run;
  }();
  return recorded;
}

TEST(PreviewJourney, APdfAnsweredAsAnAttachmentShowsInThePickerAndTheResults) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.picker_pdf_drawn);
  EXPECT_TRUE(run.picker_waiting_sign_gone);
  EXPECT_TRUE(run.results_pdf_drawn);
  EXPECT_EQ(run.results_page_count, "1 page");
  EXPECT_TRUE(run.broken_pdf_failed) << "a file that is not a PDF says so and ends the waiting sign";
  EXPECT_TRUE(run.new_files_in_home.empty()) << run.new_files_in_home.begin()->string();
}

TEST(PreviewJourney, ThePdfFrameHasNoPageApiOfItsOwn) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.frame_reach.is_object()) << run.frame_reach;
  EXPECT_EQ(run.frame_reach.at("api"), "undefined");
  EXPECT_EQ(run.frame_reach.at("handler"), "undefined");
}

TEST(PreviewJourney, ALargeTextIsReadOnlyUpToTheBound) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.bounded_read.has_value()) << "the page kept reading past the bound";
  EXPECT_EQ(run.bounded_read->body_size, log_size);
  // The stand-in lets out twice the bound and holds the rest: the page closed the download in between.
  EXPECT_GE(run.bounded_read->body_sent, text_bound);
  EXPECT_LE(run.bounded_read->body_sent, 2 * text_bound);
  EXPECT_GT(run.shown_text_length, text_bound - 200);
  EXPECT_LE(run.shown_text_length, text_bound);
  EXPECT_TRUE(run.cut_noted);
}

TEST(PreviewJourney, ChoosingAnotherItemStopsAReadInProgress) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.abandoned_read.has_value()) << "the read went on after the user moved on";
  EXPECT_LE(run.abandoned_read->body_sent, 64u * 1024u) << "it ended while the stand-in held the rest";
}

}  // namespace
}  // namespace pairsweep::e2e
