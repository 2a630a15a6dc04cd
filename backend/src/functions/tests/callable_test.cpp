/*
 * Tests the callable-function endpoint end to end over a real HTTP server on a local port. SetUp
 * builds an auth service on an in-memory account store, signs one member in, registers two
 * functions in a FunctionRegistry and mounts its handler on a router under the functions prefix.
 * Call posts JSON to /v1/functions/{name}, with an optional bearer token and request id, and
 * returns the status and parsed body; StatusOf reads the error status from that body. The runs_
 * counter records how many times echoName actually executed, which separates real runs from
 * rejections and replays.
 */
#include "functions/callable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>

#include "app/router.h"
#include "net/http_server.h"
#include "support/http_client.h"

namespace tessiv::functions {
namespace {

class CallableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auth::AuthOptions options;
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    // The auth service, its mailer and the registry all read this clock, so advancing now_ms_
    // moves time for both token expiry and rate-limit windows.
    auto clock = [this] { return now_ms_.load(); };
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>("/nonexistent", clock), clock, options);
    ASSERT_TRUE(auth_->CreateAccount("zoe@acme.fr", "password-1", {{"orgId", "acme"}}).ok());
    // The id token from this sign-in is the bearer token the tests send.
    token_ = auth_->SignIn("zoe@acme.fr", "password-1", "1.1.1.1").value->id_token;

    registry_ = std::make_unique<FunctionRegistry>(*auth_, clock);
    registry_->Register(
        {"echoName",
         [this](const CallContext& ctx, const boost::json::value& data) {
           // Counted before the arguments are checked, so calls that fail inside Args still count
           // as runs.
           ++runs_;
           Args args(data);
           auto name = args.String("name", 5);
           if (!args.ok()) return args.Failure();
           // "flaky" fails only on the very first run, which lets a retry under the same request
           // id show that failures are not replayed.
           if (name == "flaky" && runs_ == 1) {
             return CallOutcome::Fail("unavailable", "try again");
           }
           return CallOutcome::Ok({{"hello", name}, {"org", ctx.OrgId()}, {"run", runs_.load()}});
         },
         true, 5});
    registry_->Register({"open",
                         [](const CallContext& ctx, const boost::json::value&) {
                           // ctx.caller is set only when a valid token came with the call, so the
                           // same function answers both cases.
                           return CallOutcome::Ok(ctx.caller ? "member" : "anonymous");
                         },
                         false, 30});
    router_.Mount(std::string(kFunctionsPrefix), registry_->Handler());
    server_ = std::make_unique<net::HttpServer>(
        net::ServerOptions{}, [this](const net::HttpRequest& r) { return router_.Handle(r); });
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
    client_ = std::make_unique<testing::HttpClient>(server_->Port());
  }
  // The server is stopped here, while the router and registry its handler uses still exist.
  void TearDown() override { server_->Stop(); }

  struct Answer {
    int status;
    boost::json::value body;
  };
  Answer Call(const std::string& name, const std::string& body, const std::string& token,
              const std::string& request_id = {}) {
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) headers["Authorization"] = "Bearer " + token;
    if (!request_id.empty()) headers["X-Request-Id"] = request_id;
    auto res = client_->Send("POST", "/v1/functions/" + name, body, headers);
    boost::system::error_code ec;
    auto parsed = boost::json::parse(res.body, ec);
    // A body that is not JSON yields a null value, which StatusOf reports as "ok".
    return {res.status, ec ? boost::json::value() : parsed};
  }
  static std::string StatusOf(const Answer& a) {
    const auto* error = a.body.is_object() ? a.body.as_object().if_contains("error") : nullptr;
    // Any body without an "error" object counts as "ok".
    return error ? std::string(error->at("status").as_string()) : "ok";
  }

  std::atomic<int64_t> now_ms_{1'700'000'000'000};
  std::atomic<int> runs_{0};
  std::unique_ptr<auth::AuthService> auth_;
  std::string token_;
  std::unique_ptr<FunctionRegistry> registry_;
  app::Router router_{""};
  std::unique_ptr<net::HttpServer> server_;
  std::unique_ptr<testing::HttpClient> client_;
};

