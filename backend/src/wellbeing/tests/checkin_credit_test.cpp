/*
 * Tests the check-in credit trigger on an in-memory store. Check-ins submitted under orgs/acme are
 * turned into wallet balances, ledger entries, user counters, celebrations and activity entries
 * once the trigger runner settles. The cases cover amounts by status (80 for a working week, 20
 * for an absence), concurrent and forged submissions, organisation settings, catching up after a
 * restart and the week-key format. The fixture seeds one organisation and two users, and each test
 * starts the runner itself so that it can submit before or between runs.
 */
#include "wellbeing/checkin_credit.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/time_zone.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityPath;
using common::IntField;
using common::MapField;
using common::MustPath;
using common::ServerTimestamp;
using common::StringField;
using common::StringList;
using common::TimeField;
using common::UserPath;
using zidaz::LedgerPath;
using zidaz::WalletPath;
namespace {

using common::testing::CheckinFields;
using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;
using common::testing::Read;
using common::testing::Submit;
using common::testing::WeekFromNow;

// The current week's key, fixed when the test binary loads; check-in ids take the form
// {uid}_{weekKey}.
const std::string kWeek = WeekFromNow(0).Key();

class CheckinCreditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}});
    for (const char* u : {"u1", "u2"}) Put(*store_, UserPath("acme", u), {{"displayName", u}});
  }
  // A fatal ASSERT inside this void helper returns only from the helper, not from the calling
  // test.
  void StartRunner() {
    runner_ = std::make_unique<triggers::TriggerRunner>(*store_);
    runner_->Register(credit_.Definition());
    ASSERT_TRUE(runner_->Start().ok());
  }
  // Blocks until the runner has no pending work, and fails the test if the 20'000'000 limit passes
  // first.
  void Settle() { ASSERT_TRUE(runner_->WaitIdle(20'000'000)); }
  // The tests below expect -999 here for a user who has no wallet.
  int64_t Balance(const std::string& uid) {
    return IntAt(*store_, WalletPath("acme", uid), "balance");
  }

  // store_ is declared before credit_, so it is built first; credit_ is constructed from *store_.
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  CheckinCredit credit_{*store_};
  std::unique_ptr<triggers::TriggerRunner> runner_;
};

// A working week earns 80 and a sick week 20. The same credit raises the user's vodeRevus, writes
// a ledger entry and an activity entry keyed checkin_{week}, and leaves a pendingCelebration that
// records the amount and its source.
TEST_F(CheckinCreditTest, CreditsWorkingAndAbsenceWeeksWithLedgerAndCelebration) {
  StartRunner();
  ASSERT_TRUE(Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "working")).ok());
  ASSERT_TRUE(Submit(*store_, "u2_" + kWeek, CheckinFields("u2", "sick")).ok());
  Settle();
  EXPECT_EQ(Balance("u1"), 80);
  EXPECT_EQ(IntAt(*store_, UserPath("acme", "u1"), "vodeRevus"), 80);
  EXPECT_EQ(Balance("u2"), 20);
  auto entry = Read(*store_, LedgerPath("acme", "u1") + "/checkin_" + kWeek);
  ASSERT_TRUE(entry);
  EXPECT_EQ(StringField(entry->fields, "source"), "checkin");
  EXPECT_EQ(StringField(entry->fields, "type"), "earn");
  EXPECT_EQ(StringField(entry->fields, "description"), "Check-in hebdomadaire");
  auto wallet = Read(*store_, WalletPath("acme", "u2"));
  const store::Map* c = MapField(wallet->fields, "pendingCelebration");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(IntField(*c, "amount"), 20);
  EXPECT_EQ(StringList(*c, "sources"), std::vector<std::string>{"checkin"});
  auto activity = Read(*store_, ActivityPath("acme", "u1") + "/checkin_" + kWeek);
  ASSERT_TRUE(activity);
  EXPECT_TRUE(TimeField(activity->fields, "at").has_value());
}

// Both threads use the same id, so exactly one submission succeeds. Either status may win, so the
// balance is 80 or 20, with one ledger entry either way.
TEST_F(CheckinCreditTest, ConcurrentSubmissionsMakeOneDocumentAndOneCredit) {
  StartRunner();
  std::vector<store::Status> outcomes(2);
  std::thread a(
      [&] { outcomes[0] = Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "working")); });
  std::thread b(
      [&] { outcomes[1] = Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "on_leave")); });
  a.join();
  b.join();
  EXPECT_NE(outcomes[0].ok(), outcomes[1].ok());
  Settle();
  EXPECT_EQ(List(*store_, "orgs/acme/checkins").size(), 1u);
  EXPECT_EQ(List(*store_, LedgerPath("acme", "u1")).size(), 1u);
  const int64_t balance = Balance("u1");
  EXPECT_TRUE(balance == 80 || balance == 20) << balance;
}

