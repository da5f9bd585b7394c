// The configuration built into the program, and start-up when it cannot be
// built or the platform cannot start.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <map>
#include <thread>

#include "config/content_policy.hpp"
#include "file_bytes.hpp"
#include "shell/startup.hpp"

namespace pairsweep {
namespace {

const platform::WindowSettings& window(const AppConfiguration& configuration, std::string_view label) {
  for (const platform::WindowSettings& settings : configuration.app.windows)
    if (settings.label == label) return settings;
  throw std::runtime_error("no window " + std::string(label));
}

TEST(AppConfiguration, IdentitySchemeAndWindowTable) {
  const Result<AppConfiguration> configuration = build_configuration(nullptr);
  ASSERT_TRUE(configuration.ok()) << configuration.error().message;
  const platform::AppConfig& app = configuration->app;
  EXPECT_EQ(app.name, "Quenterby Pairsweep");
  EXPECT_EQ(app.version, "1.1.0");
  EXPECT_EQ(app.identifier, "com.quenterby.pairsweep");
  EXPECT_EQ(app.url_scheme, "quenterby-pairsweep");
  ASSERT_EQ(app.windows.size(), 2u);
  EXPECT_EQ(app.windows[0].label, "main");  // created first

  const platform::WindowSettings& main = window(*configuration, "main");
  EXPECT_EQ(main.url, "/index.html");
  EXPECT_EQ(main.title, "Quenterby Pairsweep");
  EXPECT_EQ(std::tuple(main.width, main.height, main.min_width, main.min_height), std::tuple(1000, 700, 800, 600));
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.always_on_top);

  const platform::WindowSettings& splash = window(*configuration, "splashscreen");
  EXPECT_EQ(splash.url, "/splashscreen.html");
  EXPECT_EQ(splash.title, "");
  EXPECT_EQ(std::tuple(splash.width, splash.height, splash.min_width, splash.min_height), std::tuple(400, 225, 0, 0));
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.visible);
  EXPECT_TRUE(splash.always_on_top);

  for (const platform::WindowSettings& settings : app.windows) {
    SCOPED_TRACE(settings.label);
    EXPECT_TRUE(settings.centered);
    EXPECT_FALSE(settings.decorated);
    EXPECT_TRUE(settings.transparent);
    EXPECT_TRUE(settings.focus);
  }
}

TEST(AppConfiguration, EachWindowGetsOnlyThePageOperationsItsPageUses) {
  const Result<AppConfiguration> configuration = build_configuration(nullptr);
  ASSERT_TRUE(configuration.ok()) << configuration.error().message;
  using Operations = std::set<std::string, std::less<>>;
  // The title bar's window buttons and the browser; no page sends events.
  EXPECT_EQ(window(*configuration, "main").permissions.operations,
            (Operations{"minimize", "toggleMaximize", "startDragging", "openUrl"}));
  // The splash page only calls complete_splash, a command.
  EXPECT_EQ(window(*configuration, "splashscreen").permissions.operations, Operations{});
}

// The directives of a policy, by name.
std::map<std::string, std::string> directives(std::string_view policy) {
  std::map<std::string, std::string> found;
  while (!policy.empty()) {
    const std::string_view entry = policy.substr(0, policy.find(';'));
    policy.remove_prefix(std::min(policy.size(), entry.size() + 1));
    const std::string_view trimmed = entry.substr(entry.find_first_not_of(' '));
    const std::size_t space = trimmed.find(' ');
    EXPECT_FALSE(found.contains(std::string(trimmed.substr(0, space)))) << policy;
    found[std::string(trimmed.substr(0, space))] = space == std::string_view::npos ? "" : trimmed.substr(space + 1);
  }
  return found;
}

TEST(AppConfiguration, ThePagesContentPolicyFollowsTheServiceSettings) {
  const Result<AppConfiguration> built = build_configuration(nullptr);
  EXPECT_EQ(built->app.content_policy, content_security_policy(built->services));

  ServiceSettings stand_in = built->services;
  stand_in.graph_base_url = "http://127.0.0.1:53682/v1.0";
  ServiceSettings production = built->services;
  production.graph_base_url = "https://graph.microsoft.com/v1.0";
  struct Case {
    const ServiceSettings& services;
    std::string outside;  // where previews read the drive's content from
    std::string frames;
  };
  const Case cases[] = {
      {stand_in, "https: http://127.0.0.1:53682", "'self' https://docs.google.com http://127.0.0.1:53682"},
      {production, "https:", "'self' https://docs.google.com"},
  };
  for (const Case& c : cases) {
    const std::string policy = content_security_policy(c.services);
    SCOPED_TRACE(policy);
    const std::map<std::string, std::string> expected = {
        {"default-src", "'none'"},       {"script-src", "'self'"},     {"style-src", "'self'"},
        {"font-src", "'self'"},          {"worker-src", "'self'"},     {"img-src", "'self' " + c.outside},
        {"media-src", c.outside},        {"connect-src", "'self' " + c.outside},
        {"frame-src", c.frames},         {"frame-ancestors", "'self'"}, {"object-src", "'none'"},
        {"base-uri", "'none'"},          {"form-action", "'none'"},
    };
    EXPECT_EQ(directives(policy), expected);
  }
}

