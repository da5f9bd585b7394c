#include "shell/commands.hpp"

#include <array>

#include <boost/json/serialize.hpp>

#include "common/memory.hpp"
#include "scan/removal.hpp"
#include "scan/scans.hpp"
#include "services/drive_info.hpp"
#include "services/identity_client.hpp"
#include "services/region.hpp"
#include "shell/command_arguments.hpp"

namespace pairsweep {

namespace asio = boost::asio;

namespace {

using ScanCommand = asio::awaitable<Result<ScanResult>> (*)(const ServiceSettings&, const EventSink&, ScanState&,
                                                            std::string, std::vector<std::string>);

template <ScanCommand scan>
asio::awaitable<CommandOutcome> run_scan_command(const CommandContext& context, CommandArguments arguments) {
  auto token = arguments.text("token");
  if (!token) co_return std::move(token).error();
  auto folder_ids = arguments.text_list("folderIds");
  if (!folder_ids) co_return std::move(folder_ids).error();
  auto scanning = scan(context.settings, context.app, context.scan_state, std::move(*token), std::move(*folder_ids));
  Result<ScanResult> result = co_await std::move(scanning);
  if (!result) co_return std::move(result).error();
  JsonText answer{write_scan_result(*result)};
  result = Error{};
  // The scan's records are gone; the memory they held goes back to the
  // system now rather than staying with the allocator for good.
  release_free_memory();
  co_return answer;
}

// `grant_key` names the argument that carries the code or the refresh token; it
// is read first. `request` takes the grant and the account type.
template <class TokenRequest>
asio::awaitable<CommandOutcome> run_token_command(CommandArguments arguments, std::string_view grant_key,
                                                  TokenRequest request) {
  auto grant = arguments.text(grant_key);
  if (!grant) co_return std::move(grant).error();
  auto account_type = arguments.text("accountType");
  if (!account_type) co_return std::move(account_type).error();
  auto requesting = request(std::move(*grant), std::move(*account_type));
  Result<TokenResponse> token = co_await std::move(requesting);
  if (!token) co_return std::move(token).error();
  co_return boost::json::value(write_token_response(*token));
}

asio::awaitable<CommandOutcome> run_drive_info_command(const CommandContext& context, CommandArguments arguments) {
  auto token = arguments.text("token");
  if (!token) co_return std::move(token).error();
  auto reading = get_drive_info(context.settings, std::move(*token));
  Result<DriveInfo> info = co_await std::move(reading);
  if (!info) co_return std::move(info).error();
  co_return boost::json::value(write_drive_info(*info));
}

asio::awaitable<CommandOutcome> run_list_folders_command(const CommandContext& context, CommandArguments arguments) {
  auto token = arguments.text("token");
  if (!token) co_return std::move(token).error();
  auto folder_id = arguments.optional_text("folderId");
  if (!folder_id) co_return std::move(folder_id).error();
  auto listing = list_folders(context.settings, std::move(*token), std::move(*folder_id));
  Result<std::vector<FolderItem>> items = co_await std::move(listing);
  if (!items) co_return std::move(items).error();
  boost::json::array answer;
  answer.reserve(items->size());
  for (const FolderItem& item : *items) answer.emplace_back(write_folder_item(item));
  co_return boost::json::value(std::move(answer));
}

asio::awaitable<CommandOutcome> run_region_command(const CommandContext& context) {
  auto looking_up = get_region(context.settings);
  Result<std::string> region = co_await std::move(looking_up);
  if (!region) co_return std::move(region).error();
  co_return boost::json::value(boost::json::string(*region));
}

using RemovalCommand = asio::awaitable<std::vector<std::string>> (*)(const ServiceSettings&, std::string,
                                                                     std::vector<std::string>);

template <RemovalCommand remove>
asio::awaitable<CommandOutcome> run_removal_command(const CommandContext& context, CommandArguments arguments) {
  auto token = arguments.text("token");
  if (!token) co_return std::move(token).error();
  auto file_ids = arguments.text_list("fileIds");
  if (!file_ids) co_return std::move(file_ids).error();
  auto removing = remove(context.settings, std::move(*token), std::move(*file_ids));
  const std::vector<std::string> removed = co_await std::move(removing);
  co_return boost::json::value(boost::json::array(removed.begin(), removed.end()));
}

asio::awaitable<CommandOutcome> run_load_session_command(const CommandContext& context) {
  co_return boost::json::value(write_stored_session(load_session(context.session_store)));
}

asio::awaitable<CommandOutcome> run_save_session_command(const CommandContext& context, CommandArguments arguments) {
  StoredSession session;
  const std::pair<std::string_view, std::optional<std::string>*> fields[] = {
      {"accessToken", &session.access_token},
      {"refreshToken", &session.refresh_token},
      {"accountType", &session.account_type},
  };
  for (const auto& [key, target] : fields) {
    auto value = arguments.optional_text(key);
    if (!value) co_return std::move(value).error();
    *target = std::move(*value);
  }
  Result<bool> kept = save_session(context.session_store, session);
  if (!kept) co_return std::move(kept).error();
  co_return boost::json::value(*kept);
}

asio::awaitable<CommandOutcome> run_clear_session_command(const CommandContext& context) {
  if (std::optional<Error> failure = clear_session(context.session_store)) co_return std::move(*failure);
  co_return boost::json::value(nullptr);
}

// Fixed values, not the application's own version.
boost::json::object write_app_info() { return {{"version", "v1.0.0"}, {"engine", "Varlo"}, {"status", "OPTIMAL"}}; }

// Close is queued and show and focus are not, so "main" is up before the splash goes.
void complete_splash(const WindowControl& windows) {
  windows.close("splashscreen");
  windows.show("main");
  windows.focus("main");
}

asio::awaitable<CommandOutcome> run_save_report_command(const CommandContext& context, CommandArguments arguments) {
  auto content = arguments.text("content");
  if (!content) co_return std::move(content).error();
  Result<std::string> path = save_csv_report(*content, context.desktop_folder);
  if (!path) co_return std::move(path).error();
  co_return boost::json::value(boost::json::string(*path));
}

const std::array commands{
    Command{.name = "get_auth_url",
            .sync = [](const CommandContext& context, const boost::json::object& arguments) -> CommandOutcome {
              auto account_type = CommandArguments{"get_auth_url", arguments}.text("accountType");
              if (!account_type) return std::move(account_type).error();
              return boost::json::value(get_auth_url(context.settings, context.auth_state, *account_type));
            }},
    Command{.name = "exchange_code",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_token_command({"exchange_code", arguments}, "code",
                                       [&context](std::string code, std::string account_type) {
                                         return exchange_code(context.settings, context.auth_state, std::move(code),
                                                              std::move(account_type));
                                       });
            }},
    Command{.name = "refresh_token",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_token_command({"refresh_token", arguments}, "refreshToken",
                                       [&context](std::string token, std::string account_type) {
                                         return refresh_token(context.settings, std::move(token),
                                                              std::move(account_type));
                                       });
            }},
    Command{.name = "quick_scan",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_scan_command<quick_scan>(context, {"quick_scan", arguments});
            }},
    Command{.name = "deep_scan",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_scan_command<deep_scan>(context, {"deep_scan", arguments});
            }},
    Command{.name = "cancel_scan",
            .sync = [](const CommandContext& context, const boost::json::object&) -> CommandOutcome {
              cancel_scan(context.scan_state);
              return boost::json::value(nullptr);
            }},
    Command{.name = "get_drive_info",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_drive_info_command(context, {"get_drive_info", arguments});
            }},
    Command{.name = "list_folders",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_list_folders_command(context, {"list_folders", arguments});
            }},
    Command{.name = "get_region",
            .async = [](const CommandContext& context, const boost::json::object&) {
              return run_region_command(context);
            }},
    Command{.name = "delete_files",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_removal_command<delete_files>(context, {"delete_files", arguments});
            }},
    Command{.name = "move_to_trash",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_removal_command<move_to_trash>(context, {"move_to_trash", arguments});
            }},
    Command{.name = "save_csv_report",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_save_report_command(context, {"save_csv_report", arguments});
            }},
    Command{.name = "complete_splash",
            .sync = [](const CommandContext& context, const boost::json::object&) -> CommandOutcome {
              complete_splash(context.windows);
              return boost::json::value(nullptr);
            }},
    Command{.name = "get_app_info",
            .sync = [](const CommandContext&, const boost::json::object&) -> CommandOutcome {
              return boost::json::value(write_app_info());
            }},
    Command{.name = "exit_app",
            .sync = [](const CommandContext& context, const boost::json::object&) -> CommandOutcome {
              context.windows.exit(0);
              return boost::json::value(nullptr);
            }},
    // The main page's session store; the Secret Service is reached over D-Bus, so these are async.
    Command{.name = "load_session",
            .async = [](const CommandContext& context, const boost::json::object&) {
              return run_load_session_command(context);
            }},
    Command{.name = "save_session",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_save_session_command(context, {"save_session", arguments});
            }},
    Command{.name = "clear_session",
            .async = [](const CommandContext& context, const boost::json::object&) {
              return run_clear_session_command(context);
            }},
};

}  // namespace

WindowControl headless_windows() {
  return {.show = [](std::string_view) {},
          .focus = [](std::string_view) {},
          .close = [](std::string_view) {},
          .exit = [](int) {}};
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

std::string answer_json(CommandAnswer answer) {
  if (auto* text = std::get_if<JsonText>(&answer)) return std::move(text->text);
  return boost::json::serialize(std::get<boost::json::value>(answer));
}

std::string command_not_found_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace pairsweep
