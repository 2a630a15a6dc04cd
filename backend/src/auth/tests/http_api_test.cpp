/*
 * Runs the auth HTTP handler behind a real HttpServer with one I/O thread on a loopback port, and
 * talks to it with an HTTP client. Requests go from the server to the router to the auth handler.
 * The fixture wraps that handler to count, under mutex_, every call that has returned. The tests
 * cover the JSON sign-in, refresh and sign-out flow, error bodies and statuses, and the HTML
 * password reset page. They also check that sign-ins waiting for password hashing do not hold the
 * I/O thread.
 */
#include "auth/http_api.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "app/router.h"
#include "net/http_server.h"
#include "support/http_client.h"

namespace tessiv::auth {
namespace {

class AuthHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named per process so concurrent test processes do not share an outbox, and
    // leftovers from an earlier run are removed first.
    outbox_ = std::filesystem::temp_directory_path() /
              ("tessiv-http-outbox-" + std::to_string(::getpid()));
    std::filesystem::remove_all(outbox_);
    std::string error;
    AuthOptions options;
    options.hash = HashParams::Minimum();
    options.hash_threads = 1;
    service_ = std::make_unique<AuthService>(
        AccountStore::Open(":memory:", &error), TokenSigner::Ephemeral(),
        std::make_unique<Mailer>(outbox_.string(), SystemNowMs), SystemNowMs, options);
    ASSERT_TRUE(service_->CreateAccount("zoe@acme.fr", "password-1", {{"orgId", "acme"}}).ok());
    // The wrapper counts a request once the auth handler has returned, whether or not it has
    // responded yet; the hasher test relies on this to know every sign-in has been handed off.
    router_.Mount(std::string(kAuthPrefix), [this, auth = MakeAuthHandler(*service_, nullptr)](
                                                const net::HttpRequest& r, net::Responder respond) {
      auth(r, std::move(respond));
      std::lock_guard lock(mutex_);
      ++handed_off_;
      handed_off_changed_.notify_all();
    });
    net::ServerOptions server_options;
    server_options.threads = 1;  // A handler that held it would stall every other request.
    server_ = std::make_unique<net::HttpServer>(
        server_options, [this](const net::HttpRequest& r, net::Responder respond) {
          router_.Dispatch(r, std::move(respond));
        });
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
    client_ = std::make_unique<testing::HttpClient>(server_->Port());
  }
  void TearDown() override {
    server_->Stop();
    std::filesystem::remove_all(outbox_);
  }

  boost::json::object Post(const std::string& path, const std::string& body, int* status) {
    auto res = client_->Send("POST", path, body, {{"Content-Type", "application/json"}});
    *status = res.status;
    boost::system::error_code ec;
    auto parsed = boost::json::parse(res.body, ec);
    // A body that is not a JSON object comes back as an empty object, so a failed request shows up
    // as missing fields rather than a parse exception here.
    return !ec && parsed.is_object() ? parsed.as_object() : boost::json::object{};
  }

  std::filesystem::path outbox_;
  std::unique_ptr<AuthService> service_;
  app::Router router_{""};
  std::unique_ptr<net::HttpServer> server_;
  std::unique_ptr<testing::HttpClient> client_;
  std::mutex mutex_;
  std::condition_variable handed_off_changed_;
  int handed_off_ = 0;  // Requests whose handler returned; guarded by mutex_.
};

TEST_F(AuthHttpTest, SignInRefreshAndSignOutOverHttp) {
  int status = 0;
  auto session =
      Post("/v1/auth/signin", R"({"email":"Zoe@acme.fr","password":"password-1"})", &status);
  ASSERT_EQ(status, 200);
  EXPECT_LE(session.at("expiresIn").as_int64(), 900);
  const std::string refresh(session.at("refreshToken").as_string());

  auto renewed = Post("/v1/auth/refresh", R"({"refreshToken":")" + refresh + "\"}", &status);
  ASSERT_EQ(status, 200);
  EXPECT_TRUE(service_->VerifyAccessToken(renewed.at("idToken").as_string()).ok());

  Post("/v1/auth/signout",
       R"({"refreshToken":")" + std::string(renewed.at("refreshToken").as_string()) + "\"}",
       &status);
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(service_->VerifyAccessToken(renewed.at("idToken").as_string()).ok());
}

