/*
 * Tests the statistics job end to end on a memory store holding acme, set to Europe/Paris, with
 * one top-level service "ops" and six active employees. Checkin writes a working check-in with id
 * "{uid}_{week}" and five fixed answers. ComputeWeek is run directly to check that recomputing a
 * week rewrites the same documents and that only finished games and played duels count.
 * PreviousWeekAt and RunForOrg are then checked against local midnights in several zones,
 * including the rule that a given local day is done once.
 */
#include "manager/stats_job.h"

#include <gtest/gtest.h>

#include "common/tests/test_support.h"
#include "jobs/clock.h"

namespace tessiv::manager {
namespace {

using common::testing::List;
using common::testing::Put;
using common::testing::Read;
using store::Map;

class StatsJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = store::NewMemoryStore();
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"settings", Map{{"timeZone", "Europe/Paris"}}}});
    Put(*store_, "orgs/acme/services/ops", {{"name", "Opérations"}, {"parentId", nullptr}});
    for (int i = 0; i < 6; ++i) {
      const std::string uid = "u" + std::to_string(i);
      Put(*store_, "orgs/acme/users/" + uid,
          {{"primaryServiceId", "ops"}, {"isActive", true}, {"role", "employee"}});
    }
  }
  void Checkin(const std::string& uid, const std::string& week, double score) {
    Put(*store_, "orgs/acme/checkins/" + uid + "_" + week,
        {{"userId", uid},
         {"weekKey", week},
         {"status", "working"},
         {"score", score},
         {"answers", Map{{"charge", 3},
                         {"collaboration", 4},
                         {"management", 4},
                         {"engagement", 4},
                         {"clarteAutonomie", 5}}}});
  }
  std::unique_ptr<store::Store> store_;
  jobs::TimeZoneCache zones_;
};

TEST_F(StatsJobTest, RecomputingAWeekRewritesTheSameDocuments) {
  for (int i = 0; i < 6; ++i) Checkin("u" + std::to_string(i), "2026-W50", 4.0);
  Put(*store_, "orgs/acme/gifts/g1",
      {{"status", "completed"},
       {"senderUid", "u1"},
       {"amount", 40},
       {"createdAt", store::Timestamp{common::testing::UtcMicros({2026, 12, 9}, 10)}}});
  StatsRun run;
  // Two scopes: "global" and "ops".
  ASSERT_TRUE(ComputeWeek(*store_, zones_, "acme", "2026-W50", &run).ok());
  EXPECT_EQ(run.scopes, 2);
  EXPECT_EQ(run.checkins, 6);
  const auto first = List(*store_, "orgs/acme/managerStats");
  // Three documents per scope (weekly, pulse and analytics) make 6.
  ASSERT_EQ(first.size(), 6u);
  ASSERT_TRUE(ComputeWeek(*store_, zones_, "acme", "2026-W50").ok());
  const auto second = List(*store_, "orgs/acme/managerStats");
  ASSERT_EQ(second.size(), first.size());
  // The documents are compared index by index, so listing must return them in the same order both
  // times.
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].path.str(), second[i].path.str());
    EXPECT_EQ(first[i].fields, second[i].fields) << first[i].path.str();
  }
  auto weekly = Read(*store_, "orgs/acme/managerStats/weekly_ops_2026-W50");
  ASSERT_TRUE(weekly);
  EXPECT_EQ(common::NumberField(*common::MapField(weekly->fields, "mood"), "global"), 4.0);
  auto analytics = Read(*store_, "orgs/acme/managerStats/analytics_global");
  ASSERT_TRUE(analytics);
  // The 40 gift, made Wednesday 9 December, falls inside W50 (7–13 December).
  EXPECT_EQ(
      common::IntField(*common::MapField(analytics->fields, "currentWeek"), "voderevusCirculation"),
      40);
}

TEST_F(StatsJobTest, PlayedGamesAndSettledDuelsCountAsActivity) {
  for (int i = 0; i < 6; ++i) Checkin("u" + std::to_string(i), "2026-W50", 4.0);
  const store::Timestamp wednesday{common::testing::UtcMicros({2026, 12, 9}, 12)};
  // Only the finished game counts: 1 game and its 3 players. The cancelled one, with the same
  // players, adds nothing.
  Put(*store_, "orgs/acme/addons/blindtest/games/played",
      {{"status", "finished"}, {"scheduledAt", wednesday}});
  Put(*store_, "orgs/acme/addons/blindtest/games/cancelled",
      {{"status", "cancelled"}, {"scheduledAt", wednesday}});
  for (const char* uid : {"u0", "u1", "u2"}) {
    Put(*store_, std::string("orgs/acme/addons/blindtest/games/played/players/") + uid,
        {{"score", 100}});
    Put(*store_, std::string("orgs/acme/addons/blindtest/games/cancelled/players/") + uid,
        {{"score", 0}});
  }
  const Map played{{"score", 300}};
  Put(*store_, "orgs/acme/challenges/both",
      {{"status", "completed"},
       {"creatorUid", "u3"},
       {"opponentUid", "u4"},
       {"creatorStats", played},
       {"opponentStats", played},
       {"completedAt", wednesday}});
  // An expired duel still counts when one side played. Together with "both" that makes 2 duels,
  // and their players are u3 and u4, since u5 has no stats. The active duel is left out, so u0 and
  // u1 are not counted.
  Put(*store_, "orgs/acme/challenges/alone",
      {{"status", "expired"},
       {"creatorUid", "u3"},
       {"opponentUid", "u5"},
       {"creatorStats", played},
       {"completedAt", wednesday}});
  Put(*store_, "orgs/acme/challenges/running",
      {{"status", "active"},
       {"creatorUid", "u0"},
       {"opponentUid", "u1"},
       {"creatorStats", played}});

  ASSERT_TRUE(ComputeWeek(*store_, zones_, "acme", "2026-W50").ok());
  auto weekly = Read(*store_, "orgs/acme/managerStats/weekly_ops_2026-W50");
  ASSERT_TRUE(weekly);
  const Map* games = common::MapField(weekly->fields, "games");
  ASSERT_TRUE(games);
  EXPECT_EQ(common::IntField(*games, "count"), 1);
  EXPECT_EQ(common::IntField(*games, "totalParticipants"), 3);
  const Map* duels = common::MapField(weekly->fields, "challenges");
  ASSERT_TRUE(duels);
  EXPECT_EQ(common::IntField(*duels, "count"), 2);
  EXPECT_EQ(common::IntField(*duels, "uniquePlayers"), 2);
}

