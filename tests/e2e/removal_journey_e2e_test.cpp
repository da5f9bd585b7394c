// Removals that must never lose a file or misreport one, in the real program: a
// folder ticked at the top, opened with a double-click and one of its
// sub-folders ticked too, a quick scan and "Move to Bin" sends only true copies
// to the recycle bin; and a drive that refuses every removal is reported as
// such, with the files still in the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <boost/json/serialize.hpp>

#include "e2e/journey.hpp"
#include "e2e/webdriver.hpp"

namespace pairsweep::e2e {
namespace {

namespace json = boost::json;
using test::wait_until;

struct Observed {
  std::string failure;  // of the step that ended the nested pick early

  bool double_click_opened = false;  // the ticked folder, which stayed ticked
  std::map<std::string, std::string> digests;  // every file below the ticked folder: id to content digest
  std::string results_text;
  bool removal_reported = false;
  std::vector<std::string> binned;  // ids the stand-in moved to its recycle bin

  std::string refusal_failure;  // of the step that ended the refused removal early
  std::vector<std::string> refused;  // ids sent to a stand-in that refuses every removal
  std::optional<long> found_before_refusal;
  std::string refusal_text;
  std::vector<std::string> refused_still_shown;
  std::vector<std::string> refused_ticked_again;
};

// Polls for up to test::patience until an aside element exists, and returns false if none ever
// shows rather than throwing.
bool preview_shown(const Session& session) {
  return wait_until([&] { return execute(session, "return !!document.querySelector('aside')").as_bool(); }, test::patience);
}

// Each file below the folder, read as the page reads it: its content's SHA-256.
std::map<std::string, std::string> content_digests(const Session& session, const std::string& folder_id) {
  // The script walks the folder depth-first through the page's own list_folders call, fetches each
  // file's download_url and hashes its bytes; an error comes back as a plain string instead of an
  // object.
  const json::value answer = execute_async(session, R"(
      const [folderId, done] = [arguments[0], arguments[arguments.length - 1]];
      const hex = (bytes) => [...new Uint8Array(bytes)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
      const digests = {};
      const walk = async (id) => {
        for (const item of await window.__PAIRSWEEP__.invoke('list_folders', { token: 'standin-token', folderId: id })) {
          if (item.is_folder) await walk(item.id);
          else digests[item.id] = hex(await crypto.subtle.digest('SHA-256', await (await fetch(item.download_url)).arrayBuffer()));
        }
      };
      walk(folderId).then(() => done(digests), (error) => done(String(error)));)",
                                           {json::string(folder_id)});
  // A string answer (the walk's error) or any other non-object ends the step here.
  if (!answer.is_object()) throw std::runtime_error("cannot read the files below the folder: " + json::serialize(answer));
  std::map<std::string, std::string> digests;
  for (const auto& [id, digest] : answer.as_object()) digests.emplace(id, digest.as_string());
  return digests;
}

// Ids of file rows whose checkbox is checked, in page order.
std::vector<std::string> ticked_files(const Session& session) {
  const json::value ids = execute(session, R"(
      return [...document.querySelectorAll('[data-file-id] input:checked')].map((box) => box.closest('[data-file-id]').dataset.fileId);)");
  std::vector<std::string> ticked;
  for (const auto& id : ids.as_array()) ticked.emplace_back(id.as_string());
  return ticked;
}

void pick_nested_folders_and_remove(const Session& session, Observed& run) {
  click_button(session, "Folders");
  wait_for_picker(session);
  // The id is read from the tile before any click, so the digest walk later starts at the very
  // folder that was ticked.
  const std::string photos_id(
      execute(session, "return arguments[0].dataset.itemId", {json::object{{element_key, find_item(session, "Photos")}}}).as_string());
  // A single click ticks Photos and opens its preview, which must show before the double-click.
  click_item(session, "Photos");
  if (!preview_shown(session)) throw std::runtime_error("the preview did not open");
  open_folder(session, "Photos");
  // True only when Holiday Italy, inside Photos, shows and the page still counts one ticked item
  // there.
  run.double_click_opened = wait_for_text(session, "Holiday Italy", test::patience) && page_has_text(session, "1 of 4 selected");
  // Ticking a folder inside the ticked Photos makes two picks that overlap, so the scan could see
  // Holiday Italy's files twice.
  click_item(session, "Holiday Italy");
  expect_text(session, "2 Items ready for analysis");
  // Read after picking and before the scan, so the digests describe every file as it was before
  // any removal.
  run.digests = content_digests(session, photos_id);

  start_scan(session, "Quick Scan");
  expect_text(session, "Quick Scan Engine");
  run.results_text = page_text(session);
  click_button(session, "Move to Bin");
  // False when the message never shows within the patience; the journey goes on either way.
  run.removal_reported = wait_for_text(session, "Success: Selected duplicates removed.", test::patience);
}

void remove_against_a_refusing_drive(const Driver& driver, Observed& run) {
  StandinProcess refusing(sample_drive, settings_port, {"--refuse-removals", "403"});
  ProgramRun program_run(driver);
  const Session& session = program_run.session;
  wait_for_main_page(session);
  click_button(session, "Folders");
  scan_everything(session, "Quick Scan");
  expect_text(session, "Quick Scan Engine");
  // Kept so the test can check that a refused removal leaves the Found figure unchanged.
  run.found_before_refusal = figure_before(page_text(session), "Found");
  // The pre-selected copies, which are exactly what Move to Bin sends.
  run.refused = ticked_files(session);
  click_button(session, "Move to Bin");
  // Any status element counts here, success or error; its text is judged by the test.
  if (!wait_until([&] { return execute(session, "return !!document.querySelector('[role=status]')").as_bool(); }, test::patience))
    throw std::runtime_error("the removal's outcome did not show");
  wait_until_still(session);
  run.refusal_text = page_text(session);
  screenshots_of(session, "results-removal-refused");
  for (const std::string& id : ticked_files(session)) run.refused_ticked_again.push_back(id);
  // A refused id counts as still shown when a row with its data-file-id is still on the page.
  for (const std::string& id : run.refused) {
    if (execute(session, "return !!document.querySelector(`[data-file-id=\"${arguments[0]}\"]`)", {json::string(id)}).as_bool())
      run.refused_still_shown.push_back(id);
  }
}

const Observed& journey() {
  // The whole journey runs once, on the first call, and every test reads the same record.
  static const Observed recorded = [] {
    Observed run;
    run.failure = run_journey([&](const Driver& driver) {
      const std::filesystem::path log = private_root() / "standin-requests.jsonl";
      {
        StandinProcess standin(sample_drive, settings_port, {"--log", log.string()});
        RecordingBrowser browser;
        ProgramRun program_run(driver);
        const Session& session = program_run.session;
        step("sign in", [&] { reach_home_signed_in(session, browser); });
        step("pick nested folders and remove", [&] { pick_nested_folders_and_remove(session, run); });
        standin.stop();
      }
      // Only DELETE requests answered 204 count as binned; the id is the decoded target's last
      // segment, so ".../items/abc" gives "abc".
      for (const auto& request : request_log(log)) {
        const std::string target = decoded(request.at("target").as_string());
        if (request.at("method") == "DELETE" && request.at("status") == 204)
          run.binned.push_back(target.substr(target.rfind('/') + 1));
      }
      // Caught here so a failure ends only the refusal part, is kept in refusal_failure, and
      // leaves failure and the earlier tests' results as they were.
      try {
        step("remove against a refusing drive", [&] { remove_against_a_refusing_drive(driver, run); });
      } catch (const std::exception& error) {
        run.refusal_failure = error.what();
      }
    });
    return run;
  }();
  return recorded;
}

TEST(RemovalJourney, ADoubleClickOpensTheTickedFolderAndLeavesItTicked) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.double_click_opened);
}

