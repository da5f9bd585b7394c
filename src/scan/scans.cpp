#include "scan/scans.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/json_write.hpp"
#include "net/http_client.hpp"
#include "scan/listing_walk.hpp"
#include "scan/scan_progress.hpp"

namespace pairsweep {

using namespace std::literals;

namespace asio = boost::asio;

namespace {

enum class ScanMode { quick, deep };

struct ModeTexts {
  std::string_view comparing_suffix;
  std::string_view complete_message;
  std::string_view match_type;
  std::string_view scan_mode;
};

ModeTexts texts_of(ScanMode mode) {
  if (mode == ScanMode::quick)
    return {" files by name and size...", "Quick scan complete!", "name_size", "quick"};
  return {" files by unique metadata fingerprint...", "Instant deep scan complete!", "hash", "deep"};
}

// Writes the file's grouping key into `key`; false when the file takes no part
// in this mode. The key is built in place, so grouping allocates nothing per file.
bool key_of(const FileItem& file, ScanMode mode, std::string& key) {
  key.clear();
  char digits[20];
  const auto size_end = std::to_chars(std::begin(digits), std::end(digits), file.size()).ptr;
  const std::string_view size(digits, static_cast<std::size_t>(size_end - digits));
  if (mode == ScanMode::quick) {
    const std::string_view name = file.name();
    key.resize(name.size());
    bool ascii = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!ascii) key = lower_case_name(name);
    key += '_';
    key += size;
    return true;
  }
  const auto hash = file.hash();
  if (!hash) return false;
  key += size;
  key += '_';
  key += *hash;
  return true;
}

// An open-addressing table from a key's hash to the first element that had the
// key; keys are compared only when their hashes agree. It allocates once. With
// the hashes known beforehand, the slot of an element a few places ahead is
// fetched from memory while this one is placed.
class FirstWithKey {
 public:
  explicit FirstWithKey(std::size_t elements) : slots_(std::bit_ceil(std::max<std::size_t>(2 * elements, 16))) {}

  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // The first element whose key equals `element`'s, `element` itself when none
  // came before. `equal_keys(other)` tells whether `other` has the same key.
  template <class EqualKeys>
  std::uint32_t first(std::size_t hash, std::uint32_t element, const EqualKeys& equal_keys) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.element == empty) {
        slot = {tag, element};
        return element;
      }
      if (slot.tag == tag && equal_keys(slot.element)) return slot.element;
    }
  }

 private:
  static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t element = empty;
  };
  std::vector<Slot> slots_;
};

// How many elements ahead a table slot is fetched.
constexpr std::size_t fetch_ahead = 8;

// A listing can name one file twice (a page listed again while the drive
// changes, or an id chosen in two ways): each file stays once, at its first
// place, so it never forms a group with itself.
void drop_repeated_files(std::vector<FileItem>& files) {
  std::vector<std::size_t> hashes(files.size());
  for (std::size_t index = 0; index < files.size(); ++index)
    hashes[index] = std::hash<std::string_view>{}(files[index].id());
  FirstWithKey first_with_id(files.size());
  std::size_t kept = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (index + fetch_ahead < files.size()) first_with_id.prefetch(hashes[index + fetch_ahead]);
    const std::string_view id = files[index].id();
    // Kept files sit at the front; this one would be kept at `candidate`.
    const auto candidate = static_cast<std::uint32_t>(kept);
    const std::uint32_t first =
        first_with_id.first(hashes[index], candidate, [&](std::uint32_t other) { return files[other].id() == id; });
    if (first != candidate) continue;
    if (kept != index) files[kept] = std::move(files[index]);
    ++kept;
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
}

// The files that failed walks listed and no other walk holds, each counted
// once: a folder dropped and then walked again was still scanned once.
std::uint32_t count_only_dropped(const std::vector<FileItem>& dropped, const std::vector<FileItem>& kept) {
  if (dropped.empty()) return 0;
  std::unordered_set<std::string_view> ids;
  for (const FileItem& file : dropped) ids.insert(file.id());
  for (const FileItem& file : kept) ids.erase(file.id());
  return static_cast<std::uint32_t>(ids.size());
}

