/*
 * Tests the pulse score. ComputePulse, LevelFor, CountActiveDays and RecentActions are tested as
 * pure functions, and PulseJob runs against an in-memory store. Inputs are built relative to
 * kToday, with times as UTC microseconds, so each expected score can be traced by hand. The test
 * comments show three parts: regularity is 35 scaled by weeks done out of eight; mood is 25 scaled
 * from a 1–5 average, or a neutral 12.5 when there is none; activity is 40 scaled by active days
 * out of 15. The job test checks that a snapshot is rewritten only when its organisation's local
 * date changes.
 */
#include "wellbeing/pulse.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/clock.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityPath;
using common::IntField;
using common::StringField;
using common::UserPath;
namespace {

using common::testing::Put;
using common::testing::Read;
using jobs::CivilDate;
using jobs::kMicrosPerDay;
using jobs::kMicrosPerHour;
using jobs::kMicrosPerMinute;

// UTC microseconds for a calendar day, hour and minute. For example, At(kToday, 9) is midnight UTC
// of 15 December plus nine hours.
int64_t At(CivilDate d, int hour, int minute = 0) {
  return d.DaysSinceEpoch() * kMicrosPerDay + hour * kMicrosPerHour + minute * kMicrosPerMinute;
}

const CivilDate kToday{2026, 12, 15};  // A Tuesday, week 2026-W51.

// Check-ins of the `weeks` weeks before this one, each with `score` (absent: absence).
std::vector<PulseCheckin> PastWeeks(int weeks, std::optional<double> score) {
  // PastWeeks(2, 4.0) yields the keys of the ISO weeks that hold 8 and 1 December, both at mood 4.
  // The current week W51 is never included.
  std::vector<PulseCheckin> out;
  for (int k = 1; k <= weeks; ++k) {
    out.push_back({jobs::IsoWeekOf(kToday.AddDays(-7 * k)).Key(), score});
  }
  return out;
}

// One action on each of `days` distinct days, the most recent `recent` of them within
// the last week.
std::vector<PulseAction> ActiveDays(int days, int recent) {
  std::vector<PulseAction> out;
  for (int i = 0; i < days; ++i) {
    // ActiveDays(4, 1) puts actions 0, 8, 9 and 10 days back: one falls in the last week and the
    // rest just outside it. ActiveDays(21, 5) reaches 27 days back, which is still inside 30 days.
    const int back = i < recent ? i : 7 + i;
    out.push_back({At(kToday.AddDays(-back), 9), "checkin"});
  }
  return out;
}

TEST(PulseFormulaTest, WeighsRegularityMoodAndActivityUnderCeilings) {
  // Traces: the regular case is 35 + 18.75 + 40×4/15 ≈ 64.4, giving 64. Absences give 35 + 12.5 =
  // 47.5, giving 48, so a week with no score still counts as done. The newcomer has only the
  // neutral 12.5, giving 13. The perfect cases all reach 100 before ceilings; gate names the
  // ceiling that held the score at 89 or 95.
  struct Case {
    const char* what;
    std::vector<PulseCheckin> checkins;
    std::vector<PulseAction> actions;
    int64_t score;
    const char* level;
    const char* gate;
  } cases[] = {
      {"newcomer", {}, {}, 13, "starter", ""},
      {"regular, mood 4, four active days", PastWeeks(8, 4.0), ActiveDays(4, 1), 64, "consistent",
       ""},
      {"absences keep regularity, mood stays neutral",
       PastWeeks(8, std::nullopt),
       {},
       48,
       "engaged",
       ""},
      {"perfect but 3 active days this week", PastWeeks(8, 5.0), ActiveDays(15, 3), 89, "driver",
       "driver_gate"},
      {"perfect, 5 days this week, 16 in the month", PastWeeks(8, 5.0), ActiveDays(16, 5), 95,
       "leader", "full_gate"},
      {"perfect, every day this week", PastWeeks(8, 5.0), ActiveDays(16, 7), 100, "leader", ""},
      {"perfect, 21 days in the month", PastWeeks(8, 5.0), ActiveDays(21, 5), 100, "leader", ""},
  };
  for (const auto& c : cases) {
    // The clock is the midnight that starts kToday.
    PulseInputs in{kToday, At(kToday, 0), c.checkins, c.actions};
    const PulseResult r = ComputePulse(in);
    EXPECT_EQ(r.score, c.score) << c.what;
    EXPECT_EQ(r.level, c.level) << c.what;
    EXPECT_EQ(r.gate, c.gate) << c.what;
  }
}

TEST(PulseFormulaTest, ThisWeeksCheckinCountsOnceDone) {
  // At noon with no W51 check-in, 35 × 7/8 = 30.625 plus 12.5 for mood 3 gives 43.125, which
  // rounds to 43.
  PulseInputs in{kToday, At(kToday, 12), PastWeeks(7, 3.0), {}};
  EXPECT_EQ(ComputePulse(in).score, 43);  // 35 × 7/8 + 12.5
  // Once this week is checked in, regularity is full: 35 + 12.5 = 47.5, which rounds to 48.
  in.checkins.push_back({"2026-W51", 3.0});
  EXPECT_EQ(ComputePulse(in).score, 48);
}

TEST(PulseFormulaTest, LevelsAndActiveDays) {
  // The pairs probe each boundary from both sides. The values below 0 and above 100 still map to
  // the end levels.
  const std::pair<int64_t, const char*> levels[] = {
      {-3, "starter"},    {19, "starter"}, {20, "explorer"}, {59, "engaged"}, {60, "consistent"},
      {74, "consistent"}, {75, "driver"},  {89, "driver"},   {90, "leader"},  {105, "leader"}};
  for (const auto& [score, level] : levels) EXPECT_EQ(LevelFor(score), level) << score;

  const CivilDate d{2026, 3, 2};
  // Two actions late on d and one just after midnight fall on two distinct days.
  const std::vector<PulseAction> night = {
      {At(d, 23, 30), "a"}, {At(d, 23, 50), "b"}, {At(d.AddDays(1), 0, 10), "c"}};
  EXPECT_EQ(CountActiveDays(night, 7, At(d.AddDays(2), 0)), 2);
  // A one-day window counted back from the start of d+2 leaves only d+1.
  EXPECT_EQ(CountActiveDays(night, 1, At(d.AddDays(2), 0)), 1);  // Window edge.
}

TEST(PulseFormulaTest, RecentActionsKeepEveryActiveDayUnderTheCap) {
  // A busy week of ten actions a day, after 22 quieter days: 70 actions on 29 days.
  const CivilDate today{2026, 3, 30};
  std::vector<PulseAction> actions;
  for (int day = 1; day <= 29; ++day) {
    // Days 1 to 7 get ten actions each and days 8 to 29 get one each.
    const int per_day = day <= 7 ? 10 : 1;
    for (int i = 0; i < per_day; ++i) actions.push_back({At(today.AddDays(-day), 8 + i), "x"});
  }
  const int64_t now = At(today, 0);
  ASSERT_EQ(CountActiveDays(actions, 30, now), 29);
  // A cap of 60 under 70 actions must drop actions from the busy days rather than lose the older
  // quiet days, so all 29 days survive.
  const auto kept = RecentActions(actions, 60);
  EXPECT_EQ(kept.size(), 60u);
  EXPECT_EQ(CountActiveDays(kept, 30, now), 29);
  EXPECT_EQ(CountActiveDays(kept, 7, now), 7);
  for (std::size_t i = 1; i < kept.size(); ++i) {
    EXPECT_GE(kept[i - 1].at_micros, kept[i].at_micros);  // Newest first.
  }
  // A cap below the number of days keeps the newest days, one action each.
  const auto few = RecentActions(actions, 3);
  ASSERT_EQ(few.size(), 3u);
  EXPECT_EQ(CountActiveDays(few, 3, now), 3);
}

class PulseJobTest : public ::testing::Test {
 protected:
  // acme has no timeZone, so the default zone applies; the job test treats it as Paris. tokyo sets
  // its own zone, and "gone" is inactive. u1 gets eight past weeks at mood 4, each with an
  // activity on Monday at 10:00 UTC.
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}});
    Put(*store_, "orgs/tokyo", {{"name", "Tokyo"}, {"timeZone", "Asia/Tokyo"}});
    Put(*store_, UserPath("acme", "u1"), {{"displayName", "Ana"}});
    Put(*store_, UserPath("acme", "gone"), {{"displayName", "Old"}, {"isActive", false}});
    Put(*store_, UserPath("tokyo", "t1"), {{"displayName", "Ken"}});
    for (int k = 1; k <= 8; ++k) {
      const auto week = jobs::IsoWeekOf(kToday.AddDays(-7 * k));
      Put(*store_, "orgs/acme/checkins/u1_" + week.Key(),
          {{"userId", "u1"},
           {"weekKey", week.Key()},
           {"weekStart", store::Timestamp{At(week.monday, 0)}},
           {"status", "working"},
           {"score", 4.0}});
      Put(*store_, ActivityPath("acme", "u1") + "/checkin_" + week.Key(),
          {{"kind", "checkin"}, {"at", store::Timestamp{At(week.monday, 10)}}});
    }
  }
  std::optional<store::Document> Snapshot(const std::string& org, const std::string& uid) {
    // Empty when the job has written no snapshot for that user.
    return Read(*store_, UserPath(org, uid) + "/engagement/current");
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  // Declared after store_ and zones_, so both are constructed before the job that takes them.
  PulseJob job_{*store_, zones_};
};

