#include "scan/file_item.hpp"

#include "common/json_write.hpp"

#include <cstring>
#include <new>
#include <limits>
#include <stdexcept>

namespace pairsweep {

using namespace std::literals;

FileItem::FileItem(const FileItemFields& fields) {
  // The path is written as three parts: parent path, "/", name.
  const std::array<std::string_view, 9> parts{
      fields.id,        fields.name, fields.parent_path, "/", fields.name, fields.last_modified, fields.mime_type,
      fields.download_url.value_or(""), fields.hash.value_or("")};
  constexpr std::array<std::size_t, 9> text_of_part{0, 1, 2, 2, 2, 3, 4, 5, 6};
  Record header{.size = fields.size,
                .has_download_url = fields.download_url.has_value(),
                .has_hash = fields.hash.has_value()};
  std::size_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    total += parts[i].size();
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("file item texts too long");
    header.ends[text_of_part[i]] = static_cast<std::uint32_t>(total);
  }
  void* memory = ::operator new(sizeof(Record) + total);
  record_.reset(new (memory) Record(header));
  char* out = reinterpret_cast<char*>(record_.get() + 1);
  for (const std::string_view part : parts) {
    if (!part.empty()) std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
}

void FileItem::Release::operator()(Record* record) const {
  record->~Record();
  ::operator delete(record);
}

namespace {

// The top-level hashes win over the file facet's, even when they hold neither hash.
template <class Text>
std::optional<std::string_view> reported_hash(const BasicGraphDriveItem<Text>& item) {
  const BasicGraphHashes<Text>* hashes = nullptr;
  if (item.hashes) hashes = &*item.hashes;
  else if (item.file && item.file->hashes) hashes = &*item.file->hashes;
  if (!hashes) return std::nullopt;
  if (hashes->sha1_hash) return *hashes->sha1_hash;
  if (hashes->quick_xor_hash) return *hashes->quick_xor_hash;
  return std::nullopt;
}

template <class Text>
FileItem file_item_of(const BasicGraphDriveItem<Text>& item) {
  const auto text_or_empty = [](const std::optional<Text>& text) -> std::string_view {
    return text ? std::string_view(*text) : std::string_view();
  };
  FileItemFields fields;
  fields.id = text_or_empty(item.id);
  fields.name = text_or_empty(item.name);
  fields.size = item.size.value_or(0);
  if (item.parent_reference) fields.parent_path = text_or_empty(item.parent_reference->path);
  fields.last_modified = text_or_empty(item.last_modified_date_time);
  fields.mime_type = item.file && item.file->mime_type ? std::string_view(*item.file->mime_type)
                                                       : std::string_view("application/octet-stream");
  if (item.download_url) fields.download_url = *item.download_url;
  fields.hash = reported_hash(item);
  return FileItem(fields);
}

}  // namespace

FileItem to_file_item(const GraphDriveItem& item) { return file_item_of(item); }

FileItem to_file_item(const GraphDriveItemView& item) { return file_item_of(item); }

void write_file_item(std::string& out, const FileItem& item) {
  out += R"({"id":)"sv;
  append_json_string(out, item.id());
  out += R"(,"name":)"sv;
  append_json_string(out, item.name());
  out += R"(,"size":)"sv;
  append_json_number(out, item.size());
  out += R"(,"path":)"sv;
  append_json_string(out, item.path());
  out += R"(,"last_modified":)"sv;
  append_json_string(out, item.last_modified());
  out += R"(,"mime_type":)"sv;
  append_json_string(out, item.mime_type());
  out += R"(,"download_url":)"sv;
  append_json_text_or_null(out, item.download_url());
  out += R"(,"hash":)"sv;
  append_json_text_or_null(out, item.hash());
  out += '}';
}

}  // namespace pairsweep
