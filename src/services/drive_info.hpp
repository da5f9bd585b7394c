#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "common/result.hpp"
#include "config/service_settings.hpp"
#include "services/graph_records.hpp"

namespace pairsweep {

struct UserInfo {
  std::string display_name;  // "Unknown" when the account gives none
  std::string email;         // mail, else the sign-in name, else placeholder_email
};

struct DriveInfo {
  UserInfo user;
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t remaining = 0;  // as reported, never computed
  std::string drive_type;       // "personal" when the drive gives none
};

// One child of a folder listing, file or folder alike.
struct FolderItem {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t child_count = 0;
  bool is_folder = false;
  std::string path;  // parent path, "/", name
  std::string last_modified;
  std::string mime_type;  // the file facet's, else "folder", else "application/octet-stream"
  std::optional<std::string> download_url;
};

// Keys in this order: display_name, email.
boost::json::object write_user_info(const UserInfo& user);
// Keys in this order: user, total, used, remaining, drive_type.
boost::json::object write_drive_info(const DriveInfo& info);
// Keys in this order: id, name, size, child_count, is_folder, path, last_modified, mime_type, download_url.
boost::json::object write_folder_item(const FolderItem& item);

FolderItem to_folder_item(GraphDriveItem item);

// Reads "/me", then "/me/drive", strictly one after the other.
boost::asio::awaitable<Result<DriveInfo>> get_drive_info(const ServiceSettings& settings, std::string token);

// The first page (at most 100) of the children of the root, or of `folder_id`.
boost::asio::awaitable<Result<std::vector<FolderItem>>> list_folders(const ServiceSettings& settings,
                                                                     std::string token,
                                                                     std::optional<std::string> folder_id);

}  // namespace pairsweep