ScanResult group_duplicates(std::vector<FileItem> files, std::uint32_t files_scanned, ScanMode mode,
                            const CancelFlag& cancel_flag) {
  constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  const ModeTexts texts = texts_of(mode);
  std::string key;
  std::string other_key;
  std::vector<std::size_t> hashes(files.size());
  std::vector<bool> keyed(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    keyed[index] = key_of(files[index], mode, key);
    if (keyed[index]) hashes[index] = std::hash<std::string_view>{}(key);
  }
  // The files of each key are chained from its first file, in listing order.
  FirstWithKey first_with_key(files.size());
  std::vector<std::uint32_t> firsts;  // the first file of each key, in the order the keys came
  std::vector<std::uint32_t> next(files.size(), none);
  std::vector<std::uint32_t> last(files.size(), none);
  std::vector<std::uint32_t> count(files.size(), 0);
  for (std::uint32_t index = 0; index < files.size(); ++index) {
    if (cancel_flag.load()) break;
    if (index + fetch_ahead < files.size()) first_with_key.prefetch(hashes[index + fetch_ahead]);
    if (!keyed[index]) continue;
    const auto same_key = [&](std::uint32_t other) {
      key_of(files[index], mode, key);
      key_of(files[other], mode, other_key);
      return other_key == key;
    };
    const std::uint32_t first = first_with_key.first(hashes[index], index, same_key);
    if (first == index) firsts.push_back(index);
    else next[last[first]] = index;
    last[first] = index;
    ++count[first];
  }

  ScanResult result;
  result.total_files_scanned = files_scanned;
  result.scan_mode = texts.scan_mode;
  std::uint32_t ordinal = 0;
  for (const std::uint32_t first : firsts) {
    if (count[first] < 2) continue;
    DuplicateGroup group;
    group.group_id = "group-" + std::to_string(++ordinal);
    group.match_type = texts.match_type;
    group.files.reserve(count[first]);
    for (std::uint32_t member = first; member != none; member = next[member])
      group.files.push_back(std::move(files[member]));
    const std::uint32_t extra_copies = count[first] - 1;
    result.total_duplicates += extra_copies;
    result.wasted_space += std::uint64_t{extra_copies} * group.files.front().size();
    result.duplicate_groups.push_back(std::move(group));
  }
  return result;
}

// One run of either scan. It runs on an event loop of its own (see
// scan_on_own_loop), so its walks interleave there and never run in parallel.
asio::awaitable<Result<ScanResult>> run_scan(ScanMode mode, const ServiceSettings& settings, const EventSink& app,
                                             ScanState& state, HttpClient& client, std::string token,
                                             std::vector<std::string> folder_ids) {
  std::vector<FileItem> files;
  std::atomic<std::uint32_t> files_found{0};
  std::unordered_set<std::string> walked_folders;
  std::vector<FileItem> dropped_files;
  CancelFlag& cancel_flag = *state.cancel_flag;

  cancel_flag.store(false);
  emit_scan_progress(app, {0, 0, "listing", "Listing files from OneDrive..."});

  const ListingRun run{client, settings.graph_base_url, token, app, cancel_flag, files_found, walked_folders,
                       dropped_files};
  for (std::string& folder_id : folder_ids) {
    if (cancel_flag.load()) break;
    auto walking = list_files_recursive(run, std::move(folder_id));
    Result<std::vector<FileItem>> walked = co_await std::move(walking);
    if (!walked) co_return std::move(walked).error();
    auto found = std::move(walked).value();
    if (files.empty()) files = std::move(found);
    else files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }

  drop_repeated_files(files);
  const std::uint32_t total = static_cast<std::uint32_t>(files.size()) + count_only_dropped(dropped_files, files);
  if (cancel_flag.load()) cancel_flag.store(false);
  const ModeTexts texts = texts_of(mode);
  emit_scan_progress(app, {0, total, "comparing",
                           "Comparing " + std::to_string(total) + std::string(texts.comparing_suffix)});
  ScanResult result = group_duplicates(std::move(files), total, mode, cancel_flag);
  emit_scan_progress(app, {total, total, "complete", std::string(texts.complete_message)});
  co_return result;
}

