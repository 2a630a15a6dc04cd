/*
 * Exercises HttpServer end to end over loopback sockets with the test HttpClient. The fixture
 * serves an app::Router over a per-test temporary folder holding index.html, listens on a free
 * port, serves on background threads, and collects every RequestRecord from the observer under a
 * mutex. The tests cover keep-alive routing, the access-log record, the error text for a taken
 * port, and body limits. They also cover malformed requests answered with a status and Connection:
 * close, bodies streamed to a spool folder and removed after the answer, and asynchronous handlers
 * that leave a single I/O thread free.
 */
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/request_log.h"
#include "app/router.h"
#include "support/http_client.h"

namespace tessiv {
namespace {

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so each test gets its own folder, which TearDown removes.
    root_ = std::filesystem::temp_directory_path() /
            ("tessiv-http-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / "index.html") << "<h1>Tessiv</h1>";
    router_ = std::make_unique<app::Router>(root_.string());
    // ServerOptions{} keeps port 0, so the server picks a free port that the tests read through
    // Port(). The observer runs on server threads, hence the lock around records_.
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
    // The server goes before root_ is removed, since its handler serves files from that folder
    // through router_.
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
  // Both requests and the POST share one client; the query in "/?x=1" does not stop "/" from
  // serving index.html, while POST on "/" gets 405.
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
  // The first request carried "token=secret" in its query; the formatted line must leave it out
  // yet still show "GET /healthz 200".
  const std::string line = app::FormatRequestLine(records_[0], "T");
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_NE(line.find("GET /healthz 200"), std::string::npos) << line;
}

TEST_F(HttpServerTest, SecondListenerOnTheSamePortNamesThePort) {
  net::ServerOptions options;
  // The fixture's server already holds this port, so Listen must fail with a sentence naming it.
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
  // Announces 20000000 bytes, far over the default 1 MiB (1048576) body_limit, but sends only
  // "partial": the 413 comes from the header alone.
  auto res = client.SendRaw(
      "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 20000000\r\n\r\npartial");
  EXPECT_EQ(res.status, 413);
}

// Requests the server will not serve get the standard status before it closes.
TEST_F(HttpServerTest, BadRequestsGetAnHttpAnswer) {
  // The 9000-byte target still gets 414, so an overlong target is refused on its own and not only
  // through the header size limit.
  const std::string big(20000, 'a');
  const struct {
    const char* name;
    std::string raw;
    int status;
  } cases[] = {
      {"long address", "GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"long address under the header limit",
       "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"large headers", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n", 431},
      {"bad Content-Length", "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n",
       400},
      {"two Content-Lengths",
       "POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400},
      {"broken chunks",
       "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\nzz\r\nhi\r\n0\r\n\r\n",
       400},
      {"chunked twice",
       "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
       400},
      {"unknown coding", "POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nab",
       501},
      {"malformed request line", "GARBAGE\r\n\r\n", 400},
      {"not HTTP", "GET / FTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"HTTP/3", "GET / HTTP/3\r\nHost: x\r\n\r\n", 505},
  };
  // A fresh connection per case, since every answer here must carry Connection: close.
  for (const auto& c : cases) {
    testing::HttpClient client(server_->Port());
    auto res = client.SendRaw(c.raw);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.headers["connection"], "close") << c.name;
  }
}

// JSON routes take small bodies; the upload route streams large ones to a file.
TEST(BodyLimitTest, EachRouteHasItsLimitAndUploadsGoToDisk) {
  const auto spool = std::filesystem::temp_directory_path() / "tessiv-spool-test";
  std::filesystem::remove_all(spool);
  net::ServerOptions options;
  // 1024 bytes for every route outside /upload/; under /upload/ up to 8 MiB, written to a file in
  // spool_dir.
  options.body_limit = 1024;
  options.body_routes = {{"/upload/", 8 * 1024 * 1024, true}};
  options.spool_dir = spool.string();
  std::string seen_file;
  // Reports how much arrived in req.body and how much in all, reading body_file when the transport
  // set one.
  net::HttpServer server(options, [&](const net::HttpRequest& req) {
    std::string text = req.body;
    if (!req.body_file.empty()) {
      seen_file = req.body_file;
      std::ifstream in(req.body_file, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    return net::HttpResponse{
        200,
        {},
        std::to_string(req.body.size()) + " in memory, " + std::to_string(text.size()) + " in all"};
  });
  std::string error;
  ASSERT_TRUE(server.Listen(&error)) << error;
  server.Start();
  testing::HttpClient client(server.Port());

  // 1000 bytes fit the 1024-byte limit and stay in memory.
  EXPECT_EQ(client.Send("POST", "/json", std::string(1000, '{')).body,
            "1000 in memory, 1000 in all");
  // Refused from its Content-Length, while the client is still sending.
  EXPECT_EQ(client.Send("POST", "/json", std::string(2 * 1024 * 1024, '{')).status, 413);
  // The chunk size 800 is hex for 2048 bytes, twice the limit, so a chunked body with no
  // Content-Length is refused as well.
  auto chunked =
      testing::HttpClient(server.Port())
          .SendRaw("POST /json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   std::string("800\r\n") + std::string(2048, 'a') + "\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 413);

  // 5 MiB is under the 8 MiB upload limit; none of it arrives in req.body.
  const std::string video(5 * 1024 * 1024, 'v');
  EXPECT_EQ(client.Send("PUT", "/upload/clip.mp4", video).body,
            "0 in memory, " + std::to_string(video.size()) + " in all");
  ASSERT_FALSE(seen_file.empty());
  // The handler recorded the file's path; it must lie directly in spool_dir and be gone once the
  // answer came.
  EXPECT_EQ(std::filesystem::path(seen_file).parent_path(), spool);
  EXPECT_FALSE(std::filesystem::exists(seen_file));  // Removed once answered.
  // 9 MiB exceeds the 8 MiB limit; the refused upload must leave no partial file in the spool.
  EXPECT_EQ(client.Send("PUT", "/upload/huge", std::string(9 * 1024 * 1024, 'v')).status, 413);
  EXPECT_TRUE(std::filesystem::is_empty(spool));
  std::filesystem::remove_all(spool);
}

// Handlers that answer later (hashing, for one) hold neither the I/O thread nor the
// other connections; answers may come from any thread, in any order.
TEST(AsyncHandlerTest, PendingAnswersLeaveTheOnlyThreadFree) {
  std::mutex mutex;
  std::condition_variable parked_changed;
  std::vector<net::Responder> parked;
  app::Router router("");
  // Parks each responder without answering, so its request stays pending until the test answers
  // it.
  router.Mount("/slow", [&](const net::HttpRequest&, net::Responder respond) {
    std::lock_guard lock(mutex);
    parked.push_back(std::move(respond));
    parked_changed.notify_all();
  });
  // Drops its responder unanswered; the server must still send 500.
  router.Mount("/forgetful", [](const net::HttpRequest&, net::Responder) {});
  net::ServerOptions options;
  // One I/O thread: if pending requests held it, the probe below would never be served.
  options.threads = 1;
  net::HttpServer server(options, [&router](const net::HttpRequest& r, net::Responder respond) {
    router.Dispatch(r, std::move(respond));
  });
  std::string error;
  ASSERT_TRUE(server.Listen(&error)) << error;
  server.Start();

  constexpr int kSlow = 3;
  std::vector<std::future<testing::ClientResponse>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::async(std::launch::async, [port = server.Port()] {
      return testing::HttpClient(port).Send("GET", "/slow");
    }));
  }
  {
    std::unique_lock lock(mutex);
    // Waits until all three requests have reached the handler and are pending.
    parked_changed.wait(lock, [&] { return parked.size() == kSlow; });
  }
  testing::HttpClient probe(server.Port());
  EXPECT_EQ(probe.Send("GET", "/healthz").status, 200);
  // A handler that drops its responder still gets its connection an answer.
  EXPECT_EQ(probe.Send("GET", "/forgetful").status, 500);
  EXPECT_EQ(probe.Send("GET", "/healthz").status, 200);

  // Answers from another thread in reverse order; the second call on each responder is ignored, so
  // every client sees 200.
  std::thread answerer([&] {
    for (int i = kSlow - 1; i >= 0; --i) {
      parked[i]({200, {}, "answer " + std::to_string(i)});
      parked[i]({201, {}, "ignored"});  // Only the first answer counts.
    }
  });
  answerer.join();
  std::set<std::string> bodies;
  for (auto& call : slow) {
    auto res = call.get();
    EXPECT_EQ(res.status, 200);
    bodies.insert(res.body);
  }
  EXPECT_EQ(bodies, (std::set<std::string>{"answer 0", "answer 1", "answer 2"}));
}

}  // namespace
}  // namespace tessiv
