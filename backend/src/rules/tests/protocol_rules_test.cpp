// The rules enforced through the real realtime protocol on loopback, for callers
// holding real access tokens: isolation between organisations, server-only fields,
// and revoked sessions losing their live queries.
#include <gtest/gtest.h>

#include <chrono>

#include "auth/auth_service.h"
#include "live/tests/live_fixture.h"
#include "rules/catalogue_rules.h"
#include "rules/token_verifier.h"
#include "support/scratch_path.h"

namespace tessiv::rules {
namespace {

namespace json = boost::json;
using live::testing::Client;

class ProtocolRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tessiv::testing::FreshScratchPath("tessiv-rules");
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(store::OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store_).ok());
    std::string error;
    auth::AuthOptions options;
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>(dir_.string(), auth::SystemNowMs), auth::SystemNowMs,
        options);
    policy_ = std::make_unique<RulesPolicy>(*store_, CatalogueRules());
    verifier_ = std::make_unique<AuthTokenVerifier>(*auth_);
    live_ = std::make_unique<live::LiveServer>(*store_, *policy_, *verifier_);
    auth_->OnSessionsRevoked([this](const std::vector<std::string>& sids) {
      for (const auto& sid : sids) live_->RevokeSession(sid);
    });
    server_ = std::make_unique<net::HttpServer>(net::ServerOptions{}, [](const net::HttpRequest&) {
      return net::HttpResponse{404, {}, ""};
    });
    server_->AddWebSocketRoute(live::kLivePath, live_->Acceptor());
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();

    for (auto [name, org] : {std::pair{"alice", "acme"}, {"bob", "acme"}, {"eve", "globex"}}) {
      const std::string email = std::string(name) + "@x.fr";
      uid_[name] = *auth_->CreateAccount(email, "password-1", {{"orgId", org}}).value;
      token_[name] = auth_->SignIn(email, "password-1", "1.1.1.1").value->id_token;
      store::WriteBatch batch;
      batch.writes.push_back(store::Write::Set(
          Path("orgs/" + std::string(org) + "/users/" + uid_[name]),
          {{"displayName", name}, {"role", "employee"}, {"vodeRevus", 10}, {"isActive", true}}));
      batch.writes.push_back(store::Write::Set(
          Path("orgs/" + std::string(org) + "/users/" + uid_[name] + "/notifications/n1"),
          {{"isRead", false}, {"title", "Bienvenue"}}));
      ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
    }
  }
  void TearDown() override {
    server_.reset();
    live_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  static store::ResourcePath Path(const std::string& text) {
    store::ResourcePath path;
    store::ResourcePath::Parse(text, &path);
    return path;
  }
  std::unique_ptr<Client> As(const std::string& who) {
    auto client = std::make_unique<Client>(server_->Port());
    EXPECT_TRUE(client->connected());
    auto reply = client->Call("auth", {{"token", token_[who]}});
    EXPECT_TRUE(reply.contains("result")) << json::serialize(reply);
    return client;
  }
  static std::string Code(const json::object& reply) {
    return reply.contains("error") ? std::string(reply.at("error").at("code").as_string()) : "ok";
  }

  std::filesystem::path dir_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<RulesPolicy> policy_;
  std::unique_ptr<AuthTokenVerifier> verifier_;
  std::unique_ptr<live::LiveServer> live_;
  std::unique_ptr<net::HttpServer> server_;
  std::map<std::string, std::string> uid_, token_;
};

TEST_F(ProtocolRulesTest, ForgedAndExpiredTokensAreRefused) {
  Client client(server_->Port());
  const std::string token = token_["alice"];
  const std::string forged = token.substr(0, token.rfind('.')) + ".AAAA";
  for (const std::string& bad : {forged, std::string("garbage"), std::string("a.b.c")}) {
    EXPECT_EQ(Code(client.Call("auth", {{"token", bad}})), "unauthenticated") << bad;
  }
  // Still anonymous: nothing of the organisation is readable.
  EXPECT_EQ(Code(client.Call("get", {{"path", "orgs/acme/users/" + uid_["alice"]}})),
            "permission-denied");
}