TEST(RemovalJourney, AFolderPickedInsideAnotherIsAnalyzedOnce) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  ASSERT_FALSE(run.digests.empty());
  // Each file below Photos must count once although Holiday Italy was picked too: if Photos holds
  // 5 files in all, the results must say 5 Files, not more.
  EXPECT_EQ(figure_before(run.results_text, "Files"), static_cast<long>(run.digests.size())) << run.results_text;
}

TEST(RemovalJourney, TheRecycleBinHoldsOnlyTrueCopies) {
  const Observed& run = journey();
  ASSERT_EQ(run.failure, "");
  EXPECT_TRUE(run.removal_reported);
  ASSERT_FALSE(run.binned.empty());
  for (const std::string& id : run.binned) {
    ASSERT_TRUE(run.digests.contains(id)) << id << " is not below the ticked folder";
    // A binned file is a true copy when another file with the same digest stayed out of the bin:
    // of two files sharing a digest, binning one passes, binning both fails.
    const bool copy_kept = std::any_of(run.digests.begin(), run.digests.end(), [&](const auto& file) {
      return file.second == run.digests.at(id) && std::find(run.binned.begin(), run.binned.end(), file.first) == run.binned.end();
    });
    EXPECT_TRUE(copy_kept) << id << " went to the bin, and no copy of it stayed";
  }
}

TEST(RemovalJourney, ARefusedRemovalIsReportedAndItsFilesStay) {
  const Observed& run = journey();
  ASSERT_EQ(run.refusal_failure, "");
  ASSERT_FALSE(run.refused.empty());
  const std::size_t sent = run.refused.size();
  // Every sent file is refused, so with 3 sent the page must read "Error: 3 of 3 files could not
  // be removed".
  EXPECT_TRUE(contains(run.refusal_text, "Error: " + std::to_string(sent) + " of " + std::to_string(sent) + " files could not be removed"))
      << run.refusal_text;
  ASSERT_NE(run.found_before_refusal, std::nullopt);
  EXPECT_EQ(figure_before(run.refusal_text, "Found"), run.found_before_refusal);
  // Same ids in the same order: every refused row stays on the page and stays ticked.
  EXPECT_EQ(run.refused_still_shown, run.refused);
  EXPECT_EQ(run.refused_ticked_again, run.refused);
}

}  // namespace
}  // namespace pairsweep::e2e
