// Previews of drive content in the real program: a PDF that its address
// answers as an attachment shows in the folder picker and in the results,
// drawn in a frame of an opaque origin that cannot reach the page, and no
// file lands in the user's folders; PDFs that need pdf.js's CMaps and its
// JPEG 2000 decoder show whole; a PDF over the bound is refused before it is
// read, and one that turns out larger than listed is read only up to the
// bound; a file that is not a PDF fails clearly; a large text is read only up
// to the bound, and a read in progress stops when the user chooses another item.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include <boost/json.hpp>
#include <boost/url/decode_view.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"
#include "pdf_file.hpp"
#include "file_bytes.hpp"
#include "process_memory.hpp"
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
constexpr std::uint64_t pdf_bound = 32 * 1024 * 1024;  // the largest PDF that the page reads
constexpr std::uint64_t gibibyte = 1024 * 1024 * 1024;
constexpr double web_growth_budget_mb = 512;

struct Observed {
  std::string failure;  // of the step that ended the journey early

  bool picker_pdf_drawn = false;
  bool picker_waiting_sign_gone = false;
  json::value frame_reach;  // what script in the PDF frame reaches of the page
  bool broken_pdf_failed = false;
  bool cmap_text_drawn = false;
  bool jpeg_2000_drawn = false;
  bool results_pdf_drawn = false;
  std::string results_page_count;

  bool huge_pdf_refused = false;
  std::size_t huge_pdf_downloads = 0;
  std::uint64_t huge_pdf_bytes_sent = 0;  // over all its downloads
  bool page_answered_after = false;
  bool next_pdf_drawn_after = false;
  bool grown_pdf_refused = false;
  std::optional<RequestRecord> grown_pdf_read;
  std::optional<test::ProgramMemory> memory_before;  // just before the large PDFs
  std::optional<test::ProgramMemory> memory_after;   // once both were refused

  std::optional<RequestRecord> bounded_read;
  std::size_t shown_text_length = 0;
  bool cut_noted = false;
  std::optional<RequestRecord> abandoned_read;

  std::set<std::filesystem::path> new_files_in_home;
};

// ---- fixture PDFs, written out with their cross-reference table ----

// A PDF of one page of 300 x 150 points with its resources and content
// stream; `more` are the objects from 5 0 obj on.
std::string one_page_pdf(std::string_view resources, std::string_view content, const std::vector<std::string>& more) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 150] /Resources " + std::string(resources) +
          " /Contents 4 0 R >>",
      test::pdf_stream("", content),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return test::pdf_file(objects);
}

// "Tokyo 東京" in a Japanese font that the file does not embed, its codes read
// through the predefined CMap UniJIS-UCS2-H: without pdf.js's CMaps nothing
// of it is drawn.
std::string cjk_text_pdf() {
  return one_page_pdf(
      "<< /Font << /F1 5 0 R >> >>", "BT /F1 40 Tf 20 60 Td <0054006F006B0079006F002067714EAC> Tj ET",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiKakuGo-W5 /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiKakuGo-W5 /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 5 >> /FontDescriptor 7 0 R /W [1 95 500] >>",
       "<< /Type /FontDescriptor /FontName /HeiseiKakuGo-W5 /Flags 4 /FontBBox [-92 -250 1010 922] /ItalicAngle 0 "
       "/Ascent 752 /Descent -221 /CapHeight 737 /StemV 114 >>"});
}

// A 16 x 16 picture (a light square on blue) as a JPEG 2000 codestream,
// made with OpenJPEG's opj_compress and written in hex, so the fixture stays
// text: without pdf.js's JPEG 2000 decoder the page stays white. Behind the
// hex filter, pdf.js takes the picture's colours and depth from its dictionary.
std::string jpeg_2000_pdf() {
  constexpr std::string_view codestream =
      "ff4fff51002f000000000010000000100000000000000000000000100000001000000000000000000003070101070101070101ff52000c"
      "00000001010004040001ff5c00044040ff640025000143726561746564206279204f70656e4a5045472076657273696f6e20322e352e"
      "30ff90000a00000000002c0001ff93c568115054a90c4804845c1ef3ed37ce3014005ca92bd0bbbcfb0fedfb80ffd9";
  return one_page_pdf("<< /XObject << /Im1 5 0 R >> >>", "q 300 0 0 150 0 0 cm /Im1 Do Q",
                      {test::pdf_stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter [/ASCIIHexDecode /JPXDecode]",
                                  std::string(codestream) + ">")});
}

