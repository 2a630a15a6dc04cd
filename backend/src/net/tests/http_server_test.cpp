#include "net/http_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/request_log.h"
#include "app/router.h"
#include "support/http_client.h"

namespace tessiv {
namespace {

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tessiv-http-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / "index.html") << "<h1>Tessiv</h1>";
    router_ = std::make_unique<app::Router>(root_.string());
    server_ = std::make_unique<net::HttpServer>(
        net::ServerOptions{}, [this](const net::HttpRequest& req) { return router_->Handle(req); },
        [this](const net::RequestRecord& r) {
          std::lock_guard lock(mutex_);
          records_.push_back(r);
        });
    std::string error;
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;
  std::unique_ptr<app::Router> router_;
  std::unique_ptr<net::HttpServer> server_;
  std::mutex mutex_;
  std::vector<net::RequestRecord> records_;
};

TEST_F(HttpServerTest, AnswersHealthAndFilesOnOneKeptAliveConnection) {
  testing::HttpClient client(server_->Port());
  auto health = client.Send("GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  auto page = client.Send("GET", "/?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<h1>Tessiv</h1>");
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(client.Send("POST", "/").status, 405);
}

TEST_F(HttpServerTest, ObserverSeesEveryRequest) {
  testing::HttpClient client(server_->Port());
  client.Send("GET", "/healthz?token=secret");
  client.Send("GET", "/missing");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].status, 200);
  EXPECT_EQ(records_[1].status, 404);
  const std::string line = app::FormatRequestLine(records_[0], "T");
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_NE(line.find("GET /healthz 200"), std::string::npos) << line;
}

TEST_F(HttpServerTest, SecondListenerOnTheSamePortNamesThePort) {
  net::ServerOptions options;
  options.port = server_->Port();
  net::HttpServer second(options, [](const net::HttpRequest&) { return net::HttpResponse{}; });
  std::string error;
  EXPECT_FALSE(second.Listen(&error));
  EXPECT_NE(error.find("port " + std::to_string(server_->Port()) + " is already in use"),
            std::string::npos)
      << error;
}

TEST_F(HttpServerTest, OversizedBodyIsRefused) {
  testing::HttpClient client(server_->Port());
  auto res = client.SendRaw(
      "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 20000000\r\n\r\npartial");
  EXPECT_EQ(res.status, 413);
}

}  // namespace
}  // namespace tessiv
