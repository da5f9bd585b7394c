// A user's way from the folder picker to a clean drive in the real program:
// browse the sample drive, preview a text and a picture, run quick and deep
// scans, export the report to the Desktop, move the copies to the recycle bin
// and see them gone, and cancel a scan in progress for its partial results.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using test::wait_until;

struct Observed {
  std::string failure;  // of the step that ended the journey early

  bool picker_shown = false;
  bool double_click_opened_photos = false;  // and left the selection as it was
  std::vector<std::string> picker_layout_faults;  // at 1000x700 and 800x600, with the preview open
  std::string documents_id;
  std::vector<std::string> picker_listings;  // picker listing targets, in the order the stand-in answered them
  bool text_previewed = false;
  bool picture_previewed = false;

  std::string quick_results_text;
  std::string deep_results_text;
  std::string report_message;
  std::string report_bytes;
  std::string expected_report;

  std::vector<std::string> sent_to_bin;
  std::vector<std::string> deleted_targets;
  bool removal_reported = false;
  std::string rescan_text;

  bool overlay_shown = false;
  long files_before_the_held_folder = 0;
  std::string cancelled_results_text;
  bool progress_shown = false;
  std::string held_deep_results_text;
};

// The report the page should have written for these results, with the page's own local times.
std::string expected_report(const Session& session, const json::object& results) {
  std::string text = "Group ID,Match Type,File Name,Path,Size (Bytes),Type,Modified At\n";
  // Between double quotes; names, paths and times have theirs doubled, the other columns go unchanged.
  const auto quoted = [](std::string_view field, bool doubled = true) {
    std::string out(1, '"');
    for (const char c : field) {
      if (doubled && c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
    return out;
  };
  for (const auto& group : results.at("duplicate_groups").as_array()) {
    for (const auto& file_value : group.at("files").as_array()) {
      const json::object& file = file_value.as_object();
      const std::string_view modified = file.at("last_modified").as_string();
      const std::string local =
          modified.empty() ? std::string("N/A")
                           : std::string(execute(session, "return new Date(arguments[0]).toLocaleString()",
                                                 {json::string(modified)})
                                             .as_string());
      for (const std::string& field :
           {quoted(group.at("group_id").as_string(), false), quoted(group.at("match_type").as_string(), false),
            quoted(file.at("name").as_string()), quoted(file.at("path").as_string()), json::serialize(file.at("size")),
            quoted(file.at("mime_type").as_string(), false), quoted(local)}) {
        text.append(field).push_back(',');
      }
      text.back() = '\n';
    }
  }
  return text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What makes the top level's tiles hard to read beside the open preview at the
// window's present size: a name of up to 14 characters that does not show whole,
// a tile's detail over more than two lines, a footer over more than one.
std::vector<std::string> picker_layout_faults(const Session& session) {
  const json::value faults = execute(session, R"(
      const faults = [];
      const size = `${innerWidth}x${innerHeight}: `;
      const lines = (element) => Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight));
      for (const tile of document.querySelectorAll('[data-item-id]')) {
        const [name, detail] = [...tile.children].slice(-2);
        if (tile.title.length <= 14 && (name.scrollHeight > name.clientHeight || name.scrollWidth > name.clientWidth))
          faults.push(size + `the name ${tile.title} is cut`);
        if (lines(detail) > 2) faults.push(size + `the detail of ${tile.title} takes ${lines(detail)} lines`);
      }
      const cut = (element) => element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight;
      const status = [...document.querySelectorAll('footer div')].find((element) => element.textContent === 'Selected Scope')?.nextElementSibling;
      if (!status) faults.push(size + 'no scan footer');
      else if (lines(status) > 1 || cut(status)) faults.push(size + `the scan footer's status does not show in one line`);
      const frameFooter = document.querySelector('[data-testid=footer]');
      if (cut(frameFooter) || [...frameFooter.querySelectorAll('span')].some((entry) => lines(entry) > 1))
        faults.push(size + `the window's footer does not show in one line`);
      return faults;)");
  std::vector<std::string> found;
  for (const auto& fault : faults.as_array()) found.emplace_back(fault.as_string());
  return found;
}

void browse_and_preview(const Session& session, Observed& run) {
  click_button(session, "Folders");
  wait_for_picker(session);
  run.picker_shown = true;
  screenshots_of(session, "picker-grid");
  click_button(session, "List view");
  screenshots_of(session, "picker-list");
  click_button(session, "Grid view");

  // With the preview closed, on the second tile of the first row: the folder under
  // the first click opens, and the two clicks leave it unselected.
  open_folder(session, "Photos");
  run.double_click_opened_photos = wait_for_text(session, "Holiday Italy", test::patience) && page_has_text(session, "0 of 4 selected");
  if (!run.double_click_opened_photos) throw std::runtime_error("the double-click on Photos did not open it, unselected");
  open_folder(session, "Holiday Italy");
  expect_text(session, "Sunrise.svg");
  click_item(session, "Sunrise.svg");
  run.picture_previewed = wait_until(
      [&] {
        return execute(session, "return document.querySelector('aside img[alt=\"Sunrise.svg\"]')?.naturalWidth > 0 && "
                                "!document.body.innerText.includes('Loading Asset...')")
            .as_bool();
      },
      test::patience);
  screenshots_of(session, "preview-image");
  click_item(session, "Sunrise.svg");
  click_button(session, "Root");
  expect_text(session, "Videos");

  run.documents_id = std::string(
      execute(session, "return arguments[0].dataset.itemId", {json::object{{element_key, find_item(session, "Documents")}}})
          .as_string());
  open_folder(session, "Documents");
  expect_text(session, "Notes.txt");
  click_item(session, "Notes.txt");
  run.text_previewed = wait_for_text(session, "Shopping and errands", test::patience);
  screenshots_of(session, "preview-text");
  click_item(session, "Notes.txt");  // the preview stays; the file is no longer selected

  // Back to the top and into Documents again: the second visit comes from the cache.
  click_button(session, "Root");
  expect_text(session, "Videos");
  open_folder(session, "Documents");
  expect_text(session, "TODO.txt");
  click_button(session, "Root");
  expect_text(session, "Videos");

  // The top level beside the open preview, at the default and the smallest window.
  click_item(session, "Music");
  if (!wait_until([&] { return execute(session, "return !!document.querySelector('aside')").as_bool(); }, test::patience))
    throw std::runtime_error("the preview did not open");
  screenshots_of(session, "picker-grid-preview");
  run.picker_layout_faults = picker_layout_faults(session);
  set_window_size(session, 800, 600);
  screenshots_of(session, "picker-grid-preview-800x600");
  for (auto& fault : picker_layout_faults(session)) run.picker_layout_faults.push_back(std::move(fault));
  set_window_size(session, 1000, 700);
  click_item(session, "Music");
}

void scan_export_and_remove(const Session& session, Observed& run) {
  scan_everything(session, "Quick Scan");
  expect_text(session, "Quick Scan Engine");
  wait_until_still(session);
  run.quick_results_text = page_text(session);
  screenshots_of(session, "results-quick");

  click_button(session, "Start New Scan");
  scan_everything(session, "Deep Scan");
  expect_text(session, "Deep Scan Engine");
  run.deep_results_text = page_text(session);
  click(session, "(//*[@data-file-id])[1]");
  expect_text(session, "SHA-256 Hash");
  screenshots_of(session, "results-deep");

  // The report, against the same scan run from the page.
  const json::value top = invoke_from_page(session, "list_folders", {{"token", "standin-token"}, {"folderId", nullptr}});
  json::array top_ids;
  for (const auto& item : top.at("ok").as_array()) top_ids.push_back(item.at("id"));
  const json::value same_scan = invoke_from_page(session, "deep_scan", {{"token", "standin-token"}, {"folderIds", top_ids}});
  run.expected_report = expected_report(session, same_scan.at("ok").as_object());
  click_button(session, "Export Report");
  expect_text(session, "Report saved successfully to Desktop: ");
  run.report_message = std::string(
      execute(session, "return [...document.querySelectorAll('[role=status]')].map((e) => e.innerText).join('\\n')")
          .as_string());
  const std::filesystem::path desktop = std::filesystem::path(std::getenv("HOME")) / "Desktop";
  for (const auto& entry : std::filesystem::directory_iterator(desktop)) run.report_bytes = read_file(entry.path());

  // Every copy but each group's first is pre-selected; send them to the bin.
  const json::value checked = execute(session, R"(
      const sent = [];
      for (const box of document.querySelectorAll('[data-file-id] input:checked'))
        sent.push(box.closest('[data-file-id]').dataset.fileId);
      return sent;)");
  for (const auto& id : checked.as_array()) run.sent_to_bin.emplace_back(id.as_string());
  click_button(session, "Move to Bin");
  run.removal_reported = wait_for_text(session, "Success: Selected duplicates removed.", test::patience);
  wait_until_still(session);
  take_screenshot(session, "results-after-removal-light.png");

  click_button(session, "Start New Scan");
  scan_everything(session, "Deep Scan");
  expect_text(session, "Deep Scan Engine");
  run.rescan_text = page_text(session);
}

long files_below(const sandbox::Drive& drive, std::uint32_t folder) {
  const sandbox::Item& item = drive.items.at(folder);
  long files = 0;
  for (std::uint32_t child = item.first_child; child < item.first_child + item.child_count; ++child)
    files += drive.items[child].flags & sandbox::item_folder ? files_below(drive, child) : 1;
  return files;
}

// The stand-in holds a folder's listing while the test looks at the scan in
// progress and cancels it, whatever the machine's speed; a second scan is held
// the same way until its progress shows, then let go.
void cancel_a_scan_in_progress(const Driver& driver, Observed& run) {
  const auto standin = standin_on_settings_port();
  // "Select All" picks the top level in listing order, and the scan walks its
  // picks one after another: Documents is walked whole before Photos is asked for.
  const sandbox::Drive& drive = standin->drive();
  run.files_before_the_held_folder = files_below(drive, sandbox::find_item(drive, drive_item_id(drive, "Documents")));
  ProgramRun program_run(driver);
  const Session& session = program_run.session;
  wait_for_main_page(session);

  step("cancel a quick scan held at Photos", [&] {
    const auto photos = hold_listing(*standin, "Photos");
    click_button(session, "Folders");
    scan_everything(session, "Quick Scan");
    wait_for_listing_request(*standin, "Photos");
    run.overlay_shown = wait_for_text(session, "Quick Scan in Progress");
    wait_until_still(session);
    take_screenshot(session, "scan-overlay-light.png");
    click_button(session, "Cancel Scan");
    // Commands are taken in the order they are sent: once this one is answered,
    // the click's cancel has reached the program, before the held page goes out.
    invoke_from_page(session, "get_app_info");
    photos->open();
    expect_text(session, "Quick Scan Engine");
    run.cancelled_results_text = page_text(session);
  });

  step("watch a deep scan held at Backup", [&] {
    toggle_dark_mode(session);
    click_button(session, "Start New Scan");
    const auto backup = hold_listing(*standin, "Backup");
    scan_everything(session, "Deep Scan");
    wait_for_listing_request(*standin, "Backup");
    expect_text(session, "Deep Scan in Progress");
    // The folders before Backup hold more than 50 files: a live "listing" payload.
    run.progress_shown = wait_for_text(session, "Found 50 files...");
    wait_until_still(session);
    take_screenshot(session, "scan-overlay-dark.png");
    backup->open();
    expect_text(session, "Deep Scan Engine");
    run.held_deep_results_text = page_text(session);
  });
}

const Observed& journey() {
  static const Observed recorded = [] {
    Observed run;
    run.failure = run_journey([&](const Driver& driver) {
      std::filesystem::create_directories(std::filesystem::path(std::getenv("HOME")) / "Desktop");
      const std::filesystem::path log = private_root() / "standin-requests.jsonl";
      {
        StandinProcess standin(sample_drive, settings_port, {"--log", log.string()});
        RecordingBrowser browser;
        ProgramRun program_run(driver);
        const Session& session = program_run.session;
        step("sign in", [&] { reach_home_signed_in(session, browser); });
        step("browse and preview", [&] { browse_and_preview(session, run); });
        step("scan, export and remove", [&] { scan_export_and_remove(session, run); });
        standin.stop();
      }
      for (const auto& request : request_log(log)) {
        const std::string target = decoded(request.at("target").as_string());
        if (request.at("method") == "GET" && contains(target, "/children") && !contains(target, "999"))
          run.picker_listings.push_back(target);
        if (request.at("method") == "DELETE") run.deleted_targets.push_back(target);
      }
      cancel_a_scan_in_progress(driver, run);
    });
    return run;
  }();
  return recorded;
}

// A report's groups, each as its sorted rows without the group id; empty when the
// ids do not run group-1, group-2, ... in the order of the rows.
std::set<std::vector<std::string>> report_groups(const std::string& report) {
  std::vector<std::vector<std::string>> groups;
  std::istringstream lines(report);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const std::string id = "\"group-" + std::to_string(groups.size()) + "\",";
    const std::string next_id = "\"group-" + std::to_string(groups.size() + 1) + "\",";
    if (line.starts_with(next_id)) groups.emplace_back();
    else if (groups.empty() || !line.starts_with(id)) return {};
    groups.back().push_back(line.substr(line.find(',') + 1));
  }
  std::set<std::vector<std::string>> sorted;
  for (auto& rows : groups) {
    std::sort(rows.begin(), rows.end());
    sorted.insert(rows);
  }
  return sorted;
}

