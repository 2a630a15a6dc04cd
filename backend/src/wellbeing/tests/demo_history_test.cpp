/*
 * Tests SeedCheckinHistory, which fills a demo organisation with past weekly check-ins for its
 * active members and credits them. The test checks that a second run adds nothing and that the
 * current week and inactive users are skipped. It also checks that each check-in copies the user's
 * primary service, carries a score only on working weeks, and that ledger sums, wallet balances
 * and vodeRevus agree.
 */
#include "wellbeing/demo_history.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::IntField;
using common::NumberField;
using common::StringField;
using common::TimeField;
using common::UserPath;
using zidaz::LedgerPath;
using zidaz::WalletPath;
namespace {

using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;

TEST(DemoHistoryTest, WeeksOfCreditedCheckinsLeavingThisWeekOpen) {
  auto s = store::NewMemoryStore();
  Put(*s, "orgs/demo", {{"name", "Démo"}});
  for (const char* u : {"ana", "bob"}) {
    Put(*s, UserPath("demo", u), {{"displayName", u}, {"primaryServiceId", "tech"}});
  }
  Put(*s, UserPath("demo", "gone"), {{"displayName", "x"}, {"isActive", false}});
  // Tuesday 15 December 2026, noon UTC: this week is 2026-W51.
  const int64_t now = jobs::CivilDate{2026, 12, 15}.DaysSinceEpoch() * jobs::kMicrosPerDay +
                      12 * jobs::kMicrosPerHour;
  DemoHistoryOptions options;
  options.weeks = 12;
  // Asks for twelve weeks of history before the current week.
  auto first_run = SeedCheckinHistory(*s, "demo", now, options);
  ASSERT_TRUE(first_run.ok()) << first_run.ToString();
  const auto first = List(*s, "orgs/demo/checkins");
  // Same now and options, so the count of check-ins must not change.
  auto again = SeedCheckinHistory(*s, "demo", now, options);  // Changes nothing.
  ASSERT_TRUE(again.ok()) << again.ToString();
  EXPECT_EQ(List(*s, "orgs/demo/checkins").size(), first.size());

  // Two users × 12 weeks is at most 24 check-ins; the test accepts 16 to 24, so some weeks may
  // have none.
  EXPECT_GE(first.size(), 16u);  // Most of 2 × 12 weeks.
  EXPECT_LE(first.size(), 24u);
  for (const auto& d : first) {
    EXPECT_NE(StringField(d.fields, "weekKey"), "2026-W51");
    EXPECT_NE(StringField(d.fields, "userId"), "gone");
    EXPECT_EQ(StringField(d.fields, "serviceId"), "tech");
    const bool working = StringField(d.fields, "status") == "working";
    // A score is present exactly when the status is working, and then it lies between 1 and 5.
    EXPECT_EQ(d.fields.count("score") == 1, working);
    if (working) {
      const double score = *NumberField(d.fields, "score");
      EXPECT_TRUE(score >= 1 && score <= 5) << score;
    }
  }
  for (const char* u : {"ana", "bob"}) {
    // Each user's ledger amounts must add up to a positive total equal to both the wallet balance
    // and vodeRevus.
    int64_t sum = 0;
    for (const auto& e : List(*s, LedgerPath("demo", u))) {
      sum += *IntField(e.fields, "amount");
      EXPECT_LT(*TimeField(e.fields, "createdAt"), now);  // Dated when checked in.
    }
    EXPECT_GT(sum, 0);
    EXPECT_EQ(IntAt(*s, WalletPath("demo", u), "balance"), sum);
    EXPECT_EQ(IntAt(*s, UserPath("demo", u), "vodeRevus"), sum);
  }
}

}  // namespace
}  // namespace tessiv::wellbeing
