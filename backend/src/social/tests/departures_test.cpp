/*
 * Tests Departures, which reacts to one commit that deletes a member's profile and writes a
 * pending departure record. Afterwards the member's gifts have lost their name and photo, the
 * monthly ranking is rebuilt without them, and the record ends settled. The fixture seeds three
 * members of one service who earned 90, 60 and 30 in December. It has them exchange three gifts of
 * 10 through GiftProcessor and builds the December ranking before any departure. One test drives
 * Departures through a trigger runner, the other through CatchUp with no runner.
 */
#include "social/departures.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "functions/account_functions.h"
#include "social/gifts.h"
#include "zidaz/zidaz.h"

namespace tessiv::social {
namespace {

using common::StringField;
using common::UserPath;
using common::testing::Put;
using common::testing::Read;

// 2026-12-10 12:00 UTC.
constexpr int64_t kMidDecember = 1'796'904'000'000'000;

class DeparturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"timeZone", "Europe/Paris"}});
    Put(*store_, "orgs/acme/services/dev", {{"name", "Dév"}});
    for (const char* uid : {"ana", "bo", "cy"}) {
      Put(*store_, UserPath("acme", uid),
          {{"displayName", std::string(uid) + " L."},
           {"photoURL", std::string("https://p/") + uid},
           {"primaryServiceId", "dev"}});
    }
    Earn("ana", 90);
    Earn("bo", 60);
    Earn("cy", 30);
    Gift("g1", "ana", "bo");
    Gift("g2", "bo", "ana");
    Gift("g3", "bo", "cy");
    // Builds the ranking before anyone leaves, so the tests see it rebuilt rather than built for
    // the first time.
    ASSERT_TRUE(board_.Refresh("acme", kMidDecember).ok());
  }
  void Earn(const std::string& uid, int64_t amount) {
    zidaz::MoveResult r;
    ASSERT_TRUE(zidaz::ApplyMove(*store_,
                                 {"acme", uid, amount, "earn", "checkin", "Check-in", "c1",
                                  std::nullopt, kMidDecember},
                                 &r)
                    .ok());
  }
  void Gift(const std::string& id, const std::string& from, const std::string& to) {
    Put(*store_, "orgs/acme/gifts/" + id,
        {{"orgId", "acme"},
         {"senderUid", from},
         {"receiverUid", to},
         {"amount", 10},
         {"message", "Merci"},
         {"isPublic", true},
         {"status", "pending"},
         {"createdAt", store::Timestamp{kMidDecember}}});
    // Processed directly, so each gift is completed before the next one is written.
    ASSERT_TRUE(gifts_.Process("acme", id).ok());
  }
  // What erasing an account commits last: the profile goes, the record comes.
  void Leave(const std::string& uid) {
    // Both writes go in one batch, so no state exists with the profile gone but no departure
    // record.
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Delete(common::MustPath(UserPath("acme", uid))));
    batch.writes.push_back(
        store::Write::Set(common::MustPath(functions::DeparturePath("acme", uid)),
                          {{"uid", uid}, {"status", "pending"}}));
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  std::vector<std::pair<std::string, int64_t>> Ranks() {
    std::vector<std::pair<std::string, int64_t>> out;
    // Refresh at kMidDecember writes this December document.
    auto board = Read(*store_, "orgs/acme/leaderboards/monthly_2026-12");
    for (const auto& row : board->fields.at("individual").as_array()) {
      out.emplace_back(StringField(row.as_map(), "uid"), *common::IntField(row.as_map(), "rank"));
    }
    return out;
  }

  // Members are initialised in declaration order: store_ and zones_ must come before the objects
  // holding references to them, and board_ before departures_.
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  GiftProcessor gifts_{*store_, zones_};
  zidaz::MonthlyLeaderboard board_{*store_, zones_};
  Departures departures_{*store_, board_};
};

TEST_F(DeparturesTest, DepartedMembersLeaveGiftsNamelessAndRankingsWithoutThem) {
  triggers::TriggerRunner runner(*store_);
  runner.Register(departures_.Definition());
  ASSERT_TRUE(runner.Start().ok());
  Leave("ana");
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  runner.Stop();

  auto g1 = Read(*store_, "orgs/acme/gifts/g1")->fields;
  auto g2 = Read(*store_, "orgs/acme/gifts/g2")->fields;
  auto g3 = Read(*store_, "orgs/acme/gifts/g3")->fields;
  // ana sent g1, so only its sender side is blanked; bo's receiver name stays.
  EXPECT_EQ(StringField(g1, "senderName"), kDepartedMemberName);
  EXPECT_EQ(g1.at("senderPhotoURL"), store::Value(nullptr));
  EXPECT_EQ(StringField(g1, "receiverName"), "bo L.");
  EXPECT_EQ(StringField(g2, "receiverName"), kDepartedMemberName);
  EXPECT_EQ(g2.at("receiverPhotoURL"), store::Value(nullptr));
  EXPECT_EQ(StringField(g2, "senderPhotoURL"), "https://p/bo");
  EXPECT_EQ(StringField(g3, "senderName"), "bo L.") << "gifts between others are untouched";
  EXPECT_EQ(common::IntField(g1, "amount"), 10);
  EXPECT_EQ(StringField(g1, "message"), "Merci");

  // Gifts are transfers, not earnings, so ranks follow the earned 60 and 30 alone; with ana gone,
  // bo is 1 and cy is 2.
  const std::vector<std::pair<std::string, int64_t>> expected = {{"bo", 1}, {"cy", 2}};
  EXPECT_EQ(Ranks(), expected);
  auto teams = Read(*store_, "orgs/acme/leaderboards/monthly_2026-12")->fields.at("teams");
  // bo's 60 plus cy's 30; ana's 90 no longer counts towards the dev team.
  EXPECT_EQ(common::NumberField(teams.as_array()[0].as_map(), "totalScore"), 90);
  EXPECT_EQ(StringField(Read(*store_, functions::DeparturePath("acme", "ana"))->fields, "status"),
            "settled");
}

TEST_F(DeparturesTest, ARecordLeftPendingByACrashIsSettledOnCatchUp) {
  // The record stays pending, because nothing reacts to it until CatchUp.
  Leave("cy");  // No runner listening.
  ASSERT_TRUE(departures_.CatchUp(0).ok());
  EXPECT_EQ(StringField(Read(*store_, "orgs/acme/gifts/g3")->fields, "receiverName"),
            kDepartedMemberName);
  EXPECT_EQ(Ranks().size(), 2u);
  // A second catch-up over an already settled record must still succeed and leave it settled.
  ASSERT_TRUE(departures_.CatchUp(0).ok());
  EXPECT_EQ(StringField(Read(*store_, functions::DeparturePath("acme", "cy"))->fields, "status"),
            "settled");
}

}  // namespace
}  // namespace tessiv::social
