// Runs the suite in a private environment, or plays a later start of the
// application when the suite starts this executable again.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/webview_app.hpp"
#include "test_environment.hpp"

namespace pairsweep::platform::test {

namespace {

std::string root_folder;

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void prepare_environment() {
  char pattern[] = "/tmp/pairsweep-platform-XXXXXX";
  root_folder = mkdtemp(pattern);
  const std::filesystem::path root = root_folder;
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  // A home of its own, with the desktop's download folder in it: nothing may land there.
  setenv("HOME", (root / "home").c_str(), 1);
  std::filesystem::create_directories(root / "home/Downloads");
  write_file(root / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to wait for
  // Core X events, so the clicks that gdk_test_simulate_button sends arrive.
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  // Web processes outlive the suite by a moment; nothing of theirs may write to the removed folder.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

  const std::filesystem::path opener = root / "open-url.sh";
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.txt").string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  write_file(root / "data/applications/pairsweep-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" + opener.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "x-scheme-handler/tel;x-scheme-handler/file;x-scheme-handler/javascript;x-scheme-handler/ftp;\n");
  std::string defaults = "[Default Applications]\n";
  for (const char* scheme : {"http", "https", "mailto", "tel", "file", "javascript", "ftp"})
    defaults += std::string("x-scheme-handler/") + scheme + "=pairsweep-test-browser.desktop\n";
  write_file(root / "config/mimeapps.list", defaults);
}

// A later start must hand over and end with 0; becoming primary shows as 42.
int play_second_start(int argc, char** argv) {
  App app(AppConfig{.identifier = test_identifier, .windows = {WindowSettings{.label = "second", .url = "/"}}},
          AppHooks{.on_ready = [](App&) { std::_Exit(42); }});
  Result<int> status = app.run(argc, argv);
  return status ? *status : 101;
}

}  // namespace

const std::string& test_root() { return root_folder; }

std::vector<std::string> opened_urls() {
  std::ifstream file(std::filesystem::path(root_folder) / "opened.txt");
  std::vector<std::string> urls;
  for (std::string line; std::getline(file, line);) urls.push_back(line);
  return urls;
}

}  // namespace pairsweep::platform::test

int main(int argc, char** argv) {
  using namespace pairsweep::platform::test;
  if (std::getenv(second_start_variable)) return play_second_start(argc, argv);
  prepare_environment();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(test_root());
  return result;
}
