#include "common/strict_json.hpp"
#include "services/graph_records.hpp"

namespace pairsweep {
namespace {

namespace sj = strict_json;

// Nested records come first: a schema refers to the schemas of its members.

constexpr sj::FieldSchema hashes_fields[] = {
    sj::field<&GraphHashes::sha1_hash>("sha1Hash"),
    sj::field<&GraphHashes::quick_xor_hash>("quickXorHash"),
};
constexpr auto hashes_schema = sj::record_schema<GraphHashes>("GraphHashes", hashes_fields);

constexpr sj::FieldSchema folder_fields[] = {
    sj::field<&GraphFolder::child_count>("childCount"),
};
constexpr auto folder_schema = sj::record_schema<GraphFolder>("GraphFolder", folder_fields);

constexpr sj::FieldSchema file_fields[] = {
    sj::field<&GraphFile::mime_type>("mimeType"),
    sj::field<&GraphFile::hashes>("hashes", hashes_schema),
};
constexpr auto file_schema = sj::record_schema<GraphFile>("GraphFile", file_fields);

constexpr sj::FieldSchema parent_reference_fields[] = {
    sj::field<&GraphParentReference::path>("path"),
};
constexpr auto parent_reference_schema =
    sj::record_schema<GraphParentReference>("GraphParentReference", parent_reference_fields);

constexpr sj::FieldSchema drive_item_fields[] = {
    sj::field<&GraphDriveItem::id>("id"),
    sj::field<&GraphDriveItem::name>("name"),
    sj::field<&GraphDriveItem::size>("size"),
    sj::field<&GraphDriveItem::folder>("folder", folder_schema),
    sj::field<&GraphDriveItem::file>("file", file_schema),
    sj::field<&GraphDriveItem::parent_reference>("parentReference", parent_reference_schema),
    sj::field<&GraphDriveItem::last_modified_date_time>("lastModifiedDateTime"),
    sj::field<&GraphDriveItem::download_url>("@microsoft.graph.downloadUrl"),
    sj::field<&GraphDriveItem::hashes>("hashes", hashes_schema),
};
constexpr auto drive_item_schema = sj::record_schema<GraphDriveItem>("GraphDriveItem", drive_item_fields);

constexpr sj::FieldSchema drive_item_collection_fields[] = {
    sj::field<&GraphDriveItemCollection::value>("value", drive_item_schema),
    sj::field<&GraphDriveItemCollection::next_link>("@odata.nextLink"),
};
constexpr auto drive_item_collection_schema = sj::record_schema<GraphDriveItemCollection>(
    "GraphDriveItemCollection", drive_item_collection_fields);

constexpr sj::FieldSchema quota_fields[] = {
    sj::field<&GraphQuota::total>("total"),
    sj::field<&GraphQuota::used>("used"),
    sj::field<&GraphQuota::remaining>("remaining"),
};
constexpr auto quota_schema = sj::record_schema<GraphQuota>("GraphQuota", quota_fields);

constexpr sj::FieldSchema drive_fields[] = {
    sj::field<&GraphDrive::drive_type>("driveType"),
    sj::field<&GraphDrive::quota>("quota", quota_schema),
};
constexpr auto drive_schema = sj::record_schema<GraphDrive>("GraphDrive", drive_fields);

constexpr sj::FieldSchema user_fields[] = {
    sj::field<&GraphUser::display_name>("displayName"),
    sj::field<&GraphUser::mail>("mail"),
    sj::field<&GraphUser::user_principal_name>("userPrincipalName"),
};
constexpr auto user_schema = sj::record_schema<GraphUser>("GraphUser", user_fields);

template <class R>
Result<R, ReadFailure> read_body(std::string_view body, const sj::Schema<R>& schema) {
  auto read = sj::read(body, schema);
  if (!read) return ReadFailure{std::move(read).error()};
  return std::move(read).value();
}

}  // namespace

Result<GraphUser, ReadFailure> read_graph_user(std::string_view body) {
  return read_body(body, user_schema);
}

Result<GraphDrive, ReadFailure> read_graph_drive(std::string_view body) {
  return read_body(body, drive_schema);
}

Result<GraphDriveItemCollection, ReadFailure> read_graph_drive_item_collection(std::string_view body) {
  return read_body(body, drive_item_collection_schema);
}

}  // namespace pairsweep
