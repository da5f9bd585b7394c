#include "common/strict_json.hpp"
#include "services/graph_records.hpp"

namespace pairsweep {
namespace {

namespace sj = strict_json;

// Nested records come first: a schema refers to the schemas of its members.

// The listing records, in their owning (std::string) and view (std::string_view) forms.

template <class Text>
constexpr sj::FieldSchema hashes_fields[] = {
    sj::field<&BasicGraphHashes<Text>::sha1_hash>("sha1Hash"),
    sj::field<&BasicGraphHashes<Text>::quick_xor_hash>("quickXorHash"),
};
template <class Text>
constexpr auto hashes_schema = sj::record_schema<BasicGraphHashes<Text>>("GraphHashes", hashes_fields<Text>);

constexpr sj::FieldSchema folder_fields[] = {
    sj::field<&GraphFolder::child_count>("childCount"),
};
constexpr auto folder_schema = sj::record_schema<GraphFolder>("GraphFolder", folder_fields);

template <class Text>
constexpr sj::FieldSchema file_fields[] = {
    sj::field<&BasicGraphFile<Text>::mime_type>("mimeType"),
    sj::field<&BasicGraphFile<Text>::hashes>("hashes", hashes_schema<Text>),
};
template <class Text>
constexpr auto file_schema = sj::record_schema<BasicGraphFile<Text>>("GraphFile", file_fields<Text>);

template <class Text>
constexpr sj::FieldSchema parent_reference_fields[] = {
    sj::field<&BasicGraphParentReference<Text>::path>("path"),
};
template <class Text>
constexpr auto parent_reference_schema =
    sj::record_schema<BasicGraphParentReference<Text>>("GraphParentReference", parent_reference_fields<Text>);

template <class Text>
constexpr sj::FieldSchema drive_item_fields[] = {
    sj::field<&BasicGraphDriveItem<Text>::id>("id"),
    sj::field<&BasicGraphDriveItem<Text>::name>("name"),
    sj::field<&BasicGraphDriveItem<Text>::size>("size"),
    sj::field<&BasicGraphDriveItem<Text>::folder>("folder", folder_schema),
    sj::field<&BasicGraphDriveItem<Text>::file>("file", file_schema<Text>),
    sj::field<&BasicGraphDriveItem<Text>::parent_reference>("parentReference", parent_reference_schema<Text>),
    sj::field<&BasicGraphDriveItem<Text>::last_modified_date_time>("lastModifiedDateTime"),
    sj::field<&BasicGraphDriveItem<Text>::download_url>("@microsoft.graph.downloadUrl"),
    sj::field<&BasicGraphDriveItem<Text>::hashes>("hashes", hashes_schema<Text>),
};
template <class Text>
constexpr auto drive_item_schema =
    sj::record_schema<BasicGraphDriveItem<Text>>("GraphDriveItem", drive_item_fields<Text>);

template <class Text>
constexpr sj::FieldSchema drive_item_collection_fields[] = {
    sj::field<&BasicGraphDriveItemCollection<Text>::value>("value", drive_item_schema<Text>),
    sj::field<&BasicGraphDriveItemCollection<Text>::next_link>("@odata.nextLink"),
};
template <class Text>
constexpr auto drive_item_collection_schema = sj::record_schema<BasicGraphDriveItemCollection<Text>>(
    "GraphDriveItemCollection", drive_item_collection_fields<Text>);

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
Result<R, ReadFailure> read_body(std::string_view body, const sj::Schema<R>& schema,
                                 sj::EscapedTexts* escaped = nullptr) {
  auto read = sj::read(body, schema, escaped);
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
  return read_body(body, drive_item_collection_schema<std::string>);
}

Result<GraphDriveItemCollectionView, ReadFailure> read_graph_drive_item_collection_view(
    std::string_view body, std::deque<std::string>& escaped) {
  return read_body(body, drive_item_collection_schema<std::string_view>, &escaped);
}

}  // namespace pairsweep
