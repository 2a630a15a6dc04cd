// The erasure against the demo organisation: every kind of document the server really
// writes, with the shapes it really gives them.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <mutex>

#include "common/fields.h"
#include "erasure/account_eraser.h"
#include "support/scratch_path.h"
#include "tools/admin_ops.h"

namespace tessiv::erasure {
namespace {

using common::StringField;

// The member the most documents name is erased with Request and Finish; afterwards no text may
// contain their uid, email, display name or longer pseudo, and no other wallet may change.
TEST(DemoErasureTest, TheMostActiveDemoMemberLeavesNoTraceAndNoMoneyMoves) {
  const auto dir = tessiv::testing::FreshScratchPath("tessiv-demo-erasure");
  auto store = store::NewMemoryStore();
  std::mutex mutex;
  std::map<std::string, store::Map> docs;
  // Same mirror as the fixture in the other test: each commit updates a map of all live documents
  // under a lock.
  auto mirror = store->Listen([&](const store::CommitEvent& event) {
    std::lock_guard lock(mutex);
    for (const auto& change : event.changes) {
      if (change.after) {
        docs[change.path.str()] = change.after->fields;
      } else {
        docs.erase(change.path.str());
      }
    }
  });
  // Each snapshot is path plus serialised fields, so comparing texts detects any field change.
  auto snapshot = [&] {
    std::lock_guard lock(mutex);
    std::map<std::string, std::string> texts;
    for (const auto& [path, fields] : docs) {
      texts[path] = path + " " + boost::json::serialize(store::MapToJson(fields));
    }
    return texts;
  };
  std::string error;
  auto services = functions::Services::Open(
      *store, {dir.string(), "http://127.0.0.1:9", auth::HashParams::Minimum(), 1}, &error);
  ASSERT_TRUE(services) << error;
  tools::AdminOps ops(*services);
  std::vector<tools::DemoAccount> accounts;
  ASSERT_TRUE(ops.SeedDemo({}, &accounts, &error)) << error;

  // The member the most documents name.
  auto before = snapshot();
  std::string uid;
  std::size_t most = 0;
  for (const auto& [path, text] : before) {
    // "orgs/demo/users/" has 16 characters; a path with no further slash is a profile itself, not
    // a document below it.
    if (path.rfind("orgs/demo/users/", 0) != 0 || path.find('/', 16) != std::string::npos) continue;
    const std::string id = path.substr(16);
    // Counts the documents whose text contains the id, for example the profile, the wallet and
    // each post, gift or ledger entry naming them.
    const auto count = std::count_if(before.begin(), before.end(), [&](const auto& entry) {
      return entry.second.find(id) != std::string::npos;
    });
    if (static_cast<std::size_t>(count) > most) {
      most = count;
      uid = id;
    }
  }
  // More than 20 documents must name the chosen member for the test to cover much ground.
  ASSERT_GT(most, 20u);
  store::Map profile;
  {
    std::lock_guard lock(mutex);
    profile = docs.at("orgs/demo/users/" + uid);
  }
  std::map<std::string, std::string> wallets_before;
  for (const auto& [path, text] : before) {
    if (path.rfind("orgs/demo/wallets/", 0) == 0) wallets_before[path] = text;
  }

  jobs::TimeZoneCache zones;
  AccountEraser eraser(*store, services->auth(), services->files(), zones);
  ASSERT_TRUE(eraser.Request("demo", uid).ok());
  ASSERT_TRUE(eraser.Finish("demo", uid).ok());

  const auto after = snapshot();
  std::vector<std::string> traces = {uid, StringField(profile, "email"),
                                     StringField(profile, "displayName")};
  // A pseudo shorter than four characters is not searched for, since it could turn up inside
  // unrelated text.
  if (const std::string pseudo = StringField(profile, "pseudo"); pseudo.size() >= 4) {
    traces.push_back(pseudo);
  }
  for (const auto& [path, text] : after) {
    for (const auto& trace : traces) {
      // An empty trace would be found in every text, since find of an empty string returns 0.
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(text.find(trace), std::string::npos) << trace << " in " << text;
    }
  }
  // Others' records were kept, under the pseudonym, not deleted with the member.
  EXPECT_GT(std::count_if(after.begin(), after.end(),
                          [](const auto& entry) {
                            return entry.second.find(kPseudonymPrefix) != std::string::npos;
                          }),
            10);
  for (const auto& [path, text] : wallets_before) {
    // The member's own wallet must be gone; every other wallet must be unchanged character for
    // character.
    if (path.ends_with("/" + uid)) {
      EXPECT_FALSE(after.count(path));
    } else {
      EXPECT_EQ(after.at(path), text) << "another member's wallet moved";
    }
  }
  mirror.Cancel();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessiv::erasure
