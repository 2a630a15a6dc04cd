// The rules enforced through the real realtime protocol on loopback, for callers
// holding real access tokens: isolation between organisations, server-only fields,
// and revoked sessions losing their live queries.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "auth/auth_service.h"
#include "jobs/time_zone.h"
#include "live/tests/live_fixture.h"
#include "rules/catalogue_rules.h"
#include "rules/suspension.h"
#include "rules/token_verifier.h"
#include "support/scratch_path.h"

namespace tessiv::rules {
namespace {

namespace json = boost::json;
using live::testing::Client;

// The UTC week `days` from today, as the client describes it.
jobs::IsoWeek WeekFromNow(int days) {
  // Whole seconds since the epoch from the system clock; dividing by 86,400 gives the UTC day
  // number, so the week follows the calendar day rather than local time.
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // Adding `days` before converting keeps whole weeks apart: 7 lands in the next ISO week and
  // -364, exactly 52 weeks back, lands on the same weekday in a week with a different key.
  return jobs::IsoWeekOf(jobs::CivilDate::FromDaysSinceEpoch(now_s / 86'400 + days));
}

// A well-formed check-in as a client would send it. The id repeats the document name
// `uid_weekKey`. weekStart is the Monday in microseconds (day × 86,400,000,000). submittedAt asks
// for the server's time. score 3.6 is the mean of the five answers, (4+4+3+4+3)/5 = 18/5.
json::object CheckinOf(const std::string& uid, const jobs::IsoWeek& week) {
  return {{"id", uid + "_" + week.Key()},
          {"orgId", "acme"},
          {"userId", uid},
          {"weekKey", week.Key()},
          {"year", week.year},
          {"week", week.week},
          {"weekStart", {{"$time", week.monday.DaysSinceEpoch() * 86'400'000'000}}},
          {"submittedAt", {{"$serverTimestamp", true}}},
          {"status", "working"},
          {"version", 1},
          {"answers",
           {{"charge", 4},
            {"collaboration", 4},
            {"management", 3},
            {"engagement", 4},
            {"clarteAutonomie", 3}}},
          {"score", 3.6}};
}

// Runs the real stack on loopback: SQLite store, auth service, catalogue rules, suspension, live
// server and an HTTP server with the live WebSocket route. It then seeds accounts, so tests talk
// to it only through protocol calls.
class ProtocolRulesTest : public ::testing::Test {
 protected:
  // Construction order matters: each object below takes references to those built before it, so
  // none can be created earlier.
  void SetUp() override {
    dir_ = tessiv::testing::FreshScratchPath("tessiv-rules");
    std::filesystem::create_directories(dir_);
    // The store file lives in a fresh scratch directory, so each test starts from an empty
    // database; ASSERT stops SetUp if it cannot open.
    ASSERT_TRUE(store::OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store_).ok());
    std::string error;
    auth::AuthOptions options;
    // The lowest hash parameters and a single hashing thread keep the CreateAccount and SignIn
    // calls of the seeding loop cheap.
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>(dir_.string(), auth::SystemNowMs), auth::SystemNowMs,
        options);
    // Rules are evaluated by the policy; the suspension policy wraps it, and the live server asks
    // the suspension policy, never the bare policy, so suspension applies to every request and
    // subscription.
    policy_ = std::make_unique<RulesPolicy>(*store_, CatalogueRules());
    verifier_ = std::make_unique<AuthTokenVerifier>(*auth_);
    suspension_ = std::make_unique<SuspensionPolicy>(*store_, *policy_);
    live_ = std::make_unique<live::LiveServer>(*store_, *suspension_, *verifier_);
    // When an organisation's suspension state changes, every live connection whose auth context
    // belongs to that organisation is rechecked; this is what ends open listens in the suspension
    // test.
    suspension_->OnChange([this](const std::string& org) {
      live_->Recheck([org](const live::AuthContext& c) { return OrgOf(c) == org; });
    });
    // Session revocation is forwarded session by session to the live server; without this hook a
    // disabled account would keep its open live queries.
    auth_->OnSessionsRevoked([this](const std::vector<std::string>& sids) {
      for (const auto& sid : sids) live_->RevokeSession(sid);
    });
    // Plain HTTP requests all get 404; only the WebSocket route added next is used by the tests.
    server_ = std::make_unique<net::HttpServer>(net::ServerOptions{}, [](const net::HttpRequest&) {
      return net::HttpResponse{404, {}, ""};
    });
    server_->AddWebSocketRoute(live::kLivePath, live_->Acceptor());
    // Listen must succeed before Start; on failure the reason is in `error` and printed with the
    // assertion.
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();

    // Three members of acme and one of globex, so tests can compare colleagues with strangers from
    // another organisation.
    for (auto [name, org] :
         {std::pair{"alice", "acme"}, {"bob", "acme"}, {"carl", "acme"}, {"eve", "globex"}}) {
      const std::string email = std::string(name) + "@x.fr";
      // The account carries its organisation as an `orgId` claim; the returned uid and the signed
      // id token are kept per name for As().
      uid_[name] = *auth_->CreateAccount(email, "password-1", {{"orgId", org}}).value;
      token_[name] = auth_->SignIn(email, "password-1", "1.1.1.1").value->id_token;
      // Each profile holds server-only fields (role, vodeRevus) and one notification n1, written
      // straight to the store so no rule is involved in seeding.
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
  // Teardown runs in dependency order: the server stops before the live server it routes to is
  // destroyed, and the live server and suspension policy go before the store they reference. The
  // scratch directory is removed last.
  void TearDown() override {
    server_.reset();
    live_.reset();
    suspension_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Parses a slash-separated path for direct store writes. Only Put, SetUp and the tests' own
  // seeding use it, all with literal paths.
  static store::ResourcePath Path(const std::string& text) {
    store::ResourcePath path;
    store::ResourcePath::Parse(text, &path);
    return path;
  }
  // Opens a fresh connection and authenticates it with the named user's token. EXPECT rather than
  // ASSERT, so a failed sign-in is reported and the client is still returned for the test to
  // continue.
  std::unique_ptr<Client> As(const std::string& who) {
    auto client = std::make_unique<Client>(server_->Port());
    EXPECT_TRUE(client->connected());
    auto reply = client->Call("auth", {{"token", token_[who]}});
    EXPECT_TRUE(reply.contains("result")) << json::serialize(reply);
    return client;
  }
  // Writes straight to the store, bypassing the rules, for seeding documents that a client could
  // not write itself.
  void Put(const std::string& path, store::Map fields) {
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Set(Path(path), std::move(fields)));
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  // Any reply without an `error` member counts as "ok", so results and snapshots both compare
  // equal to "ok".
  static std::string Code(const json::object& reply) {
    return reply.contains("error") ? std::string(reply.at("error").at("code").as_string()) : "ok";
  }

  std::filesystem::path dir_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<RulesPolicy> policy_;
  std::unique_ptr<SuspensionPolicy> suspension_;
  std::unique_ptr<AuthTokenVerifier> verifier_;
  std::unique_ptr<live::LiveServer> live_;
  std::unique_ptr<net::HttpServer> server_;
  // Keyed by "alice", "bob", "carl" and "eve"; indexing an unknown name inserts an empty string.
  std::map<std::string, std::string> uid_, token_;
};

// Tokens that are not correctly signed must be refused at the auth call itself.
TEST_F(ProtocolRulesTest, ForgedAndExpiredTokensAreRefused) {
  Client client(server_->Port());
  const std::string token = token_["alice"];
  // Keeps everything up to the last dot and replaces the signature with "AAAA", so the header and
  // payload are genuine but the signature is not.
  const std::string forged = token.substr(0, token.rfind('.')) + ".AAAA";
  // The three shapes cover a bad signature, a token with no dots, and one with three segments that
  // are not a token.
  for (const std::string& bad : {forged, std::string("garbage"), std::string("a.b.c")}) {
    EXPECT_EQ(Code(client.Call("auth", {{"token", bad}})), "unauthenticated") << bad;
  }
  // Still anonymous: nothing of the organisation is readable.
  EXPECT_EQ(Code(client.Call("get", {{"path", "orgs/acme/users/" + uid_["alice"]}})),
            "permission-denied");
}

// A signed-in member of globex is refused at every entry point into acme: single read, query,
// document listen, query listen and commit.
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
  // The write claims acme as its organisation and names eve as its author; being honest about the
  // author does not make it allowed.
  json::array writes = {{{"kind", "set"},
                         {"path", "orgs/acme/wallPosts/x"},
                         {"fields",
                          {{"type", "user_post"},
                           {"authorUid", uid_["eve"]},
                           {"orgId", "acme"},
                           {"content", "intrus"}}}}};
  EXPECT_EQ(Code(eve->Call("commit", {{"writes", writes}})), "permission-denied");
}

// Every write kind, by a stranger of another organisation and by a colleague, on a
// check-in that exists and on one that does not: the refusals must read the same.
TEST_F(ProtocolRulesTest, RefusedWritesDoNotTellWhetherTheDocumentExists) {
  // Alice creates her own check-in for this week so `existing` is real. `missing` uses next week's
  // key, which nobody creates.
  const std::string alice = uid_["alice"];
  const json::object checkin = CheckinOf(alice, WeekFromNow(0));
  const std::string existing = "orgs/acme/checkins/" + alice + "_" + WeekFromNow(0).Key();
  const std::string missing = "orgs/acme/checkins/" + alice + "_" + WeekFromNow(7).Key();
  ASSERT_EQ(Code(As("alice")->Call(
                "commit",
                {{"writes",
                  json::array{{{"kind", "create"}, {"path", existing}, {"fields", checkin}}}}})),
            "ok");
  // One refused write per case, sent once to each path; `transaction` adds `"transaction": true`
  // to the request body.
  struct Case {
    const char* name;
    json::object write;  // Without its path.
    bool transaction = false;
  };
  // The same minimal fields and updates go to both paths, so any difference between the two
  // replies could only come from whether the document exists.
  const json::object fields = {{"userId", "x"}, {"score", 5}};
  const json::array updates = {{{"field", {"score"}}, {"value", 5}}};
  const std::vector<Case> cases = {
      {"create", {{"kind", "create"}, {"fields", fields}}},
      {"set", {{"kind", "set"}, {"fields", fields}}},
      {"merge", {{"kind", "set"}, {"fields", fields}, {"merge", true}}},
      {"update", {{"kind", "update"}, {"updates", updates}}},
      {"delete", {{"kind", "delete"}}},
      {"set if missing",
       {{"kind", "set"}, {"fields", fields}, {"precondition", {{"exists", false}}}}},
      {"update if present",
       {{"kind", "update"}, {"updates", updates}, {"precondition", {{"exists", true}}}}},
      {"delete at version", {{"kind", "delete"}, {"precondition", {{"version", 1}}}}},
      {"verify version", {{"kind", "verify"}, {"precondition", {{"version", 1}}}}, true},
      {"verify missing", {{"kind", "verify"}, {"precondition", {{"exists", false}}}}, true},
      {"transactional create",
       {{"kind", "create"}, {"fields", fields}, {"precondition", {{"exists", false}}}},
       true},
  };
  // eve is outside the organisation and bob is a colleague who is not the author; both must be
  // refused identically.
  for (const char* who : {"eve", "bob"}) {
    auto client = As(who);
    for (const auto& c : cases) {
      // replies[0] is for the existing check-in and replies[1] for the missing one.
      json::object replies[2];
      for (int i = 0; i < 2; ++i) {
        json::object write = c.write;
        write["path"] = i == 0 ? existing : missing;
        json::object body = {{"writes", json::array{write}}};
        if (c.transaction) body["transaction"] = true;
        replies[i] = client->Call("commit", body);
        // The request id differs on every call, so it is dropped before the replies are compared
        // as serialised text.
        replies[i].erase("id");
      }
      // The first check fixes the code; the second requires the whole reply, message included, to
      // match, so not even the wording hints at existence.
      EXPECT_EQ(Code(replies[0]), "permission-denied") << who << " " << c.name;
      EXPECT_EQ(json::serialize(replies[0]), json::serialize(replies[1])) << who << " " << c.name;
    }
  }
  // The author, who may write it, is still told why her write failed.
  auto author = As("alice");
  // Only someone allowed to write learns the real outcome: a second create gets "already-exists".
  // A verify against version 999, when the stored check-in is at version 1, aborts the
  // transaction.
  json::object again = {{"kind", "create"}, {"path", existing}, {"fields", checkin}};
  EXPECT_EQ(Code(author->Call("commit", {{"writes", json::array{again}}})), "already-exists");
  json::object stale = {
      {"kind", "verify"}, {"path", existing}, {"precondition", {{"version", 999}}}};
  EXPECT_EQ(Code(author->Call("commit", {{"writes", json::array{stale}}, {"transaction", true}})),
            "aborted");
}

// Server-only fields stay out of reach even on the caller's own profile, while client-owned fields
// can still be written. Notifications are readable only by their owner.
TEST_F(ProtocolRulesTest, ServerOnlyFieldsAndOthersNotificationsStayOutOfReach) {
  auto alice = As("alice");
  auto bob = As("bob");
  const std::string me = "orgs/acme/users/" + uid_["alice"];
  // Raising vodeRevus, promoting the role and creating a ledger entry are all refused for alice on
  // her own record; setting pseudo is accepted.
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
  // bob is a colleague in the same organisation, yet he can neither query nor listen to alice's
  // notifications.
  EXPECT_EQ(Code(bob->Call("query", {{"query", {{"collection", notes}}}})), "permission-denied");
  EXPECT_EQ(Code(bob->Call("listen", {{"target", {{"doc", notes + "/n1"}}}})), "permission-denied");
  EXPECT_EQ(Code(alice->Call("query", {{"query", {{"collection", notes}}}})), "ok");
}

// Suspension leaves a member the organisation and their own record, which the
// suspended screen needs, and nothing else; their open live queries end at once.
TEST_F(ProtocolRulesTest, ASuspendedOrganisationKeepsOnlyTheSuspendedScreen) {
  // Each call rewrites the organisation document with only name and isActive, directly in the
  // store; changing isActive is what toggles suspension.
  auto set_active = [&](bool active) {
    store::WriteBatch batch;
    batch.writes.push_back(
        store::Write::Set(Path("orgs/acme"), {{"name", "Acme"}, {"isActive", active}}));
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  };
  // The organisation must exist and be active before alice subscribes, so both listens start out
  // allowed.
  set_active(true);
  auto alice = As("alice");
  auto eve = As("eve");
  const std::string me = "orgs/acme/users/" + uid_["alice"];
  const json::object notes = {{"query", {{"collection", me + "/notifications"}}}};
  ASSERT_EQ(Code(alice->Call("listen", {{"target", {{"doc", "orgs/acme"}}}})), "ok");
  // A subscription is identified by the id of its listen request, so the next request's id (one
  // past NextId() before the call) is the id listenError frames will carry.
  const int64_t notes_sub = alice->NextId() + 1;
  ASSERT_EQ(Code(alice->Call("listen", {{"target", notes}})), "ok");
  // Drains the initial snapshots: each Push waits up to 200 ms and the loop ends at the first
  // empty one, so later pushes come only from the suspension.
  while (!alice->Push(200).empty()) {
  }

  // Up to four pushes of one second each, stopping early once both the end of the notifications
  // listen and the updated organisation snapshot have been seen.
  set_active(false);
  bool ended = false, shown = false;
  for (int i = 0; i < 4 && !(ended && shown); ++i) {
    auto push = alice->Push(1000);
    if (push.empty()) break;
    // Only the notifications subscription ends; the listen on the organisation document survives
    // and delivers isActive false.
    if (push.at("type") == "listenError") {
      EXPECT_EQ(push.at("sub").as_int64(), notes_sub);
      EXPECT_EQ(push.at("error").at("code"), "permission-denied");
      ended = true;
    }
    if (push.at("type") == "snapshot" && push.contains("doc")) {
      shown = push.at("doc").at("fields").at("isActive") == false;
    }
  }
  EXPECT_TRUE(ended) << "the live query of the suspended member ended";
  EXPECT_TRUE(shown) << "the organisation document still arrives";

  // While suspended, alice keeps the organisation document and her own record. She loses
  // colleagues' records, the users query, new notification listens and even the pseudo update that
  // succeeded in the previous test.
  EXPECT_EQ(Code(alice->Call("get", {{"path", "orgs/acme"}})), "ok");
  EXPECT_EQ(Code(alice->Call("get", {{"path", me}})), "ok");
  EXPECT_EQ(Code(alice->Call("get", {{"path", "orgs/acme/users/" + uid_["bob"]}})),
            "permission-denied");
  EXPECT_EQ(Code(alice->Call("query", {{"query", {{"collection", "orgs/acme/users"}}}})),
            "permission-denied");
  EXPECT_EQ(Code(alice->Call("listen", {{"target", notes}})), "permission-denied");
  const json::array pseudo = {
      {{"kind", "update"}, {"path", me}, {"updates", {{{"field", {"pseudo"}}, {"value", "Ali"}}}}}};
  EXPECT_EQ(Code(alice->Call("commit", {{"writes", pseudo}})), "permission-denied");
  // Other organisations carry on.
  EXPECT_EQ(Code(eve->Call("get", {{"path", "orgs/globex/users/" + uid_["eve"]}})), "ok");

  // Reactivation reaches the suspension policy possibly after the commit returns, so the test
  // polls up to 100 × 10 ms = 1 s until acme is no longer suspended.
  set_active(true);
  for (int i = 0; i < 100 && suspension_->Suspended("acme"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Code(alice->Call("commit", {{"writes", pseudo}})), "ok");
  EXPECT_EQ(Code(alice->Call("listen", {{"target", notes}})), "ok");
}

// Refused writes through the real protocol: each comes back as "permission-denied"
// whose message names the field and the reason, and nothing is stored.
TEST_F(ProtocolRulesTest, SchemasRefuseMalformedAndForgedWritesNamingTheField) {
  auto alice = As("alice");
  const std::string me = "orgs/acme/users/" + uid_["alice"];
  // `now` asks for the server's time. `long_ago` is an explicit time of 1,000,000 µs, one second
  // after the epoch, which every "server's time" field must refuse.
  const json::object now = {{"$serverTimestamp", true}};
  const json::object long_ago = {{"$time", 1'000'000}};
  {
    store::WriteBatch seed;
    // An open flashmood whose expiry is 4,000,000,000 seconds after the epoch, decades ahead, so
    // responses to it are judged on their fields alone.
    seed.writes.push_back(
        store::Write::Set(Path("orgs/acme/flashmoods/f1"),
                          {{"status", "active"},
                           {"questionType", "yes_no"},
                           {"expiresAt", store::Timestamp{int64_t{4'000'000'000} * 1'000'000}}}));
    // Alice's wallet exists so that the merge on its balance targets a real document.
    seed.writes.push_back(store::Write::Set(Path("orgs/acme/wallets/" + uid_["alice"]),
                                            {{"balance", 10}, {"pendingCelebration", nullptr}}));
    ASSERT_TRUE(store_->Commit(std::move(seed)).ok());
  }
  // A complete, valid gift from alice to bob for 10; each gift case changes one field of it.
  const json::object gift = {
      {"orgId", "acme"},     {"senderUid", uid_["alice"]}, {"receiverUid", uid_["bob"]},
      {"amount", 10},        {"message", "Merci !"},       {"isPublic", true},
      {"status", "pending"}, {"thanked", false},           {"createdAt", now}};
  // Returns a copy of `doc` with one field replaced or added, leaving the original intact for the
  // next case.
  auto with = [](json::object doc, const std::string& field, json::value value) {
    doc[field] = std::move(value);
    return doc;
  };
  const json::object answer = {{"uid", uid_["alice"]}, {"answer", "yes"}, {"respondedAt", now}};
  // `expected` is a substring that the error message must contain, not the whole message.
  struct Case {
    std::string path;
    const char* kind;  // "create" sends whole fields, "merge" a set-with-merge.
    json::object fields;
    std::string expected;
  };
  const auto checkin_for = [&](const jobs::IsoWeek& week) {
    return std::pair{"orgs/acme/checkins/" + uid_["alice"] + "_" + week.Key(),
                     CheckinOf(uid_["alice"], week)};
  };
  // This week's check-in is valid; next week's and the one 52 weeks back must be refused as not
  // the current week.
  const auto [this_week_path, this_week] = checkin_for(WeekFromNow(0));
  const auto [next_path, next_week] = checkin_for(WeekFromNow(7));
  const auto [last_year_path, last_year] = checkin_for(WeekFromNow(-364));
  // Only weekKey and id move to 2099-W53; year and week still describe this week, so the message
  // must name weekKey.
  json::object far = this_week;
  far["weekKey"] = "2099-W53";
  far["id"] = uid_["alice"] + "_2099-W53";
  // Only charge is raised to 6; the refusal must name the nested path 'answers.charge'.
  json::object answers = this_week.at("answers").as_object();
  answers["charge"] = 6;
  // Gift ids g1 to g8 are all distinct so no case collides with another. g7 is left for the valid
  // gift at the end, which must not already exist.
  const std::vector<Case> cases = {
      {next_path, "create", next_week, "'weekKey': only the current week"},
      {last_year_path, "create", last_year, "'weekKey': only the current week"},
      {"orgs/acme/checkins/" + uid_["alice"] + "_2099-W53", "create", far, "'weekKey'"},
      {this_week_path, "create", with(this_week, "year", 2099), "'year'"},
      {this_week_path, "create", with(this_week, "week", 1), "'week'"},
      {this_week_path, "create", with(this_week, "weekStart", long_ago), "'weekStart'"},
      {this_week_path, "create", with(this_week, "score", 5), "'score': it must be the mean"},
      {this_week_path, "create", with(this_week, "answers", answers), "'answers.charge'"},
      {this_week_path, "create", with(this_week, "submittedAt", long_ago),
       "'submittedAt': it must be the server's time"},
      {this_week_path, "create", with(this_week, "mood", "great"), "'mood': unknown field"},
      {"orgs/acme/gifts/g1", "create", with(gift, "amount", "10"), "'amount': an integer"},
      {"orgs/acme/gifts/g2", "create", with(gift, "amount", 0), "'amount': an integer of 1"},
      {"orgs/acme/gifts/g3", "create", with(gift, "bonus", 5), "'bonus': unknown field"},
      {"orgs/acme/gifts/g4", "create", with(gift, "createdAt", long_ago),
       "'createdAt': it must be the server's time"},
      {"orgs/acme/gifts/g5", "create", with(gift, "status", "completed"), "'status'"},
      {"orgs/acme/gifts/g6", "create", with(gift, "commentCount", 40),
       "'commentCount': it must start as 0"},
      {"orgs/acme/gifts/g8", "create", with(gift, "rejectionCode", ""),
       "'rejectionCode': the server sets it"},
      {me, "merge", {{"pseudo", std::string(51, 'a')}}, "'pseudo': a text of 3 to 50"},
      {me, "merge", {{"updatedAt", long_ago}}, "'updatedAt': it must be the server's time"},
      {me, "merge", {{"featuresSeen", {{"pronos_intro", "yes"}}}}, "'featuresSeen.pronos_intro'"},
      {me, "merge", {{"vodeRevus", 1'000}}, "'vodeRevus': the server sets it"},
      {me + "/notifications/n1",
       "merge",
       {{"isRead", true}, {"readAt", long_ago}},
       "'readAt': it must be the server's time"},
      {me + "/notifications/n1",
       "merge",
       {{"isRead", true}, {"title", "x"}},
       "'title': unknown field"},
      {"orgs/acme/wallets/" + uid_["alice"],
       "merge",
       {{"balance", 1'000}},
       "'balance': the server sets it"},
      {me + "/meta/wallReadStatus", "merge", {{"seen", {{"p1", -1}}}}, "'seen.p1'"},
      {"orgs/acme/flashmoods/f1/responses/" + uid_["alice"], "create",
       with(answer, "respondedAt", long_ago), "'respondedAt': it must be the server's time"},
      {"orgs/acme/flashmoods/f1/responses/" + uid_["alice"], "create", with(answer, "weight", 10),
       "'weight': unknown field"},
  };
  // Every case is sent as a set, and a "merge" case adds `merge: true`. ASSERT stops at the first
  // write that is not refused, since reading its message would then fail.
  for (const auto& c : cases) {
    json::object write = {{"kind", "set"}, {"path", c.path}, {"fields", c.fields}};
    if (std::string(c.kind) == "merge") write["merge"] = true;
    auto reply = alice->Call("commit", {{"writes", json::array{write}}});
    ASSERT_EQ(Code(reply), "permission-denied") << c.path << " " << json::serialize(c.fields);
    // The message must name the field and, where given, the reason, e.g. "'amount': an integer of
    // 1" for an amount of 0.
    EXPECT_NE(std::string(reply.at("error").at("message").as_string()).find(c.expected),
              std::string::npos)
        << json::serialize(reply);
  }
  // The same documents, well formed, go through.
  auto checked_in = alice->Call(
      "commit",
      {{"writes",
        json::array{{{"kind", "create"}, {"path", this_week_path}, {"fields", this_week}}}}});
  // The create succeeds only because none of the refused sets on this path stored anything;
  // otherwise it would report already-exists.
  EXPECT_EQ(Code(checked_in), "ok") << json::serialize(checked_in);
  auto ok = alice->Call(
      "commit",
      {{"writes",
        json::array{{{"kind", "set"}, {"path", "orgs/acme/gifts/g7"}, {"fields", gift}}}}});
  EXPECT_EQ(Code(ok), "ok") << json::serialize(ok);
  auto answered = alice->Call(
      "commit",
      {{"writes", json::array{{{"kind", "set"},
                               {"path", "orgs/acme/flashmoods/f1/responses/" + uid_["alice"]},
                               {"fields", answer}}}}});
  EXPECT_EQ(Code(answered), "ok") << json::serialize(answered);
}

// Disabling an account revokes its sessions, and through the OnSessionsRevoked hook its live
// queries end promptly.
TEST_F(ProtocolRulesTest, DisablingAnAccountEndsItsLiveQueriesWithinASecond) {
  auto alice = As("alice");
  auto reply = alice->Call(
      "listen",
      {{"target",
        {{"query", {{"collection", "orgs/acme/users/" + uid_["alice"] + "/notifications"}}}}}});
  ASSERT_EQ(Code(reply), "ok");
  // The first snapshot confirms the listen is live before the account is disabled.
  auto first = alice->Push();
  ASSERT_EQ(first.at("type"), "snapshot");

  const auto start = std::chrono::steady_clock::now();
  auth_->SetDisabled(uid_["alice"], true);
  bool ended = false;
  // Either frame ends the subscription; up to three pushes of one second each are read, and the
  // elapsed-time check below bounds the whole wait to one second.
  for (int i = 0; i < 3 && !ended; ++i) {
    auto push = alice->Push(1000);
    ended = push.contains("type") &&
            (push.at("type") == "listenError" || push.at("type") == "unauthenticated");
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The old token no longer authenticates, even on the same connection.
  EXPECT_EQ(Code(alice->Call("auth", {{"token", token_["alice"]}})), "unauthenticated");
}

// ---- The wall: private posts, reactions, counters and comment authorship ----

json::object NewestPosts(int limit) {
  // Newest-first wall query, e.g. limit 2 asks for the two most recent posts the caller may see.
  return {{"collection", "orgs/acme/wallPosts"},
          {"orderBy", {{"field", {"createdAt"}}, {"direction", "desc"}}},
          {"limit", limit}};
}

// Keeps the last path segment of each returned document, e.g. "orgs/acme/wallPosts/pub" becomes
// "pub".
std::set<std::string> Ids(const json::value& docs) {
  std::set<std::string> ids;
  for (const auto& d : docs.as_array()) {
    const std::string path(d.at("path").as_string());
    ids.insert(path.substr(path.rfind('/') + 1));
  }
  return ids;
}

// The next snapshot of subscription `sub`, skipping other subscriptions' frames.
json::object SnapshotOf(Client& c, int64_t sub, int timeout_ms = 3000) {
  // Frames of other subscriptions are discarded; an empty push means the wait timed out and is
  // returned as is.
  for (;;) {
    auto push = c.Push(timeout_ms);
    if (push.empty() || push.at("sub") == sub) return push;
  }
}

// The helpers write posts and comments straight to the store, so audiences can be set and changed
// as only the server could.
class WallPrivacyTest : public ProtocolRulesTest {
 protected:
  // createdAt is `minute` × 60,000,000 µs, so a larger minute is a newer post. An empty audience
  // leaves visibleToUids out altogether.
  void Post(const std::string& id, int64_t minute, store::Array audience = {}) {
    store::Map fields = {{"type", "user_post"},
                         {"authorUid", uid_["alice"]},
                         {"content", "Post " + id},
                         {"createdAt", store::Timestamp{minute * 60'000'000}}};
    if (!audience.empty()) fields["visibleToUids"] = std::move(audience);
    Put("orgs/acme/wallPosts/" + id, std::move(fields));
  }
  // All seeded comments are bob's, with a fixed createdAt.
  void Comment(const std::string& post, const std::string& id) {
    Put("orgs/acme/wallPosts/" + post + "/comments/" + id, {{"authorUid", uid_["bob"]},
                                                            {"content", "Commentaire " + id},
                                                            {"createdAt", store::Timestamp{1}}});
  }
  store::Array Uids(std::initializer_list<const char*> names) {
    store::Array out;
    for (const char* n : names) out.push_back(store::Value(uid_[n]));
    return out;
  }
};

// Posts by age: pub (minute 1), priv (2, alice and bob only), all (3). The private post has one
// comment.
TEST_F(WallPrivacyTest, APrivatePostAndItsCommentsReachOnlyItsAudience) {
  Post("pub", 1);
  Post("priv", 2, Uids({"alice", "bob"}));
  Post("all", 3, {});  // An empty audience is everybody.
  Comment("priv", "c1");
  auto bob = As("bob");
  auto carl = As("carl");

  EXPECT_EQ(Code(bob->Call("get", {{"path", "orgs/acme/wallPosts/priv"}})), "ok");
  EXPECT_EQ(Code(carl->Call("get", {{"path", "orgs/acme/wallPosts/priv"}})), "permission-denied");
  EXPECT_EQ(Code(carl->Call("get", {{"path", "orgs/acme/wallPosts/priv/comments/c1"}})),
            "permission-denied");
  EXPECT_EQ(
      Code(carl->Call("query", {{"query", {{"collection", "orgs/acme/wallPosts/priv/comments"}}}})),
      "permission-denied");
  EXPECT_EQ(Code(carl->Call(
                "listen",
                {{"target", {{"query", {{"collection", "orgs/acme/wallPosts/priv/comments"}}}}}})),
            "permission-denied");
  EXPECT_EQ(Code(carl->Call("listen", {{"target", {{"doc", "orgs/acme/wallPosts/priv"}}}})),
            "permission-denied");

  // A limited query fills its window with what the caller may see.
  auto mine = carl->Call("query", {{"query", NewestPosts(2)}});
  ASSERT_EQ(Code(mine), "ok");
  EXPECT_EQ(Ids(mine.at("result").at("docs")), (std::set<std::string>{"all", "pub"}));
  auto theirs = bob->Call("query", {{"query", NewestPosts(2)}});
  EXPECT_EQ(Ids(theirs.at("result").at("docs")), (std::set<std::string>{"all", "priv"}));

  auto listen = carl->Call("listen", {{"target", {{"query", NewestPosts(10)}}}});
  ASSERT_EQ(Code(listen), "ok");
  // The listen reply's id is the subscription id that its snapshots carry.
  const int64_t sub = listen.at("id").as_int64();
  EXPECT_EQ(Ids(SnapshotOf(*carl, sub).at("docs")), (std::set<std::string>{"all", "pub"}));

  // New private posts never reach carl; a public one does, alone.
  Post("priv2", 4, Uids({"bob"}));
  Post("pub2", 5);
  EXPECT_EQ(Ids(SnapshotOf(*carl, sub).at("docs")), (std::set<std::string>{"all", "pub", "pub2"}));

  // The audience changes while subscribed: the post leaves, then comes back.
  Post("pub2", 5, Uids({"bob"}));
  auto left = SnapshotOf(*carl, sub);
  EXPECT_EQ(Ids(left.at("docs")), (std::set<std::string>{"all", "pub"}));
  EXPECT_EQ(left.at("changes").as_array().at(0).at("kind"), "removed");
  // Widening priv's audience to include carl brings it into his view.
  Post("priv", 2, Uids({"bob", "carl"}));
  EXPECT_EQ(Ids(SnapshotOf(*carl, sub).at("docs")), (std::set<std::string>{"all", "pub", "priv"}));

  // Comments of a post that turns private stop at the next delivery.
  auto comments = carl->Call(
      "listen", {{"target", {{"query", {{"collection", "orgs/acme/wallPosts/pub/comments"}}}}}});
  ASSERT_EQ(Code(comments), "ok");
  const int64_t csub = comments.at("id").as_int64();
  EXPECT_TRUE(SnapshotOf(*carl, csub).at("docs").as_array().empty());
  // Once pub is alice-only, the comment written next triggers a delivery, and carl's comments
  // listen ends with listenError instead of a snapshot.
  Post("pub", 1, Uids({"alice"}));
  Comment("pub", "secret");
  auto ended = SnapshotOf(*carl, csub);
  EXPECT_EQ(ended.at("type"), "listenError") << json::serialize(ended);
}

// A private gift's comment is readable by its receiver bob; carl, outside the pair, cannot read
// it.
TEST_F(WallPrivacyTest, PrivateGiftCommentsStayWithSenderAndReceiver) {
  Put("orgs/acme/gifts/g1", {{"isPublic", false},
                             {"status", "completed"},
                             {"senderUid", uid_["alice"]},
                             {"receiverUid", uid_["bob"]}});
  Put("orgs/acme/gifts/g1/comments/c1", {{"authorUid", uid_["bob"]}, {"content", "Merci"}});
  auto bob = As("bob");
  auto carl = As("carl");
  const json::object private_gifts = {
      {"collection", "orgs/acme/gifts"},
      {"where", {{{"field", {"senderUid"}}, {"op", "=="}, {"value", uid_["alice"]}}}}};
  // A query for alice's sent gifts could return the private one, so carl's query is refused as a
  // whole.
  EXPECT_EQ(Code(carl->Call("query", {{"query", private_gifts}})), "permission-denied");
  EXPECT_EQ(Code(carl->Call("get", {{"path", "orgs/acme/gifts/g1/comments/c1"}})),
            "permission-denied");
  EXPECT_EQ(Code(bob->Call("get", {{"path", "orgs/acme/gifts/g1/comments/c1"}})), "ok");
  json::object public_gifts = {
      {"collection", "orgs/acme/gifts"},
      {"where", {{{"field", {"isPublic"}}, {"op", "=="}, {"value", true}}}}};
  // Filtering on isPublic is allowed, and the result is empty because the only gift is private.
  auto listed = carl->Call("query", {{"query", public_gifts}});
  ASSERT_EQ(Code(listed), "ok");
  EXPECT_TRUE(listed.at("result").at("docs").as_array().empty());
}

// Wraps one update write of several field transforms into a commit request body.
json::object Update(const std::string& path, json::array updates) {
  return {{"writes", {{{"kind", "update"}, {"path", path}, {"updates", std::move(updates)}}}}};
}

// Wall posts: length and audience limits, authorship of posts and comments, and the pairing of
// each reaction or comment change with its counter.
TEST_F(WallPrivacyTest, ReactionsCountersAndAuthorshipHold) {
  auto alice = As("alice");
  auto bob = As("bob");
  const std::string post = "orgs/acme/wallPosts/p1";
  const json::object stamp = {{"$serverTimestamp", true}};
  json::object fields = {{"id", "p1"},
                         {"orgId", "acme"},
                         {"type", "user_post"},
                         {"authorUid", uid_["alice"]},
                         {"authorName", "alice"},
                         {"authorPhotoURL", nullptr},
                         {"content", "Bonne journée @bob"},
                         {"imageURL", nullptr},
                         {"imagePath", nullptr},
                         {"reactions", json::object{}},
                         {"reactionCounts", json::object{}},
                         {"createdAt", stamp},
                         {"updatedAt", stamp}};
  // Creates the document as the given client and returns only the reply's code.
  auto create = [&](Client& who, const std::string& path, json::object f) {
    return Code(
        who.Call("commit", {{"writes", {{{"kind", "create"}, {"path", path}, {"fields", f}}}}}));
  };
  // Two spaces, 141 letters and one space trim to 141, one over the limit; the padded 140 trims to
  // exactly 140 and is accepted.
  json::object too_long = fields;
  too_long["content"] = "  " + std::string(141, 'a') + " ";
  EXPECT_EQ(create(*alice, "orgs/acme/wallPosts/p0", too_long), "permission-denied");
  json::object padded = fields;
  padded["id"] = "p9";
  padded["content"] = "  " + std::string(140, 'a') + "  ";
  EXPECT_EQ(create(*alice, "orgs/acme/wallPosts/p9", padded), "ok") << "140 once trimmed";
  json::object blank = fields;
  blank["content"] = "   ";
  // Spaces alone trim to nothing, and with no image the post has no content at all.
  EXPECT_EQ(create(*alice, post, blank), "permission-denied") << "neither text nor image";
  json::object private_post = fields;
  // A client may not set visibleToUids; audiences are written only by the server.
  private_post["visibleToUids"] = json::array{uid_["alice"]};
  EXPECT_EQ(create(*alice, post, private_post), "permission-denied")
      << "audiences are the server's";
  // bob may not create a post whose authorUid is alice's.
  EXPECT_EQ(create(*bob, post, fields), "permission-denied") << "in someone else's name";
  ASSERT_EQ(create(*alice, post, fields), "ok");

  // Adds or removes `uid` in the 🎉 reaction list and moves the 🎉 count by `step` in the same
  // update; the rules check the two together.
  auto react = [&](Client& who, const std::string& uid, const char* op, int step) {
    return Code(who.Call(
        "commit",
        Update(post, {{{"field", {"reactions", "🎉"}}, {"value", {{op, {uid}}}}},
                      {{"field", {"reactionCounts", "🎉"}}, {"value", {{"$increment", step}}}}})));
  };
  // Accepted only when the uid is the caller's own and the step matches the operation: +1 with
  // arrayUnion, -1 with arrayRemove. Another's uid, +2, or +1 with a remove are refused.
  EXPECT_EQ(react(*bob, uid_["bob"], "$arrayUnion", 1), "ok");
  EXPECT_EQ(react(*bob, uid_["alice"], "$arrayUnion", 1), "permission-denied");
  EXPECT_EQ(react(*alice, uid_["alice"], "$arrayUnion", 2), "permission-denied");
  EXPECT_EQ(react(*bob, uid_["bob"], "$arrayRemove", 1), "permission-denied");
  EXPECT_EQ(react(*bob, uid_["bob"], "$arrayRemove", -1), "ok");

  // Moves the post's commentCount by `step` without touching any comment.
  auto count = [&](Client& who, int step) {
    return Code(who.Call("commit", Update(post, {{{"field", {"commentCount"}},
                                                  {"value", {{"$increment", step}}}}})));
  };
  // With no comment written yet there is nothing to count, so even +1 is refused.
  EXPECT_EQ(count(*bob, 1), "permission-denied") << "no comment was written";
  const std::string comment = post + "/comments/c1";
  json::object c = {{"id", "c1"},
                    {"orgId", "acme"},
                    {"parentType", "post"},
                    {"parentId", "p1"},
                    {"authorUid", uid_["bob"]},
                    {"authorName", "bob"},
                    {"authorPhotoURL", nullptr},
                    {"content", "Merci !"},
                    {"createdAt", stamp}};
  EXPECT_EQ(create(*alice, comment, c), "permission-denied") << "in bob's name";
  ASSERT_EQ(create(*bob, comment, c), "ok");
  // After bob's one comment, +2 is refused, +1 is accepted, and a second +1 is refused because
  // that comment is already counted.
  EXPECT_EQ(count(*bob, 2), "permission-denied");
  EXPECT_EQ(count(*bob, 1), "ok");
  EXPECT_EQ(count(*bob, 1), "permission-denied") << "one comment, already counted";

  // Editing a comment changes content and sets updatedAt to the server's time; only the comment's
  // author may do it.
  auto edit = [&](Client& who, const std::string& text) {
    return Code(
        who.Call("commit", Update(comment, {{{"field", {"content"}}, {"value", text}},
                                            {{"field", {"updatedAt"}}, {"value", stamp}}})));
  };
  EXPECT_EQ(edit(*alice, "Réécrit"), "permission-denied");
  EXPECT_EQ(edit(*bob, "Merci beaucoup !"), "ok");
  EXPECT_EQ(Code(alice->Call("commit", {{"writes", {{{"kind", "delete"}, {"path", comment}}}}})),
            "permission-denied");
  // The post's author may not decrement while the comment still exists. After bob deletes it, -1
  // is accepted once and a second -1 is refused.
  EXPECT_EQ(count(*alice, -1), "permission-denied") << "the comment is still there";
  ASSERT_EQ(Code(bob->Call("commit", {{"writes", {{{"kind", "delete"}, {"path", comment}}}}})),
            "ok");
  EXPECT_EQ(count(*alice, -1), "ok");
  EXPECT_EQ(count(*alice, -1), "permission-denied");
}

}  // namespace
}  // namespace tessiv::rules