TEST_F(CallableTest, AnswersResultsWithTheCallersIdentity) {
  // The name comes back trimmed, and "org" comes from the orgId claim given at account creation.
  auto ok = Call("echoName", R"({"data":{"name":" Zoé "}})", token_);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body.at("result").at("hello"), "Zoé");
  EXPECT_EQ(ok.body.at("result").at("org"), "acme");
  EXPECT_EQ(Call("open", R"({"data":null})", "").body.at("result"), "anonymous");
  EXPECT_EQ(Call("open", R"({"data":null})", token_).body.at("result"), "member");
}

TEST_F(CallableTest, BadCallsGetTheDocumentedErrorCodes) {
  // Everything after the last dot is replaced, so the token keeps its shape but fails
  // verification.
  const std::string forged = token_.substr(0, token_.rfind('.')) + ".AAAA";
  struct Case {
    std::string name, body, token;
    int http;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"nope", R"({"data":{}})", token_, 404, "not-found"},
      {"echoName", R"({"data":{"name":"x"}})", "", 401, "unauthenticated"},
      {"echoName", R"({"data":{"name":"x"}})", forged, 401, "unauthenticated"},
      {"echoName", R"({"data":{"name":"x"}})", "garbage", 401, "unauthenticated"},
      {"echoName", "not json", token_, 400, "invalid-argument"},
      {"echoName", R"({"nodata":1})", token_, 400, "invalid-argument"},
      {"echoName", R"({"data":[1]})", token_, 400, "invalid-argument"},
      {"echoName", R"({"data":{}})", token_, 400, "invalid-argument"},
      {"echoName", R"({"data":{"name":5}})", token_, 400, "invalid-argument"},
      {"echoName", R"({"data":{"name":"toolong"}})", token_, 400, "invalid-argument"},
  };
  for (const auto& c : cases) {
    auto answer = Call(c.name, c.body, c.token);
    EXPECT_EQ(answer.status, c.http) << c.name << " " << c.body;
    EXPECT_EQ(StatusOf(answer), c.status) << c.name << " " << c.body;
  }
  EXPECT_EQ(Call("echoName", R"({"data":{"name":5}})", token_).body.at("error").at("message"),
            "name must be a string");
  // Unknown names and missing or bad tokens are refused before the function runs; argument errors
  // raised by Args inside echoName still count toward the five.
  EXPECT_EQ(runs_, 5) << "only well-formed, authenticated calls reach the function";
  // Fifteen minutes later the same token is refused, so it lives no longer than that under this
  // clock.
  now_ms_ += 15 * 60'000;
  EXPECT_EQ(StatusOf(Call("echoName", R"({"data":{"name":"x"}})", token_)), "unauthenticated");
}

TEST_F(CallableTest, ARepeatedRequestIdGetsTheFirstAnswerWithoutRunningAgain) {
  auto first = Call("echoName", R"({"data":{"name":"a"}})", token_, "req-1");
  auto again = Call("echoName", R"({"data":{"name":"a"}})", token_, "req-1");
  // The second call with "req-1" gets the stored body unchanged, and runs_ stays at 1.
  EXPECT_EQ(first.body, again.body);
  EXPECT_EQ(runs_, 1);
  Call("echoName", R"({"data":{"name":"a"}})", token_, "req-2");
  EXPECT_EQ(runs_, 2);
}

TEST_F(CallableTest, TransientFailuresAreRetriedNotReplayed) {
  auto first = Call("echoName", R"({"data":{"name":"flaky"}})", token_, "r");
  EXPECT_EQ(first.status, 503);
  // The 503 was not stored under "r", so the retry executes again and succeeds on the second run.
  auto retry = Call("echoName", R"({"data":{"name":"flaky"}})", token_, "r");
  EXPECT_EQ(StatusOf(retry), "ok");
  EXPECT_EQ(runs_, 2);
}

TEST_F(CallableTest, CallersAreRateLimitedPerMinute) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(StatusOf(Call("echoName", R"({"data":{"name":"a"}})", token_)), "ok");
  auto limited = Call("echoName", R"({"data":{"name":"a"}})", token_);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(StatusOf(limited), "resource-exhausted");
  // After one minute the window has passed and calls succeed again.
  now_ms_ += 60'000;
  token_ = auth_->SignIn("zoe@acme.fr", "password-1", "1.1.1.1").value->id_token;
  EXPECT_EQ(StatusOf(Call("echoName", R"({"data":{"name":"a"}})", token_)), "ok");
}

}  // namespace
}  // namespace tessiv::functions