// u1's balance stays at 80, so none of the three forged documents adds a second credit. u2 never
// gets a wallet at all.
TEST_F(CheckinCreditTest, ForgedDocumentsPayNothingExtra) {
  StartRunner();
  ASSERT_TRUE(Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "working")).ok());
  // Same user and week under another id, an id naming someone else, a bad week key.
  ASSERT_TRUE(Submit(*store_, "u1_" + kWeek + "b", CheckinFields("u1", "working")).ok());
  ASSERT_TRUE(Submit(*store_, "u2_" + kWeek, CheckinFields("u1", "working")).ok());
  auto bad_key = CheckinFields("u2", "working");
  // Week 99 is outside 01..53, so the key fails IsWeekKey.
  bad_key["weekKey"] = "2026-W99";
  ASSERT_TRUE(Submit(*store_, "u2_2026-W99", bad_key).ok());
  Settle();
  EXPECT_EQ(Balance("u1"), 80);
  EXPECT_EQ(Balance("u2"), -999);  // No wallet: never credited.
}

// checkinReward 100 replaces the 80 for a working week. The negative absence reward is ignored, so
// on_leave still earns 20.
TEST_F(CheckinCreditTest, OrganisationSettingsSetTheAmounts) {
  Put(*store_, "orgs/acme",
      {{"name", "Acme"},
       {"voderevuSettings", store::Map{{"checkinReward", 100}, {"checkinAbsenceReward", -5}}}});
  StartRunner();
  ASSERT_TRUE(Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "working")).ok());
  ASSERT_TRUE(Submit(*store_, "u2_" + kWeek, CheckinFields("u2", "on_leave")).ok());
  Settle();
  EXPECT_EQ(Balance("u1"), 100);
  EXPECT_EQ(Balance("u2"), 20);  // A negative setting keeps the default.
}

// u2's check-in is stored while no runner exists. The second start credits it, and u1 still has a
// single ledger entry, so the earlier credit is not paid again.
TEST_F(CheckinCreditTest, ARestartCreditsWhatWasMissedAndNothingTwice) {
  StartRunner();
  ASSERT_TRUE(Submit(*store_, "u1_" + kWeek, CheckinFields("u1", "working")).ok());
  Settle();
  runner_.reset();
  ASSERT_TRUE(Submit(*store_, "u2_" + kWeek, CheckinFields("u2", "sick")).ok());
  StartRunner();
  Settle();
  EXPECT_EQ(Balance("u1"), 80);
  EXPECT_EQ(Balance("u2"), 20);
  EXPECT_EQ(List(*store_, LedgerPath("acme", "u1")).size(), 1u);
}

// Documents stored without the access rules (as before they checked the week) pay only
// for the week current when they were stored, and only with a true mean.
TEST_F(CheckinCreditTest, OtherWeeksAndFalseScoresPayNothing) {
  StartRunner();
  // Seven days ahead, 364 days back and 2099-W53 are all different from the current week.
  const jobs::IsoWeek next = WeekFromNow(7), last_year = WeekFromNow(-364), far{2099, 53, {}};
  ASSERT_TRUE(Submit(*store_, "u1_" + next.Key(), CheckinFields("u1", next, "working")).ok());
  ASSERT_TRUE(
      Submit(*store_, "u1_" + last_year.Key(), CheckinFields("u1", last_year, "working")).ok());
  ASSERT_TRUE(Submit(*store_, "u1_" + far.Key(), CheckinFields("u1", far, "working")).ok());
  auto inflated = CheckinFields("u2", "working");
  // Only the score changes here, and the test expects no credit at all for this document.
  inflated["score"] = 5;
  ASSERT_TRUE(Submit(*store_, "u2_" + kWeek, inflated).ok());
  Settle();
  // -999 means no wallet was ever written.
  EXPECT_EQ(Balance("u1"), -999);
  EXPECT_EQ(Balance("u2"), -999);
  EXPECT_TRUE(List(*store_, LedgerPath("acme", "u1")).empty());
}

TEST(WeekKeyTest, AcceptsOnlyTheClientsForm) {
  for (const char* good : {"2026-W01", "2020-W53"}) EXPECT_TRUE(IsWeekKey(good)) << good;
  // A valid key needs a four-digit year, an upper-case "-W", a two-digit week from 01 to 53 and
  // nothing after it.
  for (const char* bad : {"2026-W00", "2026-W54", "2026-W1", "26-W01", "2026W01x", "2026-w01"}) {
    EXPECT_FALSE(IsWeekKey(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessiv::wellbeing
