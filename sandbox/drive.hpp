#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pairsweep::sandbox {

inline constexpr std::uint32_t no_item = std::numeric_limits<std::uint32_t>::max();

enum ItemFlag : std::uint8_t {
  item_folder = 1,
  item_file = 2,
  item_named = 4,
  item_sha1 = 8,
  item_quick_xor = 16,
  // Text comes from the seed and Item::key instead of Drive::texts, so a
  // generated drive of a million files stores no strings per item.
  item_generated = 32,
};

// The kinds of file a generated drive holds: each results tab sees some.
struct FileKind {
  std::string_view stem, extension, mime;
};

inline constexpr std::array<FileKind, 10> file_kinds{{
    {"IMG", ".jpg", "image/jpeg"},
    {"Screenshot", ".png", "image/png"},
    {"invoice", ".pdf", "application/pdf"},
    {"report", ".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"budget", ".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"notes", ".txt", "text/plain"},
    {"track", ".mp3", "audio/mpeg"},
    {"VID", ".mp4", "video/mp4"},
    {"backup", ".zip", "application/zip"},
    {"export", ".json", "application/json"},
}};

// One drive item, kept small: a generated drive holds a million of them.
struct Item {
  std::uint64_t size = 0;
  std::uint32_t parent = no_item;
  std::uint32_t first_child = 0;  // children sit at [first_child, first_child + child_count)
  std::uint32_t child_count = 0;
  std::uint32_t key = 0;  // generated: content number, shared by copies; else index into texts
  std::uint8_t flags = 0;
};

// Text of a fixture item. An empty id or date means "derive it".
struct ItemText {
  std::string id, name, mime, sha1, quick_xor, created, modified;
  std::string content;  // the file's bytes when the fixture gives them; empty: derived from the hash
  std::string repeat;   // when set, the file's bytes are this text repeated to the item's size
  bool attachment = false;  // its download answers as an attachment (Content-Disposition)
};

struct Drive {
  std::string drive_id;  // lower-case hex, as in parentReference.driveId
  std::uint64_t seed = 0;
  // Breadth-first, so each folder's children are contiguous; items[0] is the root.
  std::vector<Item> items;
  std::vector<ItemText> texts;
  std::unordered_map<std::string, std::uint32_t> explicit_ids;  // "root" always maps to 0
};

// Every text field of one item. Reused across calls so listing a page allocates
// nothing per item.
struct ItemView {
  std::string id, name, mime, sha1, quick_xor, created, modified;
  std::uint64_t size = 0;
  std::uint32_t child_count = 0;
  std::uint8_t flags = 0;
};

struct GeneratorParams {
  std::uint64_t seed = 1;
  std::uint32_t files = 1000;
  std::uint32_t folders = 50;
  std::uint32_t depth = 4;  // deepest folder level; top-level folders are level 1
  double dup = 0.2;         // share of files that copy another file into another folder
};

// Throw std::invalid_argument naming what is wrong.
Drive load_fixture(std::string_view json_text);
Drive load_fixture_file(const std::string& path);
Drive generate_drive(const GeneratorParams& params);
// "seed=1,files=1000,folders=50,depth=4,dup=0.2"; keys left out keep their defaults.
GeneratorParams parse_generator_params(std::string_view text);

// no_item when no item has this id.
std::uint32_t find_item(const Drive& drive, std::string_view id);
void describe(const Drive& drive, std::uint32_t index, ItemView& out);
std::string item_id(const Drive& drive, std::uint32_t index);
// parentReference.path of the folder's children: "/drive/root:" or "/drive/root:/Docs/Sub".
std::string children_path(const Drive& drive, std::uint32_t folder);

}  // namespace pairsweep::sandbox
