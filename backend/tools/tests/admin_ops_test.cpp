#include "tools/admin_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "functions/store_util.h"

namespace tessiv::tools {
namespace {

class AdminOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tessiv-admin-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    store_ = store::NewMemoryStore();
    std::string error;
    services_ = functions::Services::Open(
        *store_, {dir_.string(), "http://127.0.0.1:9", auth::HashParams::Minimum(), 1}, &error);
    ASSERT_TRUE(services_) << error;
    ops_ = std::make_unique<AdminOps>(*services_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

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
  EXPECT_EQ(accounts.size(), 30u);
  const auto users = All("orgs/demo/users");
  EXPECT_EQ(users.size(), 30u);
  int admins = 0, managers = 0;
  for (const auto& u : users) {
    admins += functions::StringOf(u.fields, "role") == "admin";
    managers += functions::StringOf(u.fields, "role") == "manager";
  }
  EXPECT_EQ(admins, 1);
  EXPECT_EQ(managers, 2);
  EXPECT_EQ(All("orgs/demo/managerScopes").size(), 1u);
  std::set<std::string> statuses;
  for (const auto& inv : All("orgs/demo/invitations")) {
    statuses.insert(functions::StringOf(inv.fields, "status"));
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"expired", "pending"}));
  // Three levels: a leaf's path names its two ancestors.
  bool deep = false;
  for (const auto& s : All("orgs/demo/services")) {
    deep |= functions::StringOf(s.fields, "path") == "Direction générale / Opérations / Production";
  }
  EXPECT_TRUE(deep);

  auto session = services_->auth().SignIn(accounts[0].email, accounts[0].password, "1.1.1.1");
  ASSERT_TRUE(session.ok()) << accounts[0].email << " " << session.error.code;
  auto claims = services_->auth().VerifyAccessToken(session.value->id_token).value->claims;
  EXPECT_EQ(claims.at("orgId"), "demo");

  std::vector<DemoAccount> again;
  ASSERT_TRUE(ops_->SeedDemo({}, &again, &error));
  EXPECT_EQ(All("orgs/demo/users").size(), 30u) << "a second start seeds nothing";
  EXPECT_EQ(again.size(), accounts.size());
}

TEST_F(AdminOpsTest, AdministrationRefusesBadInput) {
  std::string error;
  NewOrg org;
  org.id = "acme";
  org.name = "Acme";
  ASSERT_TRUE(ops_->CreateOrg(org, &error)) << error;
  EXPECT_FALSE(ops_->CreateOrg(org, &error)) << "twice";
  NewOrg bad = org;
  bad.id = "a/b";
  EXPECT_FALSE(ops_->CreateOrg(bad, &error));
  bad.id = "ok";
  bad.mood_days = {0};
  EXPECT_FALSE(ops_->CreateOrg(bad, &error));
  EXPECT_FALSE(ops_->CreateService({"acme", "child", "Enfant", "missing"}, &error));
  std::string uid;
  EXPECT_FALSE(ops_->CreateUser({"nope", "a@b.fr", "password-1", "A", "B", "employee", false, {}},
                                &uid, &error));
  EXPECT_FALSE(
      ops_->CreateUser({"acme", "a@b.fr", "short", "A", "B", "employee", false, {}}, &uid, &error));
  ASSERT_TRUE(ops_->CreateUser({"acme", "a@b.fr", "password-1", "A", "B", "employee", false, {}},
                               &uid, &error))
      << error;

  auto session = services_->auth().SignIn("a@b.fr", "password-1", "1.1.1.1");
  ASSERT_TRUE(ops_->SetUserDisabled("a@b.fr", true, &error)) << error;
  EXPECT_FALSE(services_->auth().VerifyAccessToken(session.value->id_token).ok());
  ASSERT_TRUE(ops_->SetOrgActive("acme", false, &error));
  std::optional<store::Document> doc;
  store_->Get(functions::DocPath("orgs/acme"), &doc);
  EXPECT_FALSE(doc->fields.at("isActive").as_bool());
}

}  // namespace
}  // namespace tessiv::tools