// The walks and the client's connections of one run share one event loop,
// which the run's task drives on the runtime thread it happens to be on: an
// answer goes from the socket to the walk that asked for it without passing
// to another thread. Every `loop_slice` the task steps off its thread for a
// moment, so a runtime that is stopping does not wait for the scan to end.
constexpr std::chrono::milliseconds loop_slice{50};

asio::awaitable<Result<ScanResult>> scan_on_own_loop(ScanMode mode, const ServiceSettings& settings,
                                                     const EventSink& app, ScanState& state, std::string token,
                                                     std::vector<std::string> folder_ids) {
  const asio::any_io_executor runtime = co_await asio::this_coro::executor;
  asio::io_context loop(1);
  std::optional<Result<ScanResult>> outcome;
  std::exception_ptr failure;
  {
    HttpClient client(loop.get_executor());
    auto scanning = run_scan(mode, settings, app, state, client, std::move(token), std::move(folder_ids));
    asio::co_spawn(loop, std::move(scanning), [&](std::exception_ptr thrown, Result<ScanResult> result) {
      if (thrown) failure = thrown;
      else outcome.emplace(std::move(result));
      loop.stop();  // the answer need not wait for the slice to end
    });
    for (;;) {
      loop.run_for(loop_slice);
      if (outcome || failure) break;
      auto yielding = asio::post(runtime, asio::use_awaitable);
      co_await std::move(yielding);
    }
  }
  // The client's last waits end once it is gone.
  loop.restart();
  loop.run();
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*outcome);
}

}  // namespace

std::string lower_case_name(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lowered(name);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  return lowered;
}

void write_duplicate_group(std::string& out, const DuplicateGroup& group) {
  out += R"({"group_id":)"sv;
  append_json_string(out, group.group_id);
  out += R"(,"files":[)"sv;
  for (std::size_t index = 0; index < group.files.size(); ++index) {
    if (index > 0) out += ',';
    write_file_item(out, group.files[index]);
  }
  out += R"(],"match_type":)"sv;
  append_json_string(out, group.match_type);
  out += '}';
}

std::string write_scan_result(const ScanResult& result) {
  // Room for the texts and each file's keys, so the answer is written without moving.
  constexpr std::size_t keys_of_a_file = 128;
  std::size_t estimate = 256;
  for (const DuplicateGroup& group : result.duplicate_groups) {
    estimate += 64;
    for (const FileItem& file : group.files)
      estimate += keys_of_a_file + file.id().size() + file.name().size() + file.path().size() +
                  file.last_modified().size() + file.mime_type().size() + file.download_url().value_or("").size() +
                  file.hash().value_or("").size();
  }
  std::string out;
  out.reserve(estimate);
  out += R"({"total_files_scanned":)"sv;
  append_json_number(out, result.total_files_scanned);
  out += R"(,"duplicate_groups":[)"sv;
  for (std::size_t index = 0; index < result.duplicate_groups.size(); ++index) {
    if (index > 0) out += ',';
    write_duplicate_group(out, result.duplicate_groups[index]);
  }
  out += R"(],"total_duplicates":)"sv;
  append_json_number(out, result.total_duplicates);
  out += R"(,"wasted_space":)"sv;
  append_json_number(out, result.wasted_space);
  out += R"(,"scan_mode":)"sv;
  append_json_string(out, result.scan_mode);
  out += '}';
  return out;
}

asio::awaitable<Result<ScanResult>> quick_scan(const ServiceSettings& settings, const EventSink& app, ScanState& state,
                                               std::string token, std::vector<std::string> folder_ids) {
  return scan_on_own_loop(ScanMode::quick, settings, app, state, std::move(token), std::move(folder_ids));
}

asio::awaitable<Result<ScanResult>> deep_scan(const ServiceSettings& settings, const EventSink& app, ScanState& state,
                                              std::string token, std::vector<std::string> folder_ids) {
  return scan_on_own_loop(ScanMode::deep, settings, app, state, std::move(token), std::move(folder_ids));
}

void cancel_scan(ScanState& state) { state.cancel_flag->store(true); }

}  // namespace pairsweep
