#include <charconv>
#include <cmath>
#include <stdexcept>

#include "drive.hpp"
#include "mix.hpp"

namespace pairsweep::sandbox {
namespace {

enum Salt : std::uint64_t { salt_drive_id = 100, salt_spread, salt_size };

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t below(std::uint64_t bound) {
    state_ += 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(splitmix64(state_) % bound);
  }

 private:
  std::uint64_t state_;
};

// Spread over 16 B .. 256 MiB, most files small as on real drives.
std::uint64_t file_size(std::uint64_t seed, std::uint32_t content) {
  const auto r = mix(seed, content, salt_size);
  const auto bits = 4 + r % 25;
  return ((r >> 8) & ((1ULL << bits) - 1)) + 1;
}

template <class Number>
Number parse_number(std::string_view key, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument("generator: bad value for " + std::string(key) + ": \"" + std::string(text) + "\"");
  }
  return value;
}

// Parent of every node: 0 is the root, 1..folders the folders, then the files.
struct Shape {
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> content;  // per file node, minus the offset of the first file
};

Shape draw_shape(const GeneratorParams& params, std::uint32_t copies) {
  const auto folders = params.folders;
  Random random(params.seed);
  Shape shape;
  shape.parent.resize(1 + std::size_t{folders} + params.files);
  std::vector<std::uint32_t> level(1 + std::size_t{folders}, 0);
  std::vector<std::uint32_t> open_folders{0};  // may still take sub-folders
  for (std::uint32_t folder = 1; folder <= folders; ++folder) {
    const auto parent = open_folders[random.below(open_folders.size())];
    shape.parent[folder] = parent;
    level[folder] = level[parent] + 1;
    if (level[folder] < params.depth) open_folders.push_back(folder);
  }
  const auto originals = params.files - copies;
  const auto first_file = folders + 1;
  shape.content.resize(params.files);
  for (std::uint32_t file = 0; file < originals; ++file) {
    shape.parent[first_file + file] = random.below(folders + 1ULL);
    shape.content[file] = file;
  }
  // The n-th copy of an original goes n steps further round the folders from
  // a per-original start, so copies never share a folder with each other or the original.
  std::vector<std::uint32_t> copies_made(originals, 0);
  for (std::uint32_t copy = 0; copy < copies; ++copy) {
    auto original = random.below(originals);
    while (copies_made[original] >= folders) original = (original + 1) % originals;
    const auto step = (mix(params.seed, original, salt_spread) + copies_made[original]++) % folders;
    const auto home = shape.parent[first_file + original];
    shape.parent[first_file + originals + copy] = static_cast<std::uint32_t>((home + 1 + step) % (folders + 1ULL));
    shape.content[originals + copy] = original;
  }
  return shape;
}

}  // namespace

GeneratorParams parse_generator_params(std::string_view text) {
  GeneratorParams params;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto pair = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto equals = pair.find('=');
    const auto key = pair.substr(0, equals);
    const auto value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    if (key == "seed") {
      params.seed = parse_number<std::uint64_t>(key, value);
    } else if (key == "files") {
      params.files = parse_number<std::uint32_t>(key, value);
    } else if (key == "folders") {
      params.folders = parse_number<std::uint32_t>(key, value);
    } else if (key == "depth") {
      params.depth = parse_number<std::uint32_t>(key, value);
    } else if (key == "dup") {
      params.dup = parse_number<double>(key, value);
    } else {
      throw std::invalid_argument("generator: unknown key \"" + std::string(key) + "\"");
    }
  }
  return params;
}

Drive generate_drive(const GeneratorParams& params) {
  if (!(params.dup >= 0 && params.dup < 1)) throw std::invalid_argument("generator: dup must be in [0, 1)");
  if (params.folders > 0 && params.depth == 0) throw std::invalid_argument("generator: folders need depth >= 1");
  if (std::uint64_t{params.files} + params.folders >= no_item) throw std::invalid_argument("generator: too many items");
  const auto copies = static_cast<std::uint32_t>(std::llround(params.dup * params.files));
  const auto originals = params.files - copies;
  if (copies > 0 && std::uint64_t{originals} * params.folders < copies) {
    throw std::invalid_argument("generator: too few folders to place that many copies apart");
  }
  const auto shape = draw_shape(params, copies);
  const auto folders = params.folders;
  const auto nodes = static_cast<std::uint32_t>(shape.parent.size());

  // Children of each folder, grouped by counting sort.
  std::vector<std::uint32_t> start(folders + 2ULL, 0);
  for (std::uint32_t node = 1; node < nodes; ++node) ++start[shape.parent[node] + 1ULL];
  for (std::size_t folder = 1; folder < start.size(); ++folder) start[folder] += start[folder - 1];
  std::vector<std::uint32_t> children(nodes - 1ULL);
  {
    auto cursor = start;
    for (std::uint32_t node = 1; node < nodes; ++node) children[cursor[shape.parent[node]]++] = node;
  }

  Drive drive;
  drive.seed = params.seed;
  {
    static constexpr char hex[] = "0123456789abcdef";
    const auto bits = mix(params.seed, 0, salt_drive_id);
    for (int shift = 60; shift >= 0; shift -= 4) drive.drive_id += hex[(bits >> shift) & 15];
  }
  ItemText root_text;
  root_text.id = "root";
  root_text.name = "root";
  drive.texts.push_back(std::move(root_text));
  drive.explicit_ids.emplace("root", 0);
  drive.items.resize(nodes);
  drive.items[0].flags = item_folder | item_named;

  // Breadth-first placement: a folder's children take the next free slots.
  std::vector<std::uint32_t> slot_of_folder(folders + 1ULL, 0);
  std::vector<std::uint32_t> queue{0};
  queue.reserve(folders + 1ULL);
  std::uint32_t next = 1;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const auto folder = queue[at];
    Item& parent = drive.items[slot_of_folder[folder]];
    parent.first_child = next;
    parent.child_count = start[folder + 1ULL] - start[folder];
    for (auto i = start[folder]; i < start[folder + 1ULL]; ++i, ++next) {
      const auto node = children[i];
      Item& item = drive.items[next];
      item.parent = slot_of_folder[folder];
      if (node <= folders) {
        item.flags = item_folder | item_named | item_generated;
        item.key = node;
        slot_of_folder[node] = next;
        queue.push_back(node);
      } else {
        item.flags = item_file | item_named | item_sha1 | item_quick_xor | item_generated;
        item.key = shape.content[node - folders - 1];
        item.size = file_size(params.seed, item.key);
      }
    }
  }
  for (auto index = nodes; index-- > 1;) drive.items[drive.items[index].parent].size += drive.items[index].size;
  return drive;
}

}  // namespace pairsweep::sandbox
