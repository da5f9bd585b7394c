#pragma once

#include <optional>

#include "common/result.hpp"
#include "config/service_settings.hpp"
#include "platform/webview_app.hpp"

namespace pairsweep {

// Everything about the application that is decided when it is built. Built
// once at start-up and read-only afterwards, so any thread may read it.
struct AppConfiguration {
  platform::AppConfig app;  // identity, window table and permissions, URL scheme, pages
  ServiceSettings services;
};

// The configuration that serves `pages`. Fails only when a value fails its
// own check (see check_configuration).
Result<AppConfiguration> build_configuration(platform::AssetSource pages);

// The first value that fails its check: a version that is not a semantic
// version, or a window label that is empty, repeated or holds a character
// other than letters, digits, '-', '/', ':' and '_'.
std::optional<Error> check_configuration(const platform::AppConfig& app);

}  // namespace pairsweep