// The PDF frame's origin is opaque: its page names the program's own folder of
// the frame's files, the only files that other origins may read, and starts
// pdf.js's worker from a blob; it reads nothing of the drive itself.
TEST(AppConfiguration, ThePdfFramePageHasAPolicyOfItsOwnAndReadsOnlyItsFiles) {
  const Result<AppConfiguration> built = build_configuration(nullptr);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built->app.shared_folder, "/pdf-frame/");
  ASSERT_EQ(built->app.page_policies.size(), 1u);
  const auto& [page, policy] = *built->app.page_policies.begin();
  EXPECT_EQ(page, "/pdf-preview.html");
  EXPECT_EQ(policy, pdf_frame_content_policy());
  const std::string files = "app://localhost/pdf-frame/";
  const std::map<std::string, std::string> expected = {
      {"default-src", "'none'"},    {"script-src", files},       {"style-src", files},
      {"font-src", files},          {"connect-src", files},      {"worker-src", "blob:"},
      {"frame-ancestors", "app://localhost"}, {"object-src", "'none'"}, {"base-uri", "'none'"},
      {"form-action", "'none'"},
  };
  EXPECT_EQ(directives(policy), expected);
}

TEST(AppConfiguration, ServiceSettingsAreThoseOfTheBuildsSettingsFile) {
  const Result<ServiceSettings> expected = read_service_settings(test::read_file_bytes(PAIRSWEEP_SERVICE_SETTINGS));
  ASSERT_TRUE(expected.ok()) << expected.error().message;

  const ServiceSettings built = build_configuration(nullptr)->services;
  EXPECT_EQ(built.authority_base_url, expected->authority_base_url);
  EXPECT_EQ(built.client_id, expected->client_id);
  EXPECT_EQ(built.client_secret, expected->client_secret);
  EXPECT_EQ(built.redirect_uri, expected->redirect_uri);
  EXPECT_EQ(built.scope, "Files.ReadWrite.All User.Read offline_access");
  EXPECT_EQ(built.scope, expected->scope);
  EXPECT_EQ(built.graph_base_url, expected->graph_base_url);
  EXPECT_EQ(built.region_service_url, expected->region_service_url);
}

TEST(AppConfiguration, TheEmbeddedPagesAreServedWithTheirTypes) {
  const platform::AssetSource pages = embedded_pages();
  const Result<AppConfiguration> configuration = build_configuration(pages);
  for (const char* path : {"/index.html", "/splashscreen.html", "/pdf-preview.html"}) {
    const std::optional<platform::Served> served = configuration->app.assets(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_TRUE(served->bytes.starts_with("<!doctype html>")) << path;
  }
  // pdf.js's data files, beside the frame's script.
  for (const char* path : {"/pdf-frame/cmaps/UniJIS-UCS2-H.bcmap", "/pdf-frame/standard_fonts/FoxitSerif.pfb",
                           "/pdf-frame/wasm/openjpeg_nowasm_fallback.js"})
    EXPECT_TRUE(pages(path)) << path;
  EXPECT_FALSE(pages("/missing.html"));
  EXPECT_FALSE(pages("/index%2Ehtml")) << "the platform decodes the path; it is looked up as it comes";
}

TEST(AppConfiguration, ValuesThatFailTheirCheck) {
  platform::AppConfig app = build_configuration(nullptr)->app;
  EXPECT_FALSE(check_configuration(app));
  for (const char* version : {"1.1.0-beta.2+build.7", "0.0.0", "10.20.30"}) {
    app.version = version;
    EXPECT_FALSE(check_configuration(app)) << version;
  }
  for (const char* version : {"1.1", "1.1.0.0", "v1.1.0", "01.1.0", "1.1.0-", ""}) {
    app.version = version;
    EXPECT_TRUE(check_configuration(app)) << version;
  }
  app.version = "1.1.0";
  for (const char* label : {"", "main window", "splash.screen", "main"}) {
    platform::AppConfig broken = app;
    broken.windows[1].label = label;
    EXPECT_TRUE(check_configuration(broken)) << '"' << label << '"';
  }
}

// ---------------------------------------------------------------------------

struct StartUp {
  int status;
  std::string error_output;
};

StartUp start(const ConfigurationBuilder& build) {
  std::string program = "pairsweep";
  char* argv[] = {program.data(), nullptr};
  ::testing::internal::CaptureStderr();
  const int status = run_application(1, argv, build);
  return {status, ::testing::internal::GetCapturedStderr()};
}

TEST(StartUp, TheConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
  // A small default for new threads, so only an explicit stack size passes.
  pthread_attr_t restore;
  pthread_attr_t small;
  pthread_getattr_default_np(&restore);
  pthread_getattr_default_np(&small);
  pthread_attr_setstacksize(&small, 1024 * 1024);
  pthread_setattr_default_np(&small);

  std::size_t stack_size = 0;
  std::thread::id builder_thread;
  const StartUp run = start([&](platform::AssetSource) -> Result<AppConfiguration> {
    builder_thread = std::this_thread::get_id();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    return Error{"the values did not pass"};
  });
  pthread_setattr_default_np(&restore);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&restore);
  EXPECT_NE(builder_thread, std::this_thread::get_id());
  EXPECT_GE(stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.error_output, "Quenterby Pairsweep: failed to create the configuration: the values did not pass\n");
}

TEST(StartUp, FailuresBeforeTheEventLoopEndWithStatus101) {
  const StartUp out_of_memory = start([](platform::AssetSource) -> Result<AppConfiguration> { throw std::bad_alloc(); });
  EXPECT_EQ(out_of_memory.status, 101);
  EXPECT_TRUE(out_of_memory.error_output.starts_with("Quenterby Pairsweep: failed to create the configuration: "));

  // The platform refuses the identifier before it opens the display.
  const StartUp refused = start([](platform::AssetSource pages) {
    Result<AppConfiguration> configuration = build_configuration(std::move(pages));
    configuration->app.identifier = "not an identifier";
    return configuration;
  });
  EXPECT_EQ(refused.status, 101);
  EXPECT_EQ(refused.error_output,
            "Quenterby Pairsweep: failed to run the application: the application identifier not an identifier is not "
            "valid\n");
}

}  // namespace
}  // namespace pairsweep
