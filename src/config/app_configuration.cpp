#include "config/app_configuration.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "config/built_in_settings.hpp"
#include "config/content_policy.hpp"
#include "config/identity.hpp"
#include "config/shared_constants.hpp"
#include "shell/splash_picture.hpp"

namespace pairsweep {

namespace {

// Each window gets only the page operations its page uses: the main page's
// title bar minimizes, maximizes and drags its window, and the page opens
// addresses in the system browser; the splash page calls a command and
// nothing else. Everything else, events sent from a page among it, is refused.
platform::WindowPermissions main_page_permissions() {
  return {{"minimize", "toggleMaximize", "startDragging", "openUrl"}};
}

std::vector<platform::WindowSettings> window_table() {
  return {
      platform::WindowSettings{.label = "main",
                               .description = "the main window",
                               .title = std::string(product_name),
                               .url = "/index.html",
                               .width = 1000,
                               .height = 700,
                               .min_width = 800,
                               .min_height = 600,
                               .decorated = false,
                               .transparent = true,
                               .visible = false,  // shown by complete_splash
                               .permissions = main_page_permissions()},
      platform::WindowSettings{.label = "splashscreen",
                               .description = "the splash screen",
                               .url = "/splashscreen.html",
                               .width = 400,
                               .height = 225,
                               .decorated = false,
                               .transparent = true,
                               .always_on_top = true,
                               .resizable = false,
                               .placeholder = {splash_picture_rgb, splash_picture_width, splash_picture_height}},
  };
}

ServiceSettings built_in_service_settings() {
  namespace built_in = built_in_settings;
  return {
      .authority_base_url = std::string(built_in::authority_base_url),
      .client_id = std::string(built_in::client_id),
      .client_secret = std::string(built_in::client_secret),
      .redirect_uri = std::string(built_in::redirect_uri),
      .scope = std::string(built_in::scope),
      .graph_base_url = std::string(built_in::graph_base_url),
      .region_service_url = std::string(built_in::region_service_url),
  };
}

// Each of the dot-separated parts passes `part_ok`.
template <class PartCheck>
bool all_parts(std::string_view text, PartCheck part_ok, std::size_t count = 0) {
  std::size_t parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = text.find('.', start);
    if (!part_ok(text.substr(start, dot - start))) return false;
    if (dot == std::string_view::npos) return count == 0 || parts + 1 == count;
    start = dot + 1;
  }
}

bool is_identifier(std::string_view part) {
  const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  return !part.empty() && std::ranges::all_of(part, allowed);
}

bool is_number(std::string_view part) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !part.empty() && std::ranges::all_of(part, digit) && (part.size() == 1 || part[0] != '0');
}

// major.minor.patch, then an optional "-" pre-release and "+" build metadata.
bool is_semantic_version(std::string_view version) {
  if (const std::size_t plus = version.find('+'); plus != std::string_view::npos) {
    if (!all_parts(version.substr(plus + 1), is_identifier)) return false;
    version = version.substr(0, plus);
  }
  if (const std::size_t dash = version.find('-'); dash != std::string_view::npos) {
    if (!all_parts(version.substr(dash + 1), is_identifier)) return false;
    version = version.substr(0, dash);
  }
  return all_parts(version, is_number, 3);
}

bool is_window_label(std::string_view label) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  };
  return !label.empty() && std::ranges::all_of(label, allowed);
}

}  // namespace

std::optional<Error> check_configuration(const platform::AppConfig& app) {
  if (!is_semantic_version(app.version)) return Error{"the version " + app.version + " is not a semantic version"};
  std::set<std::string_view> labels;
  for (const platform::WindowSettings& window : app.windows) {
    if (!is_window_label(window.label)) return Error{"the window label \"" + window.label + "\" is not valid"};
    if (!labels.insert(window.label).second) return Error{"the window label " + window.label + " is used twice"};
  }
  return std::nullopt;
}

Result<AppConfiguration> build_configuration(platform::AssetSource pages) {
  AppConfiguration configuration{
      .app = {.identifier = std::string(app_identifier),
              .name = std::string(product_name),
              .version = std::string(app_version),
              .url_scheme = std::string(url_scheme),
              .windows = window_table(),
              .assets = std::move(pages),
              .icon = "/logo.png"},
      .services = built_in_service_settings(),
  };
  configuration.app.content_policy = content_security_policy(configuration.services);
  configuration.app.page_policies.emplace(pdf_frame_page, pdf_frame_content_policy());
  configuration.app.shared_folder = std::string(pdf_frame_files);
  if (std::optional<Error> failure = check_configuration(configuration.app)) return std::move(*failure);
  return configuration;
}

}  // namespace pairsweep
