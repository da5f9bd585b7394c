#include "services/drive_info.hpp"

#include <memory>

#include <boost/asio/this_coro.hpp>
#include <curl/curl.h>

#include "common/json_write.hpp"
#include "config/shared_constants.hpp"
#include "net/http_client.hpp"
#include "services/graph_request.hpp"

namespace pairsweep {

namespace asio = boost::asio;

namespace {

constexpr GraphReadMessages user_messages{"User request failed: ", "Failed to parse user: "};
constexpr GraphReadMessages drive_messages{"Drive request failed: ", "Failed to parse drive: "};
constexpr GraphReadMessages folder_messages{"Folder request failed: ", "Failed to parse folders: "};

// The picker's page size, as a form-encoded query pair: "$" travels as "%24".
constexpr const char* picker_page_query = "$top=100";

// Appends `pair` to the address's query, form-urlencoding its key and value.
// Fails with curl's text when the address does not parse.
Result<std::string> with_form_query(const std::string& address, const char* pair) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (code == CURLUE_OK) code = curl_url_set(url.get(), CURLUPART_QUERY, pair, CURLU_APPENDQUERY | CURLU_URLENCODE);
  char* composed = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(url.get(), CURLUPART_URL, &composed, 0);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  std::string text = composed;
  curl_free(composed);
  return text;
}

UserInfo to_user_info(GraphUser user) {
  UserInfo info;
  info.display_name = std::move(user.display_name).value_or("Unknown");
  if (user.mail) info.email = std::move(*user.mail);
  else if (user.user_principal_name) info.email = std::move(*user.user_principal_name);
  else info.email = placeholder_email;
  return info;
}

DriveInfo to_drive_info(GraphUser user, GraphDrive drive) {
  DriveInfo info;
  info.user = to_user_info(std::move(user));
  const GraphQuota quota = drive.quota.value_or(GraphQuota{});
  info.total = quota.total.value_or(0);
  info.used = quota.used.value_or(0);
  info.remaining = quota.remaining.value_or(0);
  info.drive_type = std::move(drive.drive_type).value_or("personal");
  return info;
}

}  // namespace

boost::json::object write_user_info(const UserInfo& user) {
  boost::json::object object;
  object.reserve(2);
  object.emplace("display_name", user.display_name);
  object.emplace("email", user.email);
  return object;
}

boost::json::object write_drive_info(const DriveInfo& info) {
  boost::json::object object;
  object.reserve(5);
  object.emplace("user", write_user_info(info.user));
  object.emplace("total", info.total);
  object.emplace("used", info.used);
  object.emplace("remaining", info.remaining);
  object.emplace("drive_type", info.drive_type);
  return object;
}

boost::json::object write_folder_item(const FolderItem& item) {
  boost::json::object object;
  object.reserve(9);
  object.emplace("id", item.id);
  object.emplace("name", item.name);
  object.emplace("size", item.size);
  object.emplace("child_count", item.child_count);
  object.emplace("is_folder", item.is_folder);
  object.emplace("path", item.path);
  object.emplace("last_modified", item.last_modified);
  object.emplace("mime_type", item.mime_type);
  object.emplace("download_url", json_text_or_null(item.download_url));
  return object;
}

FolderItem to_folder_item(GraphDriveItem item) {
  FolderItem folder_item;
  folder_item.id = std::move(item.id).value_or("");
  folder_item.name = std::move(item.name).value_or("");
  folder_item.size = item.size.value_or(0);
  folder_item.is_folder = item.folder.has_value();
  folder_item.child_count = item.folder ? item.folder->child_count.value_or(0) : 0;
  folder_item.path = item.parent_reference ? std::move(item.parent_reference->path).value_or("") : "";
  folder_item.path += '/';
  folder_item.path += folder_item.name;
  folder_item.last_modified = std::move(item.last_modified_date_time).value_or("");
  // The file facet's type wins even over a folder facet.
  if (item.file && item.file->mime_type) folder_item.mime_type = std::move(*item.file->mime_type);
  else if (item.folder) folder_item.mime_type = "folder";
  else folder_item.mime_type = "application/octet-stream";
  folder_item.download_url = std::move(item.download_url);
  return folder_item;
}

asio::awaitable<Result<DriveInfo>> get_drive_info(const ServiceSettings& settings, std::string token) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);

  auto fetching_user = graph_get_body(client, settings.graph_base_url + "/me", token, user_messages);
  Result<std::string> user_body = co_await std::move(fetching_user);
  if (!user_body) co_return std::move(user_body).error();
  Result<GraphUser> user = graph_record_or_error(read_graph_user(*user_body), user_messages);
  if (!user) co_return std::move(user).error();

  auto fetching_drive = graph_get_body(client, settings.graph_base_url + "/me/drive", std::move(token), drive_messages);
  Result<std::string> drive_body = co_await std::move(fetching_drive);
  if (!drive_body) co_return std::move(drive_body).error();
  Result<GraphDrive> drive = graph_record_or_error(read_graph_drive(*drive_body), drive_messages);
  if (!drive) co_return std::move(drive).error();

  co_return to_drive_info(std::move(*user), std::move(*drive));
}

asio::awaitable<Result<std::vector<FolderItem>>> list_folders(const ServiceSettings& settings, std::string token,
                                                              std::optional<std::string> folder_id) {
  std::string address = settings.graph_base_url;
  if (folder_id) address += "/me/drive/items/" + encode_item_id(*folder_id) + "/children";
  else address += "/me/drive/root/children";
  Result<std::string> url = with_form_query(address, picker_page_query);
  if (!url) co_return Error{std::string(folder_messages.no_answer) + url.error().message};

  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  HttpClient client(executor);
  auto fetching = graph_get_body(client, std::move(*url), std::move(token), folder_messages);
  Result<std::string> body = co_await std::move(fetching);
  if (!body) co_return std::move(body).error();
  Result<GraphDriveItemCollection> page =
      graph_record_or_error(read_graph_drive_item_collection(*body), folder_messages);
  if (!page) co_return std::move(page).error();

  // Only this first page: its nextLink is not followed.
  std::vector<FolderItem> items;
  if (page->value) {
    items.reserve(page->value->size());
    for (GraphDriveItem& item : *page->value) items.push_back(to_folder_item(std::move(item)));
  }
  co_return std::move(items);
}

}  // namespace pairsweep
