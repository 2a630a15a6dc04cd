/*
 * Exercises the static file layer: CandidateFiles maps a request path to the relative files tried
 * in order, ContentTypeFor picks a media type from the extension, and StaticFiles::Serve answers
 * from a root folder. The fixture builds a fresh temporary tree for each test and removes it
 * afterwards.
 */
#include "app/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tessiv::app {
namespace {

// Each path yields the exact name, then the name plus ".html", then the name as a folder holding
// index.html. A trailing slash is dropped and the root maps to index.html alone. Percent escapes,
// including an encoded slash and UTF-8 bytes, are decoded before the rule applies.
TEST(CandidateFilesTest, FollowsTheHostPathRule) {
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/", {"index.html"}},
      {"", {"index.html"}},
      {"/dashboard", {"dashboard", "dashboard.html", "dashboard/index.html"}},
      {"/dashboard/", {"dashboard", "dashboard.html", "dashboard/index.html"}},
      {"/manager%2Flive", {"manager/live", "manager/live.html", "manager/live/index.html"}},
      {"/assets/caf%C3%A9.png",
       {"assets/café.png", "assets/café.png.html", "assets/café.png/index.html"}},
  };
  for (const auto& c : cases) {
    auto got = CandidateFiles(c.path);
    ASSERT_TRUE(got.has_value()) << c.path;
    EXPECT_EQ(*got, c.expected) << c.path;
  }
}

// The refused inputs are a literal "..", a percent-encoded ".." in either case, a backslash, an
// encoded NUL, a bad hex escape and an escape cut short. Each is reported as no value at all, not
// as an empty list.
TEST(CandidateFilesTest, RefusesPathsThatLeaveTheRoot) {
  for (const char* path :
       {"/../etc/passwd", "/a/%2e%2e/b", "/%2E%2E", "/a\\b", "/x%00y", "/bad%zz", "/cut%4"}) {
    EXPECT_FALSE(CandidateFiles(path).has_value()) << path;
  }
  // Dots inside a name are ordinary characters.
  EXPECT_TRUE(CandidateFiles("/file..name.js").has_value());
}

TEST(ContentTypeTest, ByExtension) {
  EXPECT_EQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("assets/app-1a2b.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("favicon.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeFor("fonts/x.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("dashboard.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("some.dir/noext"), "application/octet-stream");
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and the test name keep each test's folder apart from other tests and other runs.
    root_ = std::filesystem::temp_directory_path() /
            ("tessiv-static-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "manager");
    std::filesystem::create_directories(root_ / "assets");
    Write("index.html", "start");
    Write("dashboard.html", "dash");
    Write("manager/live.html", "live");
    Write("assets/app-abc123.js", "code");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& name, const std::string& body) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any Serve call.
    std::ofstream(root_ / name) << body;
  }
  std::filesystem::path root_;
};

TEST_F(StaticFilesTest, ServesRoutesAndAssets) {
  StaticFiles files(root_.string());
  EXPECT_EQ(files.Serve("/").body, "start");
  EXPECT_EQ(files.Serve("/dashboard/").body, "dash");
  EXPECT_EQ(files.Serve("/manager/live").body, "live");
  auto script = files.Serve("/assets/app-abc123.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "code");
  // A path that leaves the root is answered 400, not 404.
  EXPECT_EQ(files.Serve("/../index.html").status, 400);
}

TEST_F(StaticFilesTest, MissServesTheNotFoundDocumentWhenPresent) {
  StaticFiles files(root_.string());
  EXPECT_EQ(files.Serve("/no-such-page").status, 404);
  // This file is written after the StaticFiles object was built, yet the next request finds it, so
  // the not-found page is looked up on each miss.
  Write("404.html", "gone");
  auto res = files.Serve("/no-such-page");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "gone");
  // A folder is not a file: /manager has no manager.html here.
  EXPECT_EQ(files.Serve("/manager").status, 404);
}

}  // namespace
}  // namespace tessiv::app
