#pragma once

// Owning copies of listing records read as views, so that the two readers'
// records can be compared.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/graph_records.hpp"

namespace pairsweep::testing {

inline std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

inline GraphHashes owned(const BasicGraphHashes<std::string_view>& hashes) {
  return {owned(hashes.sha1_hash), owned(hashes.quick_xor_hash)};
}

inline GraphFile owned(const BasicGraphFile<std::string_view>& file) {
  GraphFile copy{.mime_type = owned(file.mime_type)};
  if (file.hashes) copy.hashes = owned(*file.hashes);
  return copy;
}

inline GraphDriveItem owned(const GraphDriveItemView& item) {
  GraphDriveItem copy{.id = owned(item.id), .name = owned(item.name), .size = item.size, .folder = item.folder};
  if (item.file) copy.file = owned(*item.file);
  if (item.parent_reference) copy.parent_reference = GraphParentReference{owned(item.parent_reference->path)};
  copy.last_modified_date_time = owned(item.last_modified_date_time);
  copy.download_url = owned(item.download_url);
  if (item.hashes) copy.hashes = owned(*item.hashes);
  return copy;
}

inline GraphDriveItemCollection owned(const GraphDriveItemCollectionView& page) {
  GraphDriveItemCollection copy{.next_link = owned(page.next_link)};
  if (page.value) {
    copy.value.emplace();
    for (const GraphDriveItemView& item : *page.value) copy.value->push_back(owned(item));
  }
  return copy;
}

}  // namespace pairsweep::testing
