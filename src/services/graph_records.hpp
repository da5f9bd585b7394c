#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace pairsweep {

// Records read from Microsoft Graph answers. Every field is optional: a member
// that is missing or null leaves it empty.

struct GraphUser {
  std::optional<std::string> display_name;         // displayName
  std::optional<std::string> mail;                 // mail
  std::optional<std::string> user_principal_name;  // userPrincipalName

  friend bool operator==(const GraphUser&, const GraphUser&) = default;
};

struct GraphQuota {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> remaining;

  friend bool operator==(const GraphQuota&, const GraphQuota&) = default;
};

struct GraphDrive {
  std::optional<std::string> drive_type;  // driveType
  std::optional<GraphQuota> quota;        // quota

  friend bool operator==(const GraphDrive&, const GraphDrive&) = default;
};

// The records of a listing page come in two forms of one shape: owning their
// texts (std::string), or viewing them (std::string_view) in the body they
// were read from, which a scan reads a hundred thousand items with.

template <class Text>
struct BasicGraphHashes {
  std::optional<Text> sha1_hash;       // sha1Hash
  std::optional<Text> quick_xor_hash;  // quickXorHash

  friend bool operator==(const BasicGraphHashes&, const BasicGraphHashes&) = default;
};

struct GraphFolder {
  std::optional<std::uint32_t> child_count;  // childCount

  friend bool operator==(const GraphFolder&, const GraphFolder&) = default;
};

template <class Text>
struct BasicGraphFile {
  std::optional<Text> mime_type;                // mimeType
  std::optional<BasicGraphHashes<Text>> hashes;  // hashes

  friend bool operator==(const BasicGraphFile&, const BasicGraphFile&) = default;
};

template <class Text>
struct BasicGraphParentReference {
  std::optional<Text> path;  // path

  friend bool operator==(const BasicGraphParentReference&, const BasicGraphParentReference&) = default;
};

template <class Text>
struct BasicGraphDriveItem {
  std::optional<Text> id;
  std::optional<Text> name;
  std::optional<std::uint64_t> size;
  std::optional<GraphFolder> folder;
  std::optional<BasicGraphFile<Text>> file;
  std::optional<BasicGraphParentReference<Text>> parent_reference;  // parentReference
  std::optional<Text> last_modified_date_time;                     // lastModifiedDateTime
  std::optional<Text> download_url;                                // @microsoft.graph.downloadUrl
  std::optional<BasicGraphHashes<Text>> hashes;                    // hashes

  friend bool operator==(const BasicGraphDriveItem&, const BasicGraphDriveItem&) = default;
};

template <class Text>
struct BasicGraphDriveItemCollection {
  std::optional<std::vector<BasicGraphDriveItem<Text>>> value;  // value
  std::optional<Text> next_link;                                 // @odata.nextLink

  friend bool operator==(const BasicGraphDriveItemCollection&, const BasicGraphDriveItemCollection&) = default;
};

using GraphHashes = BasicGraphHashes<std::string>;
using GraphFile = BasicGraphFile<std::string>;
using GraphParentReference = BasicGraphParentReference<std::string>;
using GraphDriveItem = BasicGraphDriveItem<std::string>;
using GraphDriveItemCollection = BasicGraphDriveItemCollection<std::string>;

using GraphDriveItemView = BasicGraphDriveItem<std::string_view>;
using GraphDriveItemCollectionView = BasicGraphDriveItemCollection<std::string_view>;

// Why a body did not read as its record: the JSON reader's own account,
// naming the record it expected as "struct GraphDriveItem" and the like.
struct ReadFailure {
  std::string description;
};

// Body readers: the complete body of one answer, as bytes.
Result<GraphUser, ReadFailure> read_graph_user(std::string_view body);
Result<GraphDrive, ReadFailure> read_graph_drive(std::string_view body);
Result<GraphDriveItemCollection, ReadFailure> read_graph_drive_item_collection(std::string_view body);

// The same reading as read_graph_drive_item_collection, into views: texts point
// into `body`, or into `escaped` for those that held escapes. Both must outlive
// the record.
Result<GraphDriveItemCollectionView, ReadFailure> read_graph_drive_item_collection_view(
    std::string_view body, std::deque<std::string>& escaped);

}  // namespace pairsweep
