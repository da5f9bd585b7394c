#include "shell/dispatcher.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace pairsweep {

namespace asio = boost::asio;

namespace {

void answer(platform::Reply& reply, CommandOutcome outcome) {
  if (!outcome) return reply.err(outcome.error().message);
  reply.ok_json(answer_json(std::move(*outcome)));
}

// The frame owns the call, so the arguments that the command reads by
// reference live until it ends. Should the task die first, the reply's
// destructor still answers the page.
asio::awaitable<void> run_task(Command::Async command, CommandContext context, platform::Invocation call) {
  auto running = command(context, call.args);
  CommandOutcome outcome = co_await std::move(running);
  answer(call.reply, std::move(outcome));
}

}  // namespace

void dispatch_command(const CommandContext& context, const asio::any_io_executor& runtime, platform::Invocation call) {
  const Command* command = find_command(call.command);
  if (!command) return call.reply.err(command_not_found_message(call.command));
  if (command->sync) return answer(call.reply, command->sync(context, call.args));
  auto task = run_task(command->async, context, std::move(call));
  asio::co_spawn(runtime, std::move(task), asio::detached);
}

}  // namespace pairsweep
