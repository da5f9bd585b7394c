#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "file_bytes.hpp"
#include "shell/asset_table.hpp"

namespace pairsweep {
namespace {

namespace fs = std::filesystem;

// The built page folder that the table was generated from.
const fs::path dist_dir = PAIRSWEEP_UI_DIST_DIR;

// Every quoted attribute value of the page that names a file under /assets/.
std::vector<std::string> asset_references(const std::string& html) {
  std::vector<std::string> references;
  for (auto at = html.find("=\"/assets/"); at != std::string::npos; at = html.find("=\"/assets/", at + 1)) {
    const auto start = at + 2;
    references.push_back(html.substr(start, html.find('"', start) - start));
  }
  return references;
}

std::string decompressed(std::string_view key) {
  const Asset* asset = find_asset(key);
  if (!asset) return "(no asset " + std::string(key) + ")";
  return decompress_asset(*asset).value_or("(bad stream)");
}

TEST(AssetTable, HoldsEveryBuiltFileByteForByte) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist_dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const auto key = "/" + entry.path().lexically_relative(dist_dir).generic_string();
    const Asset* asset = find_asset(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->key, key);
    EXPECT_EQ(asset->content_type, content_type_for(key));
    const auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << key;
    EXPECT_TRUE(*bytes == test::read_file_bytes(entry.path())) << key << " differs from the built file";
  }
  EXPECT_EQ(embedded_assets().size(), files);
  EXPECT_TRUE(std::ranges::is_sorted(embedded_assets(), {}, &Asset::key));
}

TEST(AssetTable, ServesThePagesAndWhatTheyReferenceWithTheirTypes) {
  const std::pair<const char*, const char*> expected[] = {
      {"/index.html", "text/html"},       {"/splashscreen.html", "text/html"}, {"/splash.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},         {"/bg.png", "image/png"},            {"/onedrive.svg", "image/svg+xml"},
      {"/folder.svg", "image/svg+xml"},   {"/pdf.svg", "image/svg+xml"},       {"/csv.svg", "image/svg+xml"},
      {"/txt.svg", "image/svg+xml"},      {"/html.svg", "image/svg+xml"},      {"/png.svg", "image/svg+xml"},
      {"/video.svg", "image/svg+xml"},    {"/audio.svg", "image/svg+xml"},     {"/file.svg", "image/svg+xml"},
  };
  for (const auto& [key, type] : expected) {
    const Asset* asset = find_asset(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->content_type, type) << key;
  }

  // The main page's shell names exactly one module script and one style sheet,
  // and a module script runs only when served as text/javascript.
  const auto shell = decompressed("/index.html");
  std::vector<std::string> types;
  for (const auto& reference : asset_references(shell)) {
    const Asset* asset = find_asset(reference);
    ASSERT_NE(asset, nullptr) << reference;
    types.emplace_back(asset->content_type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"text/javascript", "text/css"}));
  for (const char* fragment : {R"(<html lang="en">)", R"(<meta charset="UTF-8")",
                               R"(<meta name="viewport" content="width=device-width, initial-scale=1.0")",
                               R"(<script type="module" crossorigin src=)", R"(<link rel="stylesheet" crossorigin href=)"})
    EXPECT_NE(shell.find(fragment), std::string::npos) << fragment;
  const auto body_start = shell.find("<body>") + 6;
  const auto body = shell.substr(body_start, shell.find("</body>") - body_start);
  const auto first = body.find_first_not_of(" \n");
  EXPECT_EQ(body.substr(first, body.find_last_not_of(" \n") + 1 - first), R"(<div id="root"></div>)");
}

TEST(AssetTable, ContentTypeFollowsTheExtensionOfTheLastSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-6v1WXzP4.js", "text/javascript"},
      {"/assets/index-CuBsOdOl.css", "text/css"},
      {"/splash.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/LOGO.PNG", "image/png"},
      {"/manifest.json", "application/json"},
      {"/.DS_Store", "application/octet-stream"},
      {"/notes.txt", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/v1.css/README", "application/octet-stream"},
      {"/index.html.map", "application/octet-stream"},
      {"/script.jsx", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetTable, LooksUpExactKeysOnly) {
  ASSERT_NE(find_asset("/index.html"), nullptr);
  EXPECT_EQ(find_asset("/index.html")->key, "/index.html");
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html/", "/index.html?x=1", "//index.html", "/", "",
                          "/missing.png", "/assets/"})
    EXPECT_EQ(find_asset(key), nullptr) << key;
}

TEST(AssetTable, RejectsValuesThatAreNotOneCompleteStream) {
  const Asset* splash = find_asset("/splashscreen.html");
  ASSERT_NE(splash, nullptr);
  const std::vector<unsigned char> whole(splash->brotli.begin(), splash->brotli.end());
  ASSERT_TRUE(decompress_asset(*splash));

  auto trailing = whole;
  trailing.push_back(0);
  const std::pair<const char*, std::vector<unsigned char>> cases[] = {
      {"truncated", {whole.begin(), whole.end() - 1}},
      {"a byte after the stream", trailing},
      {"not brotli", {'<', 'h', 't', 'm', 'l', '>', 0xff, 0xff}},
      {"empty", {}},
  };
  for (const auto& [what, bytes] : cases)
    EXPECT_EQ(decompress_asset(Asset{"/x", "text/html", bytes}), std::nullopt) << what;
}

}  // namespace
}  // namespace pairsweep
