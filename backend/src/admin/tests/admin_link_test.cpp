// tessiv-admin and a running backend: the published link, the secret, and commands run
// in-process so that open live queries see them.
#include "admin/admin_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "admin/admin_api.h"
#include "admin/admin_client.h"
#include "admin/admin_commands.h"
#include "app/router.h"
#include "functions/store_util.h"
#include "live/live_server.h"
#include "live/tests/live_fixture.h"
#include "net/http_server.h"
#include "rules/catalogue_rules.h"

namespace tessiv::admin {
namespace {

namespace json = boost::json;

// The folder name joins the tag, the process id and the current test's name, so concurrent runs
// and different tests never share a folder. Anything left from a previous run is wiped first.
std::filesystem::path FreshDir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("tessiv-admin-" + tag + "-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(AdminLinkTest, OnlyTheServersUserReadsTheLinkAndOnlyItsOwnerWithdrawsIt) {
  const auto dir = FreshDir("link").string();
  EXPECT_FALSE(ReadLink(dir));
  std::string error;
  ASSERT_TRUE(PublishLink(dir, {"127.0.0.1", 4242, "first-secret"}, &error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(LinkFile(dir).c_str(), &info), 0);
  // The mask keeps only the permission bits, so this checks that owner read and write are the only
  // bits set.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto link = ReadLink(dir);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->port, 4242);
  EXPECT_EQ(link->secret, "first-secret");

  // A newer server took the folder over: the old one's exit leaves the new link alone.
  ASSERT_TRUE(PublishLink(dir, {"127.0.0.1", 4343, "second-secret"}, &error)) << error;
  // A server whose secret no longer matches the file leaves it in place; only the current owner's
  // secret removes it below.
  WithdrawLink(dir, "first-secret");
  ASSERT_TRUE(ReadLink(dir));
  WithdrawLink(dir, "second-secret");
  EXPECT_FALSE(ReadLink(dir));
  std::filesystem::remove_all(dir);
}

TEST(AdminLinkTest, AStaleLinkIsReportedAsNoServer) {
  // Bind and close a listener to learn a port nothing listens on.
  uint16_t port = 0;
  {
    // The probe is destroyed at the end of the block, which closes its listener and leaves a port
    // that was just bound but now has nothing answering on it.
    net::HttpServer probe(net::ServerOptions{},
                          [](const net::HttpRequest&) { return net::HttpResponse{}; });
    std::string error;
    ASSERT_TRUE(probe.Listen(&error)) << error;
    port = probe.Port();
  }
  // Nothing answers on that port, so the secret is never checked; SendCommand must report that the
  // server was not reached rather than return a failed outcome.
  auto remote =
      SendCommand({"127.0.0.1", port, "whatever"}, {"suspend-org", {{"org", "acme"}}, {}});
  EXPECT_FALSE(remote.reached);
}

TEST(AdminCommandsTest, ArgumentsAndMissingOptionsAreExplained) {
  struct Case {
    std::vector<std::string> args;
    std::string parse_error;
    std::string run_error;
  };
  // The first two cases fail during parsing: an option with no value, and a stray positional word.
  // The rest parse cleanly and fail in RunCommand, for a missing required option or an unknown
  // name. An empty parse_error means parsing must succeed.
  const Case cases[] = {
      {{"disable-user", "--email"}, "the option --email needs a value", ""},
      {{"suspend-org", "extra"}, "unexpected argument 'extra'", ""},
      {{"suspend-org"}, "", "the command suspend-org needs --org"},
      {{"create-user", "--org", "acme"}, "", "the command create-user needs --email"},
      {{"frobnicate"}, "", "unknown command 'frobnicate' (see --help)"},
  };
  const auto dir = FreshDir("commands");
  std::unique_ptr<store::Store> store;
  ASSERT_TRUE(store::OpenSqliteStore({(dir / "store.db").string(), 1, 0}, &store).ok());
  std::string error;
  auto services = functions::Services::Open(
      *store, {dir.string(), "http://127.0.0.1:1", auth::HashParams::Minimum(), 1}, &error);
  ASSERT_TRUE(services) << error;
  tools::AdminOps ops(*services);
  for (const auto& c : cases) {
    auto parsed = ParseArguments(c.args);
    EXPECT_EQ(parsed.error, c.parse_error) << c.args[0];
    // RunCommand is only exercised for arguments that parsed.
    if (!parsed.error.empty()) continue;
    auto outcome = RunCommand(ops, parsed.command);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.run_error);
  }
  EXPECT_TRUE(ParseArguments({"--help"}).help);
  // A flag followed directly by another option gets the value "1"; the following option is still
  // read as its own key and value.
  EXPECT_EQ(ParseArguments({"create-user", "--manager", "--org", "acme"}).command.options,
            (std::map<std::string, std::string>{{"manager", "1"}, {"org", "acme"}}));
  store->Close();
  std::filesystem::remove_all(dir);
}

// A backend as main() wires it, on a temporary data folder.
class RunningServerTest : public ::testing::Test {
 protected:
  // Wires the backend the way the executable does. Session revocations are forwarded to the live
  // server, the admin handler is mounted under kAdminPrefix with secret_, and the link is
  // published with the port actually bound. The org "acme" and the user Alice are then created
  // directly through AdminOps.
  void SetUp() override {
    dir_ = FreshDir("server");
    ASSERT_TRUE(store::OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store_).ok());
    std::string error;
    services_ = functions::Services::Open(
        *store_, {dir_.string(), "http://127.0.0.1:1", auth::HashParams::Minimum(), 1}, &error);
    ASSERT_TRUE(services_) << error;
    policy_ = std::make_unique<rules::RulesPolicy>(*store_, rules::CatalogueRules());
    live_ = std::make_unique<live::LiveServer>(*store_, *policy_, services_->verifier());
    // This hook is what lets a disable-user command cut subscriptions that are already open:
    // revoked session ids reach the live server.
    services_->auth().OnSessionsRevoked([this](const std::vector<std::string>& sids) {
      for (const auto& sid : sids) live_->RevokeSession(sid);
    });
    services_->Mount(router_);
    router_.Mount(std::string(kAdminPrefix), MakeAdminHandler(*services_, secret_));
    server_ = std::make_unique<net::HttpServer>(
        net::ServerOptions{}, [this](const net::HttpRequest& r, net::Responder respond) {
          router_.Dispatch(r, std::move(respond));
        });
    server_->AddWebSocketRoute(live::kLivePath, live_->Acceptor());
    // Port() is read only after Listen has bound, so the published link carries the real port.
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
    ASSERT_TRUE(PublishLink(dir_.string(), {"127.0.0.1", server_->Port(), secret_}, &error))
        << error;

