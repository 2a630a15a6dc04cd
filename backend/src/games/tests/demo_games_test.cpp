/*
 * Seeds a demo organisation with six funded members and checks what SeedGamesDemo writes: a
 * finished quiz with six players, a winner and three podium payouts, plus the autopilot game for
 * the next day. Balances are summed before and after a second seeding, so the test also proves a
 * repeated seed moves no currency.
 */
#include "games/demo_games.h"

#include <gtest/gtest.h>

#include "common/fields.h"
#include "common/records.h"
#include "common/tests/test_support.h"
#include "games/live_game.h"
#include "zidaz/zidaz.h"

namespace tessiv::games {
namespace {

using common::StringField;
using common::testing::IntAt;
using common::testing::Put;
using common::testing::Read;

// Wednesday 2026-12-16 10:00 in Paris.
constexpr int64_t kNow = 1'797'411'600'000'000;

// Each member earns 100 through a real ledger move before seeding, so the seeded game's fees and
// payouts are checked against known balances.
TEST(DemoGamesTest, SeedsAPlayedQuizAndTheWeeklyAutopilotGameOnce) {
  auto store = store::NewMemoryStore();
  jobs::TimeZoneCache zones;
  Put(*store, "orgs/demo", {{"name", "Demo"}, {"timeZone", "Europe/Paris"}});
  std::vector<std::string> members;
  for (int i = 1; i <= 6; ++i) {
    const std::string uid = "m" + std::to_string(i);
    members.push_back(uid);
    Put(*store, common::UserPath("demo", uid), {{"displayName", "Membre " + std::to_string(i)}});
    zidaz::MoveResult r;
    ASSERT_TRUE(zidaz::ApplyMove(*store,
                                 {"demo", uid, 100, "earn", "checkin", "Check-in", "seed",
                                  std::nullopt, std::nullopt},
                                 &r)
                    .ok());
  }
  // The seeder gets the zone cache because the weekly game's time is placed in the organisation's
  // own time zone.
  ASSERT_TRUE(SeedGamesDemo(*store, zones, "demo", members, kNow).ok());
  auto played = Read(*store, GamePath("demo", "demo_quiz_played"));
  ASSERT_TRUE(played);
  EXPECT_EQ(StringField(played->fields, "status"), "finished");
  EXPECT_FALSE(StringField(played->fields, "winnerName").empty());
  EXPECT_EQ(common::IntField(played->fields, "playerCount"), 6);
  const store::Map* payouts = common::MapField(played->fields, "podiumPayouts");
  ASSERT_NE(payouts, nullptr);
  EXPECT_EQ(payouts->size(), 3u);

  // The weekly game's id carries its civil date, so Thursday's game is looked up directly by path.
  auto weekly = Read(*store, GamePath("demo", "autopilot_2026-12-17"));
  ASSERT_TRUE(weekly) << "Thursday's game";
  EXPECT_EQ(StringField(weekly->fields, "source"), "autopilot");
  // The offset is 26 × 60 + 30 = 1590 minutes from kNow.
  EXPECT_EQ(common::TimeField(weekly->fields, "scheduledAt"),
            kNow + (26 * 60 + 30) * jobs::kMicrosPerMinute)
      << "12:30 in Paris, the next day";

  // Balances are summed before the second seeding; if it played or paid anything again, this total
  // would differ.
  int64_t total = 0;
  for (const auto& m : members) total += IntAt(*store, common::UserPath("demo", m), "vodeRevus");
  ASSERT_TRUE(SeedGamesDemo(*store, zones, "demo", members, kNow).ok());
  int64_t again = 0;
  for (const auto& m : members) again += IntAt(*store, common::UserPath("demo", m), "vodeRevus");
  EXPECT_EQ(again, total);
  // Six members start with 600; six fees of 20 take 120 into the pot, and 84 is 70 % of that pot
  // paid back to the podium.
  EXPECT_EQ(total, 600 - 120 + 84) << "fees in, 70 % of the pot back out";
}

}  // namespace
}  // namespace tessiv::games
