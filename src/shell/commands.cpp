#include "shell/commands.hpp"

#include <array>

#include "scan/scans.hpp"
#include "services/identity_client.hpp"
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
  co_return boost::json::value(write_scan_result(*result));
}

using TokenCommand = asio::awaitable<Result<TokenResponse>> (*)(const ServiceSettings&, std::string, std::string);

// `grant_key` names the argument that carries the code or the refresh token; it is read first.
template <TokenCommand request>
asio::awaitable<CommandOutcome> run_token_command(const CommandContext& context, CommandArguments arguments,
                                                  std::string_view grant_key) {
  auto grant = arguments.text(grant_key);
  if (!grant) co_return std::move(grant).error();
  auto account_type = arguments.text("accountType");
  if (!account_type) co_return std::move(account_type).error();
  auto requesting = request(context.settings, std::move(*grant), std::move(*account_type));
  Result<TokenResponse> token = co_await std::move(requesting);
  if (!token) co_return std::move(token).error();
  co_return boost::json::value(write_token_response(*token));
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
              return run_token_command<exchange_code>(context, {"exchange_code", arguments}, "code");
            }},
    Command{.name = "refresh_token",
            .async = [](const CommandContext& context, const boost::json::object& arguments) {
              return run_token_command<refresh_token>(context, {"refresh_token", arguments}, "refreshToken");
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
};

}  // namespace

const Command* find_command(std::string_view name) {
  for (const Command& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

std::string command_not_found_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace pairsweep
