#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/graph_records.hpp"

namespace pairsweep {

// The values of one listed file; the texts are copied into the FileItem.
struct FileItemFields {
  std::string_view id;
  std::string_view name;
  std::uint64_t size = 0;
  std::string_view parent_path;  // the path is this, "/" and the name
  std::string_view last_modified;
  std::string_view mime_type;
  std::optional<std::string_view> download_url;
  std::optional<std::string_view> hash;
};

// One file found by a scan. A scan keeps a million of these and moves them
// from list to list, so a FileItem is one pointer: its size, flags and seven
// texts share one allocation. Read them through the accessors.
class FileItem {
 public:
  explicit FileItem(const FileItemFields& fields);

  std::string_view id() const { return text(0); }
  std::string_view name() const { return text(1); }
  std::uint64_t size() const { return record_->size; }
  std::string_view path() const { return text(2); }
  std::string_view last_modified() const { return text(3); }
  std::string_view mime_type() const { return text(4); }
  std::optional<std::string_view> download_url() const { return optional_text(5, record_->has_download_url); }
  std::optional<std::string_view> hash() const { return optional_text(6, record_->has_hash); }

 private:
  // Followed in memory by the texts, one after another.
  struct Record {
    std::uint64_t size = 0;
    std::array<std::uint32_t, 7> ends{};  // where each text ends
    bool has_download_url = false;
    bool has_hash = false;
  };
  struct Release {
    void operator()(Record* record) const;
  };

  std::string_view text(std::size_t index) const {
    const std::uint32_t begin = index == 0 ? 0 : record_->ends[index - 1];
    return {reinterpret_cast<const char*>(record_.get() + 1) + begin, record_->ends[index] - begin};
  }
  std::optional<std::string_view> optional_text(std::size_t index, bool present) const {
    if (!present) return std::nullopt;
    return text(index);
  }

  std::unique_ptr<Record, Release> record_;
};

// The file that a listed Graph item stands for (an item with a file facet).
FileItem to_file_item(const GraphDriveItem& item);
FileItem to_file_item(const GraphDriveItemView& item);

// Appends the item as a JSON object, keys in this order: id, name, size, path,
// last_modified, mime_type, download_url, hash.
void write_file_item(std::string& out, const FileItem& item);

}  // namespace pairsweep