std::size_t count_of(const std::vector<std::string>& targets, std::string_view part) {
  return std::count_if(targets.begin(), targets.end(), [&](const std::string& target) { return contains(target, part); });
}

TEST(ScanJourney, BrowsesTheDriveAndReadsEachFolderOnce) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.picker_shown);
  ASSERT_FALSE(run.documents_id.empty());
  EXPECT_EQ(count_of(run.picker_listings, "/items/" + run.documents_id + "/children"), 1u)
      << "the second visit comes from the cache";
  // The top level is read on each visit to the screen (the first, then two after "Start New Scan"),
  // and once by the test itself for the report's scan.
  EXPECT_EQ(count_of(run.picker_listings, "/root/children"), 4u);
}

TEST(ScanJourney, ADoubleClickOpensTheFolderUnderItsFirstClick) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.double_click_opened_photos);
}

TEST(ScanJourney, NamesStayReadableBesideThePreview) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_EQ(run.picker_layout_faults, std::vector<std::string>{});
}

TEST(ScanJourney, PreviewsATextAndAPictureFromTheirDownloadAddresses) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.text_previewed);
  EXPECT_TRUE(run.picture_previewed);
}

TEST(ScanJourney, QuickAndDeepScansShowTheirResults) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(contains(run.quick_results_text, "Name+Size Match")) << run.quick_results_text;
  EXPECT_TRUE(contains(run.deep_results_text, "SHA-256 Match")) << run.deep_results_text;
  EXPECT_FALSE(contains(run.deep_results_text, "No duplicates found")) << run.deep_results_text;
}

