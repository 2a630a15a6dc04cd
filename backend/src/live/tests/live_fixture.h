// A real server on loopback for protocol tests: SQLite store, live server, WebSocket
// transport, plus a policy and a token verifier the tests steer.
#ifndef TESSIV_LIVE_TESTS_LIVE_FIXTURE_H_
#define TESSIV_LIVE_TESTS_LIVE_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <deque>
#include <filesystem>
#include <functional>

#include "live/live_server.h"
#include "net/http_server.h"
#include "net/ws_test_client.h"
#include "store/store.h"
#include "support/scratch_path.h"

namespace tessiv::live::testing {

namespace json = boost::json;

// Each hook a test leaves empty falls back to allowing the request (or to a default RowFilter for
// list filters), so a test assigns only the decisions it wants to steer.
class TestPolicy final : public AccessPolicy {
 public:
  std::function<Decision(const AuthContext&, const store::ResourcePath&, const store::Document*)>
      get;
  std::function<Decision(const AuthContext&, const store::Query&)> list;
  std::function<RowFilter(const AuthContext&, const store::Query&)> list_filter;
  std::function<Decision(const AuthContext&, const store::ResourcePath&, const store::Document*,
                         const store::Document*, WriteKind)>
      write;

  Decision CanGet(const AuthContext& c, const store::ResourcePath& p,
                  const store::Document* d) override {
    return get ? get(c, p, d) : Decision::Allow();
  }
  Decision CanList(const AuthContext& c, const store::Query& q) override {
    return list ? list(c, q) : Decision::Allow();
  }
  RowFilter ListFilter(const AuthContext& c, const store::Query& q) override {
    // With no hook set this returns a default-constructed RowFilter, which the model test's
    // reference check treats as letting every document through.
    return list_filter ? list_filter(c, q) : RowFilter();
  }
  Decision CanWrite(const AuthContext& c, const store::ResourcePath& p, const store::Document* b,
                    const store::Document* a, WriteKind k) override {
    return write ? write(c, p, b, a, k) : Decision::Allow();
  }
};

// Tokens read "uid/session/expires_at_micros"; "bad" is refused.
class TestVerifier final : public TokenVerifier {
 public:
  // Any other token is split on '/': "u1/s9/500" gives uid u1, session s9, expiry 500; "u2" alone
  // gives session "s-u2" and expiry 0. Every accepted token carries the claim orgId "o1".
  store::Status Verify(std::string_view token, AuthContext* out) override {
    if (token == "bad" || token.empty()) return store::Status::Unauthenticated("invalid token");
    std::vector<std::string> parts;
    std::string cur;
    for (char c : token) {
      if (c == '/') {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    // Pushes the piece after the last '/', so a token without a slash still yields one part.
    parts.push_back(cur);
    out->uid = parts[0];
    out->session_id = parts.size() > 1 ? parts[1] : "s-" + parts[0];
    out->expires_at_micros = parts.size() > 2 ? std::stoll(parts[2]) : 0;
    out->claims = {{"orgId", "o1"}};
    return store::Status::Ok();
  }
};

// One client connection with request ids and a queue of pushed frames.
class Client {
 public:
  // Connects at construction; Connect() in the fixture checks connected() afterwards.
  explicit Client(uint16_t port) { connected_ = ws_.Connect(port); }
  bool connected() const { return connected_; }
  net::WsTestClient& ws() { return ws_; }

  // Sends a request and returns its reply; pushed frames met on the way are queued.
  json::object Call(const std::string& op, json::object body = {}) {
    // Ids start at 1 and grow per connection; NextId() takes one without sending, for requests
    // built by hand.
    const int64_t id = next_id_++;
    body["id"] = id;
    body["op"] = op;
    ws_.SendText(json::serialize(body));
    return ReplyTo(id);
  }
  // Each frame wait lasts up to 5000 ms. A timeout returns a {"timeout": true} object rather than
  // failing, so callers see it in the reply. Every frame that is not this reply is set aside in
  // pushes_.
  json::object ReplyTo(int64_t id) {
    for (;;) {
      auto frame = NextRaw(5000);
      if (!frame) return {{"timeout", true}};
      if (frame->contains("id") && frame->at("id") == id) return *frame;
      pushes_.push_back(std::move(*frame));
    }
  }
  int64_t NextId() { return next_id_++; }
  // The next pushed frame (snapshot, listenError, ...), or an empty object.
  json::object Push(int timeout_ms = 5000) {
    // Set-aside frames come back first and in arrival order. They can include replies set aside by
    // Push itself, not only pushed frames.
    if (!pushes_.empty()) {
      auto f = std::move(pushes_.front());
      pushes_.pop_front();
      return f;
    }
    for (;;) {
      auto frame = NextRaw(timeout_ms);
      if (!frame) return {};
      // Frames without an "id" are pushes; those with one are replies.
      if (!frame->contains("id")) return *frame;
      pushes_.push_back(std::move(*frame));  // A late reply; keep it for whoever asks.
    }
  }
  std::optional<json::object> NextRaw(int timeout_ms) {
    auto text = ws_.Receive(timeout_ms);
    // nullopt on timeout or when nothing more arrives. Each frame is assumed to be a JSON object.
    if (!text) return std::nullopt;
    return json::parse(*text).as_object();
  }

 private:
  net::WsTestClient ws_;
  bool connected_ = false;
  int64_t next_id_ = 1;
  std::deque<json::object> pushes_;
};

class LiveFixture : public ::testing::Test {
 protected:
  // The order matters: the live server needs the store and the fixture's clock, and the HTTP
  // server needs the live acceptor before it listens. Plain HTTP requests get 404.
  void SetUp() override {
    dir_ = tessiv::testing::FreshScratchPath("tessiv-live");
    std::filesystem::create_directories(dir_);
    if (memory_store_) {
      store_ = store::NewMemoryStore();
    } else {
      ASSERT_TRUE(store::OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store_).ok());
    }
    LiveOptions options;
    // Reads the atomic on every call, so a test can move time while server threads read it.
    options.now_micros = [this] { return now_micros_.load(); };
    live_ = std::make_unique<LiveServer>(*store_, policy_, verifier_, options);
    server_ = std::make_unique<net::HttpServer>(net::ServerOptions{}, [](const net::HttpRequest&) {
      return net::HttpResponse{404, {}, ""};
    });
    server_->AddWebSocketRoute(kLivePath, live_->Acceptor());
    std::string error;
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
  }
  // Stops the transport first so no connection reaches the live server during its destruction. The
  // live server goes before the store it must not outlive.
  void TearDown() override {
    server_.reset();
    live_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<Client> Connect(const std::string& token = "") {
    auto c = std::make_unique<Client>(server_->Port());
    EXPECT_TRUE(c->connected());
    // An empty token leaves the connection anonymous. Otherwise it authenticates and expects a
    // "result" reply.
    if (!token.empty()) {
      auto r = c->Call("auth", {{"token", token}});
      EXPECT_TRUE(r.contains("result")) << json::serialize(r);
    }
    return c;
  }

  static json::object Commit(Client& c, json::array writes, bool transaction = false) {
    json::object body{{"writes", std::move(writes)}};
    if (transaction) body["transaction"] = true;
    return c.Call("commit", std::move(body));
  }
  static std::string ErrorCode(const json::object& reply) {
    // "ok" stands for a reply without an error, so tests compare codes with one EXPECT_EQ.
    if (!reply.contains("error")) return "ok";
    return std::string(reply.at("error").at("code").as_string());
  }
  static std::string ErrorMessage(const json::object& reply) {
    if (!reply.contains("error")) return "";
    return std::string(reply.at("error").at("message").as_string());
  }

  // Read in SetUp, so a subclass sets it before calling LiveFixture::SetUp.
  bool memory_store_ = false;  // Set before SetUp for tests that need no disk.
  std::filesystem::path dir_;
  // Atomic because the server's threads call the clock while the test thread changes it.
  std::atomic<int64_t> now_micros_{1'765'800'000'000'000};
  TestPolicy policy_;
  TestVerifier verifier_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<LiveServer> live_;
  std::unique_ptr<net::HttpServer> server_;
};

// Shorthand for JSON literals in expectations.
inline json::value J(const char* text) { return json::parse(text); }

}  // namespace tessiv::live::testing

#endif  // TESSIV_LIVE_TESTS_LIVE_FIXTURE_H_
