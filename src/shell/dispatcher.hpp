#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "platform/webview_app.hpp"
#include "shell/commands.hpp"

namespace pairsweep {

// The handler of every page command, called on the event-loop thread. A sync
// command runs inline; an async one becomes one task on `runtime` that owns
// the call and a copy of the context, reads its arguments there and answers
// when it ends. Each call is answered exactly once: a name of no command with
// command_not_found_message, a bad argument with the invalid-argument text.
void dispatch_command(const CommandContext& context, const boost::asio::any_io_executor& runtime,
                      platform::Invocation call);

}  // namespace pairsweep
