/*
 * Tests the check-in reminder job. MoodDaysOf reads settings.moodDays, and Tick writes one
 * notification per active member who has no check-in for the current week, on the organisation's
 * mood days from 10:00 local time. Instants are built in UTC and read through the Europe/Paris
 * zone.
 */
#include "wellbeing/checkin_reminders.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/clock.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::MustPath;
using common::StringField;
using common::UserPath;
namespace {

using common::testing::List;
using common::testing::Put;
using common::testing::Read;
using jobs::CivilDate;
using jobs::kMicrosPerDay;
using jobs::kMicrosPerHour;

// Microseconds since the epoch for a UTC wall time; for example, AtUtc(kTuesday, 9) is 15 December
// 2026 × kMicrosPerDay plus 9 × kMicrosPerHour.
int64_t AtUtc(CivilDate d, int hour, int minute = 0) {
  return d.DaysSinceEpoch() * kMicrosPerDay + hour * kMicrosPerHour +
         minute * jobs::kMicrosPerMinute;
}

const CivilDate kMonday{2026, 12, 14};  // Week 2026-W51; Paris is UTC+1.
// 15 and 17 December, which are mood days 2 and 4 in the fixture.
const CivilDate kTuesday = kMonday.AddDays(1);
const CivilDate kThursday = kMonday.AddDays(3);

TEST(MoodDaysTest, ReadsTheSettingAsTheClientDoes) {
  struct Case {
    store::Value setting;
    std::vector<int> days;
  } cases[] = {
      {store::Array{0, 8, "3"}, {1, 2, 3, 4, 5}},
      {store::Array{5, 1, 5}, {1, 5}},
      {store::Array{7, 6.0}, {6, 7}},
      {"1,2", {1, 2, 3, 4, 5}},
      {store::Array{}, {1, 2, 3, 4, 5}},
  };
  // Day numbers outside 1..7 and strings are dropped, and doubles are accepted. The result is
  // sorted and deduplicated, and a setting that leaves nothing falls back to 1..5. For example,
  // {5, 1, 5} gives {1, 5}.
  for (const auto& c : cases) {
    EXPECT_EQ(MoodDaysOf({{"settings", store::Map{{"moodDays", c.setting}}}}), c.days);
  }
  // With no settings at all, the days are also 1 to 5.
  EXPECT_EQ(MoodDaysOf({}), (std::vector<int>{1, 2, 3, 4, 5}));
}

class CheckinRemindersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme",
        {{"name", "Acme"},
         {"timeZone", "Europe/Paris"},
         {"settings", store::Map{{"moodDays", store::Array{2, 4}}}}});
    // ana has checked in for 2026-W51, bo has not, and old is inactive.
    for (const char* uid : {"ana", "bo"}) Put(*store_, UserPath("acme", uid), {{"isActive", true}});
    Put(*store_, UserPath("acme", "old"), {{"isActive", false}});
    Put(*store_, "orgs/acme/checkins/ana_2026-W51", {{"userId", "ana"}, {"weekKey", "2026-W51"}});
  }
  std::vector<store::Document> Notes(const std::string& uid) {
    return List(*store_, UserPath("acme", uid) + "/notifications");
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  CheckinReminders reminders_{*store_, zones_};
};

TEST_F(CheckinRemindersTest, RemindsOnMoodDaysFromTheLocalHourOnlyThoseNotCheckedIn) {
  // Monday 13:00 in Paris is not a mood day.
  ASSERT_TRUE(reminders_.Tick(AtUtc(kMonday, 12)).ok());      // Not a mood day.
  ASSERT_TRUE(reminders_.Tick(AtUtc(kTuesday, 8, 59)).ok());  // 09:59 in Paris.
  EXPECT_TRUE(Notes("bo").empty());

  ASSERT_TRUE(reminders_.Tick(AtUtc(kTuesday, 9, 0)).ok());
  ASSERT_EQ(Notes("bo").size(), 1u);
  const store::Document note = Notes("bo")[0];
  // The id is the local date, so a second run on the same day addresses the same document.
  EXPECT_EQ(note.path.id(), "checkin_reminder_2026-12-15");
  EXPECT_EQ(StringField(note.fields, "type"), "checkin_reminder");
  EXPECT_EQ(note.fields.at("isRead"), store::Value(false));
  EXPECT_NE(StringField(note.fields, "body").find("80 ɱ"), std::string::npos);
  EXPECT_TRUE(Notes("ana").empty()) << "checked in this week";
  EXPECT_TRUE(Notes("old").empty()) << "inactive";

  // Read, then the job runs again that day, even after losing its own record.
  store::WriteBatch read;
  read.writes.push_back(store::Write::Update(note.path, {{store::FieldPath({"isRead"}), true}}));
  ASSERT_TRUE(store_->Commit(std::move(read)).ok());
  // Removing the job's own state record shows that the same-day rerun still leaves a single note
  // and does not reset isRead.
  store::WriteBatch forget;
  forget.writes.push_back(store::Write::Delete(MustPath("orgs/acme/serverState/checkinReminders")));
  ASSERT_TRUE(store_->Commit(std::move(forget)).ok());
  ASSERT_TRUE(reminders_.Tick(AtUtc(kTuesday, 15)).ok());
  ASSERT_EQ(Notes("bo").size(), 1u);
  EXPECT_EQ(Notes("bo")[0].fields.at("isRead"), store::Value(true));

  // Thursday is the second mood day of the week, so a note with a new date id is added.
  ASSERT_TRUE(reminders_.Tick(AtUtc(kThursday, 9, 30)).ok());
  EXPECT_EQ(Notes("bo").size(), 2u) << "once per mood day";
  Put(*store_, "orgs/acme/checkins/bo_2026-W52", {{"userId", "bo"}, {"weekKey", "2026-W52"}});
  // The next Tuesday falls in 2026-W52. bo's W52 check-in spares him, and ana's W51 check-in no
  // longer counts, so she gets her first note.
  ASSERT_TRUE(reminders_.Tick(AtUtc(kTuesday.AddDays(7), 9, 30)).ok());
  EXPECT_EQ(Notes("bo").size(), 2u) << "checked in early the next week";
  EXPECT_EQ(Notes("ana").size(), 1u) << "a new week asks again";
}

}  // namespace
}  // namespace tessiv::wellbeing