    // The fixture data is made in-process, not through the server, so the tests start from a known
    // org and user; uid_ receives Alice's id.
    tools::AdminOps ops(*services_);
    tools::NewOrg org;
    org.id = "acme";
    org.name = "Acme";
    ASSERT_TRUE(ops.CreateOrg(org, &error)) << error;
    tools::NewUser alice{"acme",   "alice@acme.fr", "password-1", "Alice",
                         "Martin", "employee",      false,        {}};
    ASSERT_TRUE(ops.CreateUser(alice, &uid_, &error)) << error;
  }
  // The server goes first, so no request is still being handled while the live server, services
  // and store beneath it are destroyed.
  void TearDown() override {
    server_.reset();
    live_.reset();
    services_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Goes through the published link exactly as tessiv-admin would. The expectations are non-fatal,
  // so the outcome is still returned.
  CommandOutcome Send(AdminCommand command) {
    auto link = ReadLink(dir_.string());
    EXPECT_TRUE(link);
    auto remote = SendCommand(*link, command);
    EXPECT_TRUE(remote.reached);
    return remote.outcome;
  }

  std::filesystem::path dir_;
  // Initialised at construction, before SetUp runs, so the same value is mounted in the handler
  // and written to the link.
  std::string secret_ = NewAdminSecret();
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<functions::Services> services_;
  std::unique_ptr<rules::RulesPolicy> policy_;
  std::unique_ptr<live::LiveServer> live_;
  app::Router router_{""};
  std::unique_ptr<net::HttpServer> server_;
  std::string uid_;
};

TEST_F(RunningServerTest, DisablingThroughTheServerEndsOpenLiveQueriesWithinASecond) {
  auto session = services_->auth().SignIn("alice@acme.fr", "password-1", "127.0.0.1");
  ASSERT_TRUE(session.ok()) << session.error.message;
  live::testing::Client alice(server_->Port());
  ASSERT_TRUE(alice.connected());
  // The connection authenticates with Alice's id token before subscribing to her own user
  // document.
  ASSERT_TRUE(alice.Call("auth", {{"token", session.value->id_token}}).contains("result"));
  auto listen = alice.Call("listen", {{"target", {{"doc", "orgs/acme/users/" + uid_}}}});
  ASSERT_TRUE(listen.contains("result")) << json::serialize(listen);
  // The first push after listen must be the document's snapshot; later pushes are what the disable
  // should cause.
  ASSERT_EQ(alice.Push().at("type"), "snapshot");

  const auto start = std::chrono::steady_clock::now();
  auto outcome = Send({"disable-user", {{"email", "alice@acme.fr"}}, {}});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  bool ended = false;
  // Reads at most three pushes, each waiting with the argument 1000. Either a listenError or an
  // unauthenticated push counts as the end; any other push is skipped.
  for (int i = 0; i < 3 && !ended; ++i) {
    auto push = alice.Push(1000);
    ended = push.contains("type") &&
            (push.at("type") == "listenError" || push.at("type") == "unauthenticated");
  }
  EXPECT_TRUE(ended);
  // Measured from just before the command was sent, so this covers the admin round trip as well as
  // the push.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Besides ending the live query, the disable also blocks any new sign-in.
  EXPECT_FALSE(services_->auth().SignIn("alice@acme.fr", "password-1", "127.0.0.1").ok());
}

TEST_F(RunningServerTest, CommandsReachTheServersStoreAndAWrongSecretIsRefused) {
  auto suspended = Send({"suspend-org", {{"org", "acme"}}, {}});
  ASSERT_TRUE(suspended.ok) << suspended.error;
  std::optional<store::Document> org;
  ASSERT_TRUE(store_->Get(functions::DocPath("orgs/acme"), &org).ok());
  // suspend-org, run by the server, is visible in the store the test shares with it.
  EXPECT_FALSE(org->fields.at("isActive").as_bool());

  // Creating an account hashes its password on the server, with the password sent along.
  auto created = Send({"create-user", {{"org", "acme"}, {"email", "bob@acme.fr"}}, "password-2"});
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_NE(created.output.find("created bob@acme.fr"), std::string::npos);
  EXPECT_TRUE(services_->auth().SignIn("bob@acme.fr", "password-2", "127.0.0.1").ok());

  // A single extra character makes the secret wrong. The server is reached but refuses, with an
  // error that mentions the secret, and the org stays inactive, showing that reactivate-org never
  // ran.
  auto refused = SendCommand({"127.0.0.1", server_->Port(), secret_ + "x"},
                             {"reactivate-org", {{"org", "acme"}}, {}});
  EXPECT_TRUE(refused.reached);
  EXPECT_FALSE(refused.outcome.ok);
  EXPECT_NE(refused.outcome.error.find("secret"), std::string::npos);
  ASSERT_TRUE(store_->Get(functions::DocPath("orgs/acme"), &org).ok());
  EXPECT_FALSE(org->fields.at("isActive").as_bool());
}

}  // namespace
}  // namespace tessiv::admin
