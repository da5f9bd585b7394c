#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/json.hpp>

#include "drive.hpp"

namespace pairsweep::sandbox {
namespace {

namespace json = boost::json;

[[noreturn]] void fail(std::uint32_t index, const std::string& what) {
  throw std::invalid_argument("fixture item " + std::to_string(index) + ": " + what);
}

const json::string* optional_string(const json::object& object, std::string_view key, std::uint32_t index) {
  const auto* value = object.if_contains(key);
  if (value == nullptr) return nullptr;
  if (!value->is_string()) fail(index, "\"" + std::string(key) + "\" must be a string");
  return &value->get_string();
}

std::uint8_t read_facets(const json::object& object, std::uint32_t index) {
  const auto* facets = object.if_contains("facets");
  if (facets == nullptr) return object.contains("children") ? item_folder : item_file;
  if (!facets->is_array()) fail(index, "\"facets\" must be an array");
  std::uint8_t flags = 0;
  for (const auto& facet : facets->get_array()) {
    if (facet == "folder") {
      flags |= item_folder;
    } else if (facet == "file") {
      flags |= item_file;
    } else {
      fail(index, "facets may only be \"folder\" and \"file\"");
    }
  }
  return flags;
}

struct Loader {
  Drive drive;
  std::vector<const json::object*> objects;  // parallel to drive.items
  std::vector<bool> explicit_size;

  void add(const json::value& value, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(drive.items.size());
    const auto* object = value.if_object();
    if (object == nullptr) fail(index, "must be an object");
    static constexpr std::string_view known[] = {"id",       "name",     "size",    "facets",   "children",
                                                  "sha1",     "quickXor", "mime",    "created",  "modified",
                                                  "content",  "repeat",   "attachment"};
    for (const auto& entry : *object) {
      const bool is_known = std::find(std::begin(known), std::end(known), entry.key()) != std::end(known);
      if (!is_known && !(index == 0 && entry.key() == "driveId")) {
        fail(index, "unknown key \"" + std::string(entry.key()) + "\"");
      }
    }
    Item item;
    item.parent = parent;
    item.key = static_cast<std::uint32_t>(drive.texts.size());
    item.flags = read_facets(*object, index);
    ItemText text;
    auto take = [&](std::string_view key, std::string& field, std::uint8_t flag) {
      if (const auto* string = optional_string(*object, key, index)) {
        field = *string;
        item.flags |= flag;
      }
    };
    take("name", text.name, item_named);
    take("sha1", text.sha1, item_sha1);
    take("quickXor", text.quick_xor, item_quick_xor);
    take("mime", text.mime, 0);
    take("created", text.created, 0);
    take("modified", text.modified, 0);
    take("id", text.id, 0);
    take("content", text.content, 0);
    take("repeat", text.repeat, 0);
    if (const auto* attachment = object->if_contains("attachment")) {
      if (!attachment->is_bool()) fail(index, "\"attachment\" must be true or false");
      text.attachment = attachment->get_bool();
    }
    if (!text.content.empty() && !text.repeat.empty()) fail(index, "\"content\" and \"repeat\" exclude each other");
    if (!text.repeat.empty() && !object->contains("size")) fail(index, "\"repeat\" needs a \"size\"");
    if (index == 0 && text.id.empty()) text.id = "root";
    if (!text.id.empty() && !drive.explicit_ids.emplace(text.id, index).second && index != 0) {
      fail(index, "id \"" + text.id + "\" is used twice");
    }
    if (const auto* size = object->if_contains("size")) {
      const auto* number = size->if_uint64();
      const auto* signed_number = size->if_int64();
      if (number == nullptr && (signed_number == nullptr || *signed_number < 0)) {
        fail(index, "\"size\" must be a non-negative integer");
      }
      item.size = number != nullptr ? *number : static_cast<std::uint64_t>(*signed_number);
      if (!text.content.empty() && item.size != text.content.size()) fail(index, "\"size\" must match \"content\"");
    } else {
      item.size = text.content.size();
    }
    explicit_size.push_back(object->contains("size"));
    drive.items.push_back(item);
    drive.texts.push_back(std::move(text));
    objects.push_back(object);
  }

  // Appending each folder's children while walking items in order lays the
  // tree out breadth-first, children contiguous.
  void lay_out() {
    for (std::uint32_t index = 0; index < drive.items.size(); ++index) {
      const auto* children = objects[index]->if_contains("children");
      if (children == nullptr) continue;
      if (!children->is_array()) fail(index, "\"children\" must be an array");
      drive.items[index].first_child = static_cast<std::uint32_t>(drive.items.size());
      drive.items[index].child_count = static_cast<std::uint32_t>(children->get_array().size());
      for (const auto& child : children->get_array()) add(child, index);
    }
    for (auto index = static_cast<std::uint32_t>(drive.items.size()); index-- > 1;) {
      const auto parent = drive.items[index].parent;
      if (!explicit_size[parent]) drive.items[parent].size += drive.items[index].size;
    }
  }
};

}  // namespace

Drive load_fixture(std::string_view json_text) {
  json::parse_options options;
  options.max_depth = 4096;
  boost::system::error_code error;
  const auto value = json::parse(json_text, error, {}, options);
  if (error) throw std::invalid_argument("fixture is not JSON: " + error.message());
  Loader loader;
  loader.drive.drive_id = "5d1c0ffee0ddba11";
  loader.drive.explicit_ids.emplace("root", 0);
  loader.add(value, no_item);
  if (const auto* drive_id = optional_string(*loader.objects[0], "driveId", 0)) {
    loader.drive.drive_id = *drive_id;
  }
  loader.lay_out();
  return std::move(loader.drive);
}

Drive load_fixture_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::invalid_argument("cannot open fixture " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return load_fixture(text.str());
}

}  // namespace pairsweep::sandbox
