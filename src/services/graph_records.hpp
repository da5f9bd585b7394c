#pragma once

#include <cstdint>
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

struct GraphHashes {
  std::optional<std::string> sha1_hash;       // sha1Hash
  std::optional<std::string> quick_xor_hash;  // quickXorHash

  friend bool operator==(const GraphHashes&, const GraphHashes&) = default;
};

struct GraphFolder {
  std::optional<std::uint32_t> child_count;  // childCount

  friend bool operator==(const GraphFolder&, const GraphFolder&) = default;
};

struct GraphFile {
  std::optional<std::string> mime_type;  // mimeType
  std::optional<GraphHashes> hashes;     // hashes

  friend bool operator==(const GraphFile&, const GraphFile&) = default;
};

struct GraphParentReference {
  std::optional<std::string> path;  // path

  friend bool operator==(const GraphParentReference&, const GraphParentReference&) = default;
};

struct GraphDriveItem {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::uint64_t> size;
  std::optional<GraphFolder> folder;
  std::optional<GraphFile> file;
  std::optional<GraphParentReference> parent_reference;  // parentReference
  std::optional<std::string> last_modified_date_time;    // lastModifiedDateTime
  std::optional<std::string> download_url;               // @microsoft.graph.downloadUrl
  std::optional<GraphHashes> hashes;                     // hashes

  friend bool operator==(const GraphDriveItem&, const GraphDriveItem&) = default;
};

struct GraphDriveItemCollection {
  std::optional<std::vector<GraphDriveItem>> value;  // value
  std::optional<std::string> next_link;              // @odata.nextLink

  friend bool operator==(const GraphDriveItemCollection&, const GraphDriveItemCollection&) = default;
};

// Why a body did not read as its record: the JSON reader's own account,
// naming the record it expected as "struct GraphDriveItem" and the like.
struct ReadFailure {
  std::string description;
};

// Body readers: the complete body of one answer, as bytes.
Result<GraphUser, ReadFailure> read_graph_user(std::string_view body);
Result<GraphDrive, ReadFailure> read_graph_drive(std::string_view body);
Result<GraphDriveItemCollection, ReadFailure> read_graph_drive_item_collection(std::string_view body);

}  // namespace pairsweep