TEST_F(StatsJobTest, TheWeekEndsAtMidnightInTheOrganisationsZone) {
  // Sunday 13 December 2026, 23:30 in Paris (22:30 UTC): week 50 is not over yet.
  const auto paris = zones_.Get("Europe/Paris");
  // 22:30 UTC is Sunday 23:30 in Paris, so the current week is still W50 and the previous one is
  // W49.
  EXPECT_EQ(PreviousWeekAt(*paris, common::testing::UtcMicros({2026, 12, 13}, 22, 30)), "2026-W49");
  // Half an hour later it is Monday in Paris, still Sunday in UTC.
  EXPECT_EQ(PreviousWeekAt(*paris, common::testing::UtcMicros({2026, 12, 13}, 23, 30)), "2026-W50");
  // Auckland (UTC+13 in December) is already on Monday at Sunday noon UTC.
  const auto auckland = zones_.Get("Pacific/Auckland");
  // Sunday noon UTC is Monday 01:00 in Auckland, but still Sunday in UTC itself.
  EXPECT_EQ(PreviousWeekAt(*auckland, common::testing::UtcMicros({2026, 12, 13}, 12)), "2026-W50");
  EXPECT_EQ(PreviousWeekAt(*zones_.Get("UTC"), common::testing::UtcMicros({2026, 12, 13}, 12)),
            "2026-W49");

  // A gift made on Sunday 23:30 in Paris belongs to that week, though UTC says so too
  // only until 23:00 UTC; one made Monday 00:30 Paris (Sunday 23:30 UTC) does not.
  for (int i = 0; i < 6; ++i) Checkin("u" + std::to_string(i), "2026-W50", 4.0);
  // 22:30 UTC is Sunday 23:30 in Paris, inside W50.
  Put(*store_, "orgs/acme/gifts/late",
      {{"status", "completed"},
       {"senderUid", "u1"},
       {"amount", 10},
       {"createdAt", store::Timestamp{common::testing::UtcMicros({2026, 12, 13}, 22, 30)}}});
  // 23:30 UTC is Monday 00:30 in Paris, which is W51, so only the 10 counts toward W50.
  Put(*store_, "orgs/acme/gifts/next",
      {{"status", "completed"},
       {"senderUid", "u2"},
       {"amount", 7},
       {"createdAt", store::Timestamp{common::testing::UtcMicros({2026, 12, 13}, 23, 30)}}});

  StatsJob job(*store_, zones_);
  // At this moment the previous week in Paris is W49, so no W50 document exists yet.
  ASSERT_TRUE(job.RunForOrg("acme", common::testing::UtcMicros({2026, 12, 13}, 22, 30)).ok());
  EXPECT_FALSE(Read(*store_, "orgs/acme/managerStats/weekly_ops_2026-W50"));
  // Half an hour later Paris has reached Monday and the run computes W50.
  ASSERT_TRUE(job.RunForOrg("acme", common::testing::UtcMicros({2026, 12, 13}, 23, 30)).ok());
  auto analytics = Read(*store_, "orgs/acme/managerStats/analytics_ops");
  ASSERT_TRUE(analytics);
  EXPECT_EQ(common::StringField(analytics->fields, "weekId"), "2026-W50");
  EXPECT_EQ(
      common::IntField(*common::MapField(analytics->fields, "currentWeek"), "voderevusCirculation"),
      10);
  EXPECT_TRUE(Read(*store_, "orgs/acme/managerStats/weekly_ops_2026-W50"));
  // Once per local day.
  auto state = Read(*store_, "orgs/acme/serverState/managerStats");
  ASSERT_TRUE(state);
  const auto version = state->version;
  // 08:00 UTC is still Monday in Paris; an unchanged version shows the state document was not
  // rewritten.
  ASSERT_TRUE(job.RunForOrg("acme", common::testing::UtcMicros({2026, 12, 14}, 8)).ok());
  EXPECT_EQ(Read(*store_, "orgs/acme/serverState/managerStats")->version, version);
}

}  // namespace
}  // namespace tessiv::manager
