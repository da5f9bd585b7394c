#pragma once

#include <functional>

#include "common/result.hpp"
#include "config/app_configuration.hpp"
#include "platform/webview_app.hpp"

namespace pairsweep {

// Start-up fails fatally with this exit status, after a message on stderr.
inline constexpr int fatal_start_up_status = 101;

using ConfigurationBuilder = std::function<Result<AppConfiguration>(platform::AssetSource pages)>;

// The whole process: registers the managed state and the hooks, builds the
// configuration with the embedded pages on a thread with an 8 MiB stack, and
// runs the event loop on the calling thread until the application exits.
// Gives the exit status: the one exit_app asked for, 0 when this start handed
// its command line to the running instance, 101 when start-up failed. A task
// still stuck in a blocking call after a short wind-down does not keep the
// process: it ends there with the status asked for.
// "--automation" in `argv` goes on to the platform (WebDriver sessions).
int run_application(int argc, char** argv, const ConfigurationBuilder& build = build_configuration);

// The start-up hook: the window "splashscreen" must exist, else start-up
// fails fatally and the application ends with 101.
void on_startup(platform::App& app);

// The pages and assets embedded in the program, by percent-decoded path.
platform::AssetSource embedded_pages();

}  // namespace pairsweep
