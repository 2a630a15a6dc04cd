/*
 * Exercises AdminOps against an in-memory store and a throwaway data folder, checking results by
 * reading the store's collections back rather than through the operations themselves. The fixture
 * opens Services over the store, wraps them in AdminOps, and offers All() to list any collection
 * path. One test seeds the demo organisation and checks its members, statistics, invitations,
 * services, ledgers and notifications, then seeds again to prove nothing is duplicated. The other
 * two drive the administration calls with good and bad input and check that each refusal leaves an
 * error and each success leaves the expected fields.
 */
#include "tools/admin_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "functions/store_util.h"

namespace tessiv::tools {
namespace {

// Each test gets a fresh memory store and data folder; the store is read directly so tests see
// what AdminOps wrote, not what it reports.
class AdminOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id so parallel test processes do not share it, and
    // removed first so a leftover from an earlier run cannot leak in.
    dir_ = std::filesystem::temp_directory_path() / ("tessiv-admin-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    store_ = store::NewMemoryStore();
    std::string error;
    // AdminOps holds a reference to these Services, so they must open successfully before ops_ is
    // built and must outlive it.
    services_ = functions::Services::Open(
        *store_, {dir_.string(), "http://127.0.0.1:9", auth::HashParams::Minimum(), 1}, &error);
    ASSERT_TRUE(services_) << error;
    ops_ = std::make_unique<AdminOps>(*services_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Lists every document directly under a collection path such as "orgs/demo/users"; a failed
  // query is reported through EXPECT and yields whatever was collected, possibly nothing.
  std::vector<store::Document> All(const std::string& collection) {
    store::Query query;
    store::ResourcePath::Parse(collection, &query.collection);
    std::vector<store::Document> docs;
    EXPECT_TRUE(store_->RunQuery(query, &docs).ok());
    return docs;
  }

  std::filesystem::path dir_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<functions::Services> services_;
  std::unique_ptr<AdminOps> ops_;
};

TEST_F(AdminOpsTest, DemoSeedBuildsTheOrganisationOnceAndItsAccountsSignIn) {
  std::vector<DemoAccount> accounts;
  std::string error;
  ASSERT_TRUE(ops_->SeedDemo({}, &accounts, &error)) << error;
  // Every seeded member is returned as a sign-in, so the account list and the users collection
  // have the same size.
  EXPECT_EQ(accounts.size(), 65u);
  const auto users = All("orgs/demo/users");
  EXPECT_EQ(users.size(), 65u);
  int admins = 0, managers = 0;
  for (const auto& u : users) {
    admins += functions::StringOf(u.fields, "role") == "admin";
    managers += functions::StringOf(u.fields, "role") == "manager";
  }
  EXPECT_EQ(admins, 1);
  EXPECT_EQ(managers, 2);
  // One scope document per manager.
  EXPECT_EQ(All("orgs/demo/managerScopes").size(), 2u);
  // The manager space has figures for the last complete week at once, except for the
  // team of three, which shows none.
  std::map<std::string, store::Map> stats;
  // Keyed by document id, for example "pulse_global" or "weekly_global_<week>".
  for (const auto& d : All("orgs/demo/managerStats")) stats[d.path.id()] = d.fields;
  EXPECT_GE(stats.size(), 3u * 12);  // Pulse, analytics and four weeks for each scope.
  std::string week;
  for (const auto& [id, fields] : stats) {
    // The pulse document's weekId names the latest computed week, which selects the weekly
    // documents checked below.
    if (id == "pulse_global") week = functions::StringOf(fields, "weekId");
  }
  ASSERT_FALSE(week.empty());
  const store::Map& global = stats["weekly_global_" + week];
  EXPECT_FALSE(global.at("isAnonymized").as_bool());
  EXPECT_TRUE(global.count("pulseScore"));
  // The global scope carries at least ten weeks of check-in history, so the charts are filled from
  // the first sign-in.
  EXPECT_GE(global.at("checkin").as_map().at("weeklyHistory").as_array().size(), 10u);
  const store::Map& marketing = stats["weekly_marketing_" + week];
  // The marketing team stays under the anonymity threshold, so its weekly document carries the
  // flag but no check-in block.
  EXPECT_TRUE(marketing.at("isAnonymized").as_bool());
  EXPECT_FALSE(marketing.count("checkin"));
  std::set<std::string> statuses;
  for (const auto& inv : All("orgs/demo/invitations")) {
    statuses.insert(functions::StringOf(inv.fields, "status"));
  }
  // The seeded invitations cover exactly these two statuses, no more and no fewer.
  EXPECT_EQ(statuses, (std::set<std::string>{"expired", "pending"}));
  // Three levels: a leaf's path names its two ancestors.
  bool deep = false;
  for (const auto& s : All("orgs/demo/services")) {
    deep |= functions::StringOf(s.fields, "path") == "Direction générale / Opérations / Production";
  }
  EXPECT_TRUE(deep);

  // The first listed account must sign in with its listed password, and its token must carry the
  // orgId claim set when the account was created.
  auto session = services_->auth().SignIn(accounts[0].email, accounts[0].password, "1.1.1.1");
  ASSERT_TRUE(session.ok()) << accounts[0].email << " " << session.error.code;
  auto claims = services_->auth().VerifyAccessToken(session.value->id_token).value->claims;
  EXPECT_EQ(claims.at("orgId"), "demo");

  // The social side: completed gifts whose Zidaz add up, news for the listed accounts,
  // a ranking, and no celebration of seeded history waiting at first sign-in.
  int completed = 0;
  for (const auto& g : All("orgs/demo/gifts")) {
    completed += functions::StringOf(g.fields, "status") == "completed";
  }
  EXPECT_GE(completed, 40);
  for (const auto& u : users) {
    int64_t sum = 0;
    // Each member's ledger entries must add up to the balance stored on the member record.
    for (const auto& e : All(u.path.str() + "/ledger")) sum += e.fields.at("amount").as_int();
    EXPECT_EQ(sum, u.fields.at("vodeRevus").as_int()) << u.path.str();
    std::optional<store::Document> wallet;
    store_->Get(functions::DocPath("orgs/demo/wallets/" + u.path.id()), &wallet);
    EXPECT_EQ(wallet->fields.at("pendingCelebration"), store::Value(nullptr));
  }
  const std::string first_uid =
      services_->auth().VerifyAccessToken(session.value->id_token).value->uid;
  int unread = 0, read = 0;
  for (const auto& n : All("orgs/demo/users/" + first_uid + "/notifications")) {
    (n.fields.at("isRead").as_bool() ? read : unread) += 1;
  }
  EXPECT_GE(unread, 1);
  EXPECT_GE(read, 1);
  bool ranked = false;
  for (const auto& board : All("orgs/demo/leaderboards")) {
    // At least one leaderboard ranks all 65 members individually.
    ranked |= board.fields.at("individual").as_array().size() == 65u;
  }
  EXPECT_TRUE(ranked);

  std::vector<DemoAccount> again;
  // A second run finds the organisation, writes nothing, yet still returns the same list of
  // sign-ins.
  ASSERT_TRUE(ops_->SeedDemo({}, &again, &error));
  EXPECT_EQ(All("orgs/demo/users").size(), 65u) << "a second start seeds nothing";
  EXPECT_EQ(again.size(), accounts.size());
}

TEST_F(AdminOpsTest, AdministrationRefusesBadInput) {
  std::string error;
  NewOrg org;
  org.id = "acme";
  org.name = "Acme";
  ASSERT_TRUE(ops_->CreateOrg(org, &error)) << error;
  // Reusing an existing organisation id is refused.
  EXPECT_FALSE(ops_->CreateOrg(org, &error)) << "twice";
  NewOrg bad = org;
  bad.id = "a/b";
  EXPECT_FALSE(ops_->CreateOrg(bad, &error));
  bad.id = "ok";
  // An invalid mood day is refused even when the id is valid.
  bad.mood_days = {0};
  EXPECT_FALSE(ops_->CreateOrg(bad, &error));
  // A parent service that does not exist is refused.
  EXPECT_FALSE(ops_->CreateService({"acme", "child", "Enfant", "missing"}, &error));
  std::string uid;
  // An unknown organisation is refused; the next call shows that a too-short password is refused
  // too, while "password-1" is accepted.
  EXPECT_FALSE(ops_->CreateUser({"nope", "a@b.fr", "password-1", "A", "B", "employee", false, {}},
                                &uid, &error));
  EXPECT_FALSE(
      ops_->CreateUser({"acme", "a@b.fr", "short", "A", "B", "employee", false, {}}, &uid, &error));
  ASSERT_TRUE(ops_->CreateUser({"acme", "a@b.fr", "password-1", "A", "B", "employee", false, {}},
                               &uid, &error))
      << error;

  // Scopes may name only existing services and only existing members.
  EXPECT_FALSE(ops_->SetManagerScope("acme", uid, {"missing"}, &error));
  EXPECT_FALSE(ops_->SetManagerScope("acme", "nobody", {}, &error));
  // The bounds are inclusive: 2 and 11 fail, 3 succeeds.
  EXPECT_FALSE(ops_->SetAnonymityThreshold("acme", 2, &error));
  EXPECT_FALSE(ops_->SetAnonymityThreshold("acme", 11, &error));
  ASSERT_TRUE(ops_->SetAnonymityThreshold("acme", 3, &error)) << error;
  std::string summary;
  // A malformed week id is refused before anything is computed.
  EXPECT_FALSE(ops_->ComputeStats("acme", "2026-53x", 1, &summary, &error));
  ASSERT_TRUE(ops_->ComputeStats("acme", "2026-W10", 2, &summary, &error)) << error;
  // Two weeks ending at 2026-W10 start at 2026-W09; the single employee makes one member in one
  // scope.
  EXPECT_EQ(summary, "statistics of acme for 2026-W09 to 2026-W10: 1 scopes, 1 members\n");

  auto session = services_->auth().SignIn("a@b.fr", "password-1", "1.1.1.1");
  // The session is opened before disabling, so this checks that an already issued token stops
  // verifying.
  ASSERT_TRUE(ops_->SetUserDisabled("a@b.fr", true, &error)) << error;
  EXPECT_FALSE(services_->auth().VerifyAccessToken(session.value->id_token).ok());
  ASSERT_TRUE(ops_->SetOrgActive("acme", false, &error));
  std::optional<store::Document> doc;
  store_->Get(functions::DocPath("orgs/acme"), &doc);
  EXPECT_FALSE(doc->fields.at("isActive").as_bool());
}

TEST_F(AdminOpsTest, PrizesOfTheMonthAreCheckedSetAndRemoved) {
  std::string error;
  NewOrg org;
  org.id = "acme";
  org.name = "Acme";
  org.prizes = {
      {"2026-12", "Un dîner pour deux", "Au Petit Zinc", "https://img.test/d.jpg", "player"}};
  ASSERT_TRUE(ops_->CreateOrg(org, &error)) << error;
  ASSERT_TRUE(ops_->SetMonthPrize("acme", {"2027-01", "Une journée off", "", "", "team"}, &error))
      << error;
  auto prizes = [&] {
    std::optional<store::Document> doc;
    store_->Get(functions::DocPath("orgs/acme"), &doc);
    return doc->fields.at("moodAwardPrizes").as_map();
  };
  const store::Map december = prizes().at("2026-12").as_map();
  EXPECT_EQ(functions::StringOf(december, "photoUrl"), "https://img.test/d.jpg");
  const store::Map january = prizes().at("2027-01").as_map();
  EXPECT_EQ(functions::StringOf(january, "audience"), "team");
  // An empty subtitle is stored as null rather than as an empty string.
  EXPECT_EQ(january.at("subtitle"), store::Value(nullptr));

  // Each entry breaks one rule: month 13, a two-digit year, an empty title, a non-web photo link,
  // a space in the link, an unknown audience.
  const MonthPrize refused[] = {
      {"2026-13", "Lot", "", "", "player"},
      {"26-12", "Lot", "", "", "player"},
      {"2026-12", "", "", "", "player"},
      {"2026-12", "Lot", "", "javascript:alert(1)", "player"},
      {"2026-12", "Lot", "", "https://img.test/a b.jpg", "player"},
      {"2026-12", "Lot", "", "", "everyone"},
  };
  for (const auto& prize : refused) {
    // Cleared so the non-empty check proves this very call wrote an error.
    error.clear();
    EXPECT_FALSE(ops_->SetMonthPrize("acme", prize, &error)) << prize.month << " " << prize.title;
    EXPECT_FALSE(error.empty());
  }
  NewOrg bad = org;
  bad.id = "other";
  bad.prizes = {refused[0]};
  // CreateOrg applies the same prize checks as SetMonthPrize.
  EXPECT_FALSE(ops_->CreateOrg(bad, &error));
  EXPECT_FALSE(ops_->SetMonthPrize("missing", {"2026-12", "Lot", "", "", "player"}, &error));

  // Removing one month leaves the other months untouched.
  ASSERT_TRUE(ops_->RemoveMonthPrize("acme", "2026-12", &error)) << error;
  EXPECT_EQ(prizes().count("2026-12"), 0u);
  EXPECT_EQ(prizes().count("2027-01"), 1u);
}

}  // namespace
}  // namespace tessiv::tools
