#include "shell/commands.hpp"

#include <array>

#include "scan/scans.hpp"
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

const std::array commands{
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