TEST(ScanJourney, ExportsTheReportToTheDesktop) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(contains(run.report_message, "Report saved successfully to Desktop: ")) << run.report_message;
  EXPECT_TRUE(contains(run.report_message, "Quenterby_Duplicate_Report_")) << run.report_message;
  // Walks list sub-folders side by side, so two scans of one drive may number and order
  // their groups differently: the report must hold the same groups, numbered in order.
  EXPECT_FALSE(report_groups(run.report_bytes).empty()) << run.report_bytes;
  EXPECT_EQ(report_groups(run.report_bytes), report_groups(run.expected_report)) << run.report_bytes;
  EXPECT_TRUE(run.report_bytes.ends_with("\n"));
  EXPECT_EQ(run.report_bytes.substr(0, run.report_bytes.find('\n')), run.expected_report.substr(0, run.expected_report.find('\n')));
}

TEST(ScanJourney, MovesTheSelectedCopiesToTheBinAndANewScanFindsNoneOfThem) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.removal_reported);
  ASSERT_FALSE(run.sent_to_bin.empty());
  EXPECT_EQ(run.deleted_targets.size(), run.sent_to_bin.size());
  for (const auto& id : run.sent_to_bin) {
    EXPECT_EQ(count_of(run.deleted_targets, id), 1u) << id;
  }
  EXPECT_TRUE(contains(run.rescan_text, "0 Found")) << run.rescan_text;
  EXPECT_TRUE(contains(run.rescan_text, "No duplicates found matching filter.")) << run.rescan_text;
}

TEST(ScanJourney, CancellingAScanInProgressShowsWhatWasFound) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.overlay_shown);
  EXPECT_TRUE(run.progress_shown);
  // The cancelled scan saw the files before the folder it was held at; the one after it saw all of them.
  EXPECT_EQ(figure_before(run.cancelled_results_text, "Files"), run.files_before_the_held_folder) << run.cancelled_results_text;
  EXPECT_NE(figure_before(run.quick_results_text, "Files"), std::nullopt) << run.quick_results_text;
  EXPECT_EQ(figure_before(run.held_deep_results_text, "Files"), figure_before(run.quick_results_text, "Files"))
      << run.held_deep_results_text;
}

}  // namespace
}  // namespace pairsweep::e2e