json::object pdf_item(std::string_view name, const std::string& content) {
  return {{"name", name}, {"content", content}, {"mime", "application/pdf"}};
}

// The sample drive with a folder of PDFs that only a complete and bounded
// preview shows right. The huge one is listed at 1 GiB and made as it is
// read; the grown one is small as listed, and the test makes its answer long.
sandbox::Drive preview_drive() {
  json::value drive = json::parse(test::read_file_bytes(sample_drive));
  json::array previews{pdf_item("Tokyo notes.pdf", cjk_text_pdf()), pdf_item("Harbour scan.pdf", jpeg_2000_pdf()),
                       json::object{{"name", "Huge scan.pdf"}, {"size", gibibyte}, {"repeat", "%PDF-1.7\n"},
                                    {"mime", "application/pdf"}},
                       pdf_item("Grown report.pdf", cjk_text_pdf())};
  drive.at("children").as_array().push_back(json::object{{"name", "Previews"}, {"children", std::move(previews)}});
  return sandbox::load_fixture(json::serialize(drive));
}

// ---- the PDF frame, from inside ----

// Runs `body` in the PDF frame's page, which WebDriver switches into: the
// main page cannot reach into a frame of another origin.
json::value in_pdf_frame(const Session& session, std::string_view body) {
  const std::string frame = find_element(session, "//iframe[@title='PDF Preview']");
  command(session, "POST", "/frame", json::object{{"id", json::object{{element_key, frame}}}});
  json::value result;
  try {
    result = execute(session, body);
  } catch (...) {
    command(session, "POST", "/frame/parent", json::object{});
    throw;
  }
  command(session, "POST", "/frame/parent", json::object{});
  return result;
}

