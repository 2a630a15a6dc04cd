/*
 * Tests the request-path rule, percent decoding, the choice of content type and the embedded asset
 * table. Resolve runs ResolveAsset against a fixed set of file names, with a lookup callback that
 * answers only from that set. Each case therefore checks which table key a request path maps to,
 * without touching the disk.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/path_rule.h"

namespace tessiv::host {
namespace {

// std::less<> lets contains() take the string_view from the lookup without building a std::string.
const std::set<std::string, std::less<>> kFixture = {
    "index.html",         "dashboard.html", "manager/live.html", "docs/index.html",
    "assets/app-1a2b.js", "dashboard.txt",  "café.html"};

std::string Resolve(std::string_view path,
                    const std::set<std::string, std::less<>>& files = kFixture) {
  auto choice = ResolveAsset(path, [&](std::string_view key) { return files.contains(key); });
  return choice ? choice->key : "<none>";
}

TEST(PathRuleTest, MapsRequestPathsToFiles) {
  struct Case {
    const char* path;
    const char* file;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/dashboard", "dashboard.html"},
      {"/dashboard/", "dashboard.html"},  // one trailing slash dropped
      {"/manager/live", "manager/live.html"},
      {"/manager%2Flive", "manager/live.html"},
      {"/manager%2flive/", "manager/live.html"},
      {"/docs", "docs/index.html"},
      {"/dashboard.txt", "dashboard.txt"},
      {"/assets/app-1a2b.js", "assets/app-1a2b.js"},
      {"/caf%C3%A9", "café.html"},
      {"/no-such-page", "index.html"},      // the start page redirects from there
      {"/dashboard//", "index.html"},       // only one slash is dropped
      {"/../../etc/passwd", "index.html"},  // a table lookup never reaches the disk
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.path), c.file) << c.path;
}

TEST(PathRuleTest, NothingWithoutIndexHtml) {
  // With no index.html there is no fallback, so an unknown path resolves to nothing, while an
  // exact page still resolves.
  EXPECT_EQ(Resolve("/nowhere", {"dashboard.html"}), "<none>");
  EXPECT_EQ(Resolve("/dashboard", {"dashboard.html"}), "dashboard.html");
}

TEST(PathRuleTest, PercentDecodingKeepsMalformedEscapesAndReplacesBadUtf8) {
  EXPECT_EQ(PercentDecodeUtf8("/a%20b"), "/a b");
  // A "%" without two hex digits after it is kept as literal text.
  EXPECT_EQ(PercentDecodeUtf8("/100%"), "/100%");
  EXPECT_EQ(PercentDecodeUtf8("/%zz%4"), "/%zz%4");
  EXPECT_EQ(PercentDecodeUtf8("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(PercentDecodeUtf8("/%C3"), "/\xEF\xBF\xBD");                 // cut sequence
  EXPECT_EQ(PercentDecodeUtf8("/%C0%AF"), "/\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
  EXPECT_EQ(PercentDecodeUtf8("/%E2%82%AC"), "/€");
}

TEST(ContentTypeTest, SignatureFirstThenExtension) {
  const std::string png("\x89PNG\r\n\x1a\n....", 12);
  const std::string woff2 = "wOF2....";
  // The leading newline and spaces before the doctype still count as HTML content.
  const std::string html = "\n  <!DOCTYPE html><html>";
  // The binary contents below that hold zero bytes are built with explicit lengths, since a C
  // string would end at the first zero.
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  } cases[] = {
      {"/dashboard", html, "text/html"},
      {"/no-such-page.txt", html, "text/html"},  // served index.html: content wins
      {"/dashboard.txt", "1:HL[\"x\"]", "text/plain"},
      {"/assets/app.js", "import x from './y.js'", "text/javascript"},
      {"/assets/app.mjs", "export {}", "text/javascript"},
      {"/assets/app.css", "body{}", "text/css"},
      {"/manifest.json", "{\"name\":\"Tessiv\"}", "application/json"},
      {"/favicon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"/sports/f1.svg", "<!DOCTYPE svg><html>", "image/svg+xml"},  // svg always by extension
      {"/logo.bin", png, "image/png"},
      {"/font.woff2", woff2, "font/woff2"},
      {"/sounds/celebration.mp3", "ID3\x04...", "audio/mpeg"},
      {"/assets/login-bg.webp", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/favicon.ico", std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
      {"/LICENSE", "plain words", "application/octet-stream"},
      {"/app.js.map", "{\"version\":3}", "text/html"},  // any other extension
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeFor(c.path, c.content), c.type) << c.path;
}

TEST(AssetTableTest, DecompressesWhatTheGeneratorStored) {
  // The 5000 repeated 'x' characters let the page compress to under a tenth of its size, which the
  // EXPECT_LT below checks.
  const std::string page = "<!doctype html><title>Tessiv</title>" + std::string(5000, 'x');
  std::string blob = BrotliCompress(page);
  const std::size_t page_size = blob.size();
  // Garbage follows right after the stream; its 26 characters are exactly the span of the
  // broken.js entry.
  blob += "garbage that is not brotli";
  // As these values show, each entry gives a name, an offset into the blob, a stored length and an
  // unpacked length; index.html spans bytes 0 to page_size.
  const EmbeddedFile files[] = {
      {"index.html", 0, static_cast<std::uint32_t>(page_size),
       static_cast<std::uint32_t>(page.size())},
      {"broken.js", static_cast<std::uint32_t>(page_size), 26, 100},
  };
  AssetTable table(files, reinterpret_cast<const unsigned char*>(blob.data()));
  EXPECT_LT(page_size, page.size() / 10);
  auto read = table.Read("index.html");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), page);
  EXPECT_FALSE(table.Read("broken.js").ok());
  // A missing name fails with a message that names the file, unlike the decompression failure of
  // broken.js.
  EXPECT_EQ(table.Read("missing.css").error(), "no such file: missing.css");
}

}  // namespace
}  // namespace tessiv::host