TEST_F(PulseJobTest, RecomputesAtEachOrganisationsLocalMidnight) {
  // 23:30 in Paris on 15 December: the first run happens at once.
  ASSERT_TRUE(job_.Tick(At(kToday, 22, 30)).ok());
  auto first = Snapshot("acme", "u1");
  ASSERT_TRUE(first);
  // Eight regular weeks at mood 4, active on the 4 Mondays of the last 30 days.
  EXPECT_EQ(IntField(first->fields, "moodScore"), 64);
  // On a first computation the previous score equals the current one.
  EXPECT_EQ(IntField(first->fields, "previousScore"), 64);
  EXPECT_EQ(StringField(first->fields, "level"), "consistent");
  EXPECT_EQ(StringField(first->fields, "computedFor"), "2026-12-15");
  EXPECT_FALSE(first->fields.count("regularityGate"));
  EXPECT_FALSE(Snapshot("acme", "gone"));
  // 22:30 UTC is already 07:30 on 16 December in Tokyo.
  ASSERT_TRUE(Snapshot("tokyo", "t1"));  // Already 16 December there.
  EXPECT_EQ(StringField(Snapshot("tokyo", "t1")->fields, "computedFor"), "2026-12-16");

  // A new action the same evening changes nothing until midnight.
  Put(*store_, ActivityPath("acme", "u1") + "/gift_1",
      {{"kind", "gift"}, {"at", store::Timestamp{At(kToday, 22, 40)}}});
  ASSERT_TRUE(job_.Tick(At(kToday, 22, 50)).ok());
  // The Paris date is unchanged, so the document is not rewritten and its version stays the same.
  EXPECT_EQ(Snapshot("acme", "u1")->version, first->version);

  // 00:00:30 on 16 December in Paris (23:00:30 UTC).
  const auto tokyo_version = Snapshot("tokyo", "t1")->version;
  ASSERT_TRUE(job_.Tick(At(kToday, 23, 0) + 30 * jobs::kMicrosPerSecond).ok());
  auto second = Snapshot("acme", "u1");
  EXPECT_EQ(StringField(second->fields, "computedFor"), "2026-12-16");
  EXPECT_EQ(IntField(second->fields, "previousScore"), 64);
  // The gift is a fifth active day: 35 + 18.75 + 40×5/15 ≈ 67.1, which rounds to 67. previousScore
  // keeps the first snapshot's 64.
  EXPECT_EQ(IntField(second->fields, "moodScore"), 67);  // One more active day.
  // recentActions is ordered newest first, so its front is the evening's gift.
  const store::Map& newest = second->fields.at("recentActions").as_array().front().as_map();
  EXPECT_EQ(StringField(newest, "kind"), "gift");
  EXPECT_EQ(Snapshot("tokyo", "t1")->version, tokyo_version);  // Its day has not changed.
}

}  // namespace
}  // namespace tessiv::wellbeing