// Whether the PDF frame shows a drawn page: a canvas holding more than white.
bool pdf_drawn(const Session& session) {
  if (!execute(session, "return document.querySelector('iframe[title=\"PDF Preview\"]') !== null").as_bool())
    return false;
  return in_pdf_frame(session, R"(
      const canvas = document.querySelector('canvas');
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
  run.frame_reach = in_pdf_frame(session, R"(
      const reach = { origin: self.origin, api: typeof window.__PAIRSWEEP__,
                      handler: typeof window.webkit?.messageHandlers?.pairsweep };
      try { reach.parentApi = typeof parent.__PAIRSWEEP__; } catch (error) { reach.parentApi = error.name; }
      try { reach.parentPage = typeof parent.document.body; } catch (error) { reach.parentPage = error.name; }
      return reach;)");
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

void preview_pdfs_that_need_pdfjs_data(const Session& session, Observed& run) {
  click_button(session, "Root");
  expect_text(session, "Videos");
  open_folder(session, "Previews");
  expect_text(session, "Tokyo notes.pdf");
  click_item(session, "Tokyo notes.pdf");
  run.cmap_text_drawn = wait_until([&] { return pdf_drawn(session); }, test::patience);
  screenshots_of(session, "preview-pdf-cjk");
  click_item(session, "Harbour scan.pdf");
  run.jpeg_2000_drawn = wait_until([&] { return pdf_drawn(session); }, test::patience);
  screenshots_of(session, "preview-pdf-jpeg2000");
}

std::optional<test::ProgramMemory> program_memory(const Driver& driver) {
  return test::program_memory_below(driver.pid, program);
}

// In the Previews folder: a PDF listed at 1 GiB, then one listed small whose
// answer runs on for 1 GiB. The stand-in lets the bound and 1 MiB of it out
// and holds the rest: a page that wanted more would wait for good.
void refuse_large_pdfs(const Session& session, const Driver& driver, StandinServer& standin, Observed& run) {
  const std::string huge_id = item_id(session, "Huge scan.pdf");
  const std::string grown_id = item_id(session, "Grown report.pdf");
  run.memory_before = program_memory(driver);

  click_item(session, "Huge scan.pdf");
  run.huge_pdf_refused = wait_for_text(session, "The PDF is too large to preview.", test::patience) &&
                         page_has_text(session, "Preview Failed") && !page_has_text(session, "Loading Asset...");
  screenshots_of(session, "preview-pdf-too-large");
  for (const RequestRecord& record : standin.arrivals())
    if (downloads(record, huge_id)) ++run.huge_pdf_downloads;
  for (const RequestRecord& record : standin.requests())
    if (downloads(record, huge_id)) run.huge_pdf_bytes_sent += record.body_sent.value_or(record.body_size);
  run.page_answered_after = execute(session, "return document.title").is_string();
  click_item(session, "Tokyo notes.pdf");
  run.next_pdf_drawn_after = wait_until([&] { return pdf_drawn(session); }, test::patience);

  auto never = std::make_shared<sandbox::Gate>();
  standin.set_content_fault(grown_id,
                            {.gate = never, .gate_after_bytes = pdf_bound + 1024 * 1024, .served_size = gibibyte});
  click_item(session, "Grown report.pdf");
  run.grown_pdf_refused = wait_for_text(session, "The PDF is too large to preview.", test::patience);
  run.grown_pdf_read = ended_download(standin, grown_id, 0);
  run.memory_after = program_memory(driver);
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
  run.results_page_count =
      std::string(in_pdf_frame(session, "return document.querySelector('.page-count')?.textContent ?? ''").as_string());
  screenshots_of(session, "preview-pdf-results");
}

const Observed& journey() {
  static const Observed recorded = [] {
    Observed run;
    const std::filesystem::path home = std::getenv("HOME");
    const auto files_before = files_under(home);
    run.failure = run_journey([&](const Driver& driver) {
      auto standin = standin_on_settings_port(preview_drive());
      RecordingBrowser browser;
      ProgramRun program_run(driver);
      const Session& session = program_run.session;
      step("sign in", [&] { reach_home_signed_in(session, browser); });
      step("preview PDFs in the picker", [&] { preview_pdfs_in_the_picker(session, run); });
      step("preview PDFs that need pdf.js's data", [&] { preview_pdfs_that_need_pdfjs_data(session, run); });
      step("refuse large PDFs", [&] { refuse_large_pdfs(session, driver, *standin, run); });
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

TEST(PreviewJourney, ThePdfFrameIsWalledOffFromThePage) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.frame_reach.is_object()) << run.frame_reach;
  EXPECT_EQ(run.frame_reach.at("origin"), "null") << "an opaque origin";
  EXPECT_EQ(run.frame_reach.at("api"), "undefined");
  EXPECT_EQ(run.frame_reach.at("handler"), "undefined");
  EXPECT_EQ(run.frame_reach.at("parentApi"), "SecurityError");
  EXPECT_EQ(run.frame_reach.at("parentPage"), "SecurityError");
}

TEST(PreviewJourney, PdfsThatNeedCMapsOrJpeg2000AreDrawnWhole) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.cmap_text_drawn) << "text through a predefined CJK CMap";
  EXPECT_TRUE(run.jpeg_2000_drawn) << "a JPEG 2000 picture";
}

TEST(PreviewJourney, APdfOverTheBoundIsNeverReadPastIt) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.huge_pdf_refused);
  // Refused by its listed size: nothing was asked for.
  EXPECT_EQ(run.huge_pdf_downloads, 0u);
  EXPECT_LE(run.huge_pdf_bytes_sent, pdf_bound);
  EXPECT_TRUE(run.page_answered_after);
  EXPECT_TRUE(run.next_pdf_drawn_after);

  EXPECT_TRUE(run.grown_pdf_refused);
  ASSERT_TRUE(run.grown_pdf_read.has_value()) << "the page kept reading past the bound";
  EXPECT_EQ(run.grown_pdf_read->body_size, gibibyte);
  // The page closed the download while the stand-in held the rest.
  EXPECT_GT(run.grown_pdf_read->body_sent, pdf_bound);
  EXPECT_LE(run.grown_pdf_read->body_sent, pdf_bound + 1024 * 1024);
}

TEST(PreviewJourney, LargePdfsGrowTheWebProcessesByLessThanTheBudget) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_TRUE(run.memory_before && run.memory_after) << "the program's processes were not found";
  // The highest the web processes ever held against what they held before: a peak, however brief.
  const double growth = run.memory_after->web.peak_rss_mb - run.memory_before->web.rss_mb;
  std::printf("web processes: RSS before %.0f MB, highest RSS after %.0f MB (+%.0f MB); PSS %.0f MB -> %.0f MB\n",
              run.memory_before->web.rss_mb, run.memory_after->web.peak_rss_mb, growth, run.memory_before->web.pss_mb,
              run.memory_after->web.pss_mb);
  EXPECT_LT(growth, web_growth_budget_mb);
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