TEST_F(AuthHttpTest, SignInsWaitingForTheHasherLeaveTheServerResponsive) {
  // Park the only hashing thread so that sign-ins queue behind it.
  std::promise<void> parked, release;
  auto gate = release.get_future();
  // The parked task blocks the only hashing thread until release is set, so every sign-in queued
  // after it has to wait.
  ASSERT_TRUE(service_->RunOnHashingThread([&] {
    parked.set_value();
    gate.wait();
  }));
  parked.get_future().wait();

  constexpr int kSignIns = 3;
  const uint16_t port = server_->Port();
  std::vector<std::future<int>> sign_ins;
  for (int i = 0; i < kSignIns; ++i) {
    sign_ins.push_back(std::async(std::launch::async, [port] {
      testing::HttpClient client(port);
      return client
          .Send("POST", "/v1/auth/signin", R"({"email":"zoe@acme.fr","password":"password-1"})")
          .status;
    }));
  }
  {
    std::unique_lock lock(mutex_);
    // All three handler calls have returned, so the requests are now waiting on the hasher and not
    // on the I/O thread.
    handed_off_changed_.wait(lock, [&] { return handed_off_ == kSignIns; });
  }
  // Every sign-in waits for the hasher, yet the single I/O thread still serves.
  testing::HttpClient probe(port);
  EXPECT_EQ(probe.Send("GET", "/healthz").status, 200);
  for (auto& sign_in : sign_ins) {
    // None of the sign-ins has an answer yet: they are still held behind the parked task.
    EXPECT_EQ(sign_in.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  release.set_value();
  for (auto& sign_in : sign_ins) EXPECT_EQ(sign_in.get(), 200);
}

TEST_F(AuthHttpTest, BadRequestsGetClearErrors) {
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"/v1/auth/signin", "not json", 400, "auth/invalid-argument"},
      {"/v1/auth/signin", "[1]", 400, "auth/invalid-argument"},
      {"/v1/auth/signin", R"({"email":1,"password":"x"})", 400, "auth/invalid-argument"},
      {"/v1/auth/signin", R"({"email":"bad","password":"x"})", 400, "auth/invalid-email"},
      {"/v1/auth/signin", R"({"email":"zoe@acme.fr","password":"nope"})", 400,
       "auth/wrong-password"},
      {"/v1/auth/refresh", R"({"refreshToken":"forged.token"})", 400, "auth/user-token-expired"},
      {"/v1/auth/unknown", "{}", 404, "auth/not-found"},
  };
  for (const auto& c : cases) {
    int status = 0;
    auto body = Post(c.path, c.body, &status);
    EXPECT_EQ(status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(body["error"].as_object()["code"], c.code) << c.body;
  }
  // A GET on a POST-only route gets 405.
  EXPECT_EQ(client_->Send("GET", "/v1/auth/signin").status, 405);
}

TEST_F(AuthHttpTest, ResetPageSetsTheNewPassword) {
  ASSERT_TRUE(service_->SendPasswordReset("zoe@acme.fr").ok());
  // Reads the first outbox entry, which is the only mail here.
  std::ifstream in(std::filesystem::directory_iterator(outbox_)->path());
  std::stringstream mail;
  mail << in.rdbuf();
  const auto at = mail.str().find("token=");
  const std::string token = mail.str().substr(at + 6, mail.str().find('"', at) - at - 6);

  auto page = client_->Send("GET", "/v1/auth/reset?token=" + token);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Nouveau mot de passe"), std::string::npos);
  // The page's URL carries the reset token, and no-referrer keeps browsers from passing that URL
  // on in the Referer header.
  EXPECT_EQ(page.headers["referrer-policy"], "no-referrer");
  EXPECT_EQ(client_->Send("GET", "/v1/auth/reset?token=wrong").status, 400);

  const std::map<std::string, std::string> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  // Mismatched password and confirm fields are refused with a French message, and the token stays
  // usable for the next post.
  auto mismatch = client_->Send("POST", "/v1/auth/reset",
                                "token=" + token + "&password=abcdefgh1&confirm=abcdefgh2", form);
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_NE(mismatch.body.find("ne correspondent pas"), std::string::npos);
  auto done = client_->Send("POST", "/v1/auth/reset",
                            "token=" + token + "&password=new+pass%21&confirm=new+pass%21", form);
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_TRUE(service_->SignIn("zoe@acme.fr", "new pass!", "1.1.1.1").ok());
}

}  // namespace
}  // namespace tessiv::auth