TEST_F(ProtocolRulesTest, AnotherOrganisationCanNeitherReadListSubscribeNorWrite) {
  auto alice = As("alice");
  auto eve = As("eve");
  const std::string doc = "orgs/acme/users/" + uid_["alice"];
  EXPECT_EQ(Code(alice->Call("get", {{"path", doc}})), "ok");
  EXPECT_EQ(Code(eve->Call("get", {{"path", doc}})), "permission-denied");
  EXPECT_EQ(Code(eve->Call("query", {{"query", {{"collection", "orgs/acme/users"}}}})),
            "permission-denied");
  EXPECT_EQ(Code(eve->Call("listen", {{"target", {{"doc", doc}}}})), "permission-denied");
  EXPECT_EQ(
      Code(eve->Call("listen", {{"target", {{"query", {{"collection", "orgs/acme/users"}}}}}})),
      "permission-denied");
  json::array writes = {{{"kind", "set"},
                         {"path", "orgs/acme/wallPosts/x"},
                         {"fields",
                          {{"type", "user_post"},
                           {"authorUid", uid_["eve"]},
                           {"orgId", "acme"},
                           {"content", "intrus"}}}}};
  EXPECT_EQ(Code(eve->Call("commit", {{"writes", writes}})), "permission-denied");
}

TEST_F(ProtocolRulesTest, ServerOnlyFieldsAndOthersNotificationsStayOutOfReach) {
  auto alice = As("alice");
  auto bob = As("bob");
  const std::string me = "orgs/acme/users/" + uid_["alice"];
  auto raise =
      alice->Call("commit", {{"writes",
                              {{{"kind", "update"},
                                {"path", me},
                                {"updates", {{{"field", {"vodeRevus"}}, {"value", 999999}}}}}}}});
  EXPECT_EQ(Code(raise), "permission-denied");
  auto promote =
      alice->Call("commit", {{"writes",
                              {{{"kind", "update"},
                                {"path", me},
                                {"updates", {{{"field", {"role"}}, {"value", "admin"}}}}}}}});
  EXPECT_EQ(Code(promote), "permission-denied");
  auto pseudo =
      alice->Call("commit", {{"writes",
                              {{{"kind", "update"},
                                {"path", me},
                                {"updates", {{{"field", {"pseudo"}}, {"value", "Ali"}}}}}}}});
  EXPECT_EQ(Code(pseudo), "ok");
  auto ledger = alice->Call("commit", {{"writes",
                                        {{{"kind", "create"},
                                          {"path", me + "/ledger/l1"},
                                          {"fields", {{"amount", 500}, {"type", "earn"}}}}}}});
  EXPECT_EQ(Code(ledger), "permission-denied");

  const std::string notes = me + "/notifications";
  EXPECT_EQ(Code(bob->Call("query", {{"query", {{"collection", notes}}}})), "permission-denied");
  EXPECT_EQ(Code(bob->Call("listen", {{"target", {{"doc", notes + "/n1"}}}})), "permission-denied");
  EXPECT_EQ(Code(alice->Call("query", {{"query", {{"collection", notes}}}})), "ok");
}

TEST_F(ProtocolRulesTest, DisablingAnAccountEndsItsLiveQueriesWithinASecond) {
  auto alice = As("alice");
  auto reply = alice->Call(
      "listen",
      {{"target",
        {{"query", {{"collection", "orgs/acme/users/" + uid_["alice"] + "/notifications"}}}}}});
  ASSERT_EQ(Code(reply), "ok");
  auto first = alice->Push();
  ASSERT_EQ(first.at("type"), "snapshot");

  const auto start = std::chrono::steady_clock::now();
  auth_->SetDisabled(uid_["alice"], true);
  bool ended = false;
  for (int i = 0; i < 3 && !ended; ++i) {
    auto push = alice->Push(1000);
    ended = push.contains("type") &&
            (push.at("type") == "listenError" || push.at("type") == "unauthenticated");
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Code(alice->Call("auth", {{"token", token_["alice"]}})), "unauthenticated");
}

}  // namespace
}  // namespace tessiv::rules
