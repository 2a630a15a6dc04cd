/*
 * Checks Paris local dates and day starts across offset changes, name checks and fallbacks when
 * loading zones, and ISO week keys at year edges.
 */
#include "jobs/time_zone.h"

#include <gtest/gtest.h>

#include "jobs/clock.h"

namespace tessiv::jobs {
namespace {

// Builds UTC microseconds for a civil date and time of day, with no zone applied.
int64_t Utc(CivilDate d, int hour, int minute) {
  return d.DaysSinceEpoch() * kMicrosPerDay + hour * kMicrosPerHour + minute * kMicrosPerMinute;
}

std::shared_ptr<const TimeZone> Paris() {
  std::shared_ptr<const TimeZone> zone;
  EXPECT_TRUE(TimeZone::Load("Europe/Paris", &zone).ok());
  return zone;
}

// Each case sits one minute either side of local midnight under +1 h and +2 h. The last case is
// half an hour before the epoch, which Paris time still puts on 1970-01-01.
TEST(TimeZoneTest, LocalDateFollowsTheOffsetInForce) {
  auto paris = Paris();
  struct Case {
    int64_t at;
    CivilDate local;
  } cases[] = {
      {Utc({2026, 1, 15}, 22, 59), {2026, 1, 15}},  // 23:59 CET
      {Utc({2026, 1, 15}, 23, 0), {2026, 1, 16}},   // 00:00 CET
      {Utc({2026, 7, 1}, 21, 59), {2026, 7, 1}},    // 23:59 CEST
      {Utc({2026, 7, 1}, 22, 0), {2026, 7, 2}},     // 00:00 CEST
      {Utc({1969, 12, 31}, 23, 30), {1970, 1, 1}},  // before the epoch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paris->LocalDate(c.at), c.local) << c.local.ToString();
  }
  EXPECT_EQ(TimeZone::Utc()->LocalDate(Utc({2026, 1, 15}, 23, 0)), (CivilDate{2026, 1, 15}));
}

// In March the 29th starts at 23:00 UTC under +1 h and the 30th at 22:00 UTC under +2 h, so the
// 29th lasts 23 hours. October reverses this.
TEST(TimeZoneTest, StartOfDayAcrossDaylightSavingChanges) {
  auto paris = Paris();
  EXPECT_EQ(paris->StartOfDay({2026, 3, 29}), Utc({2026, 3, 28}, 23, 0));  // 23-hour day
  EXPECT_EQ(paris->StartOfDay({2026, 3, 30}), Utc({2026, 3, 29}, 22, 0));
  EXPECT_EQ(paris->StartOfDay({2026, 10, 25}), Utc({2026, 10, 24}, 22, 0));  // 25-hour day
  EXPECT_EQ(paris->StartOfDay({2026, 10, 26}), Utc({2026, 10, 25}, 23, 0));
}

TEST(TimeZoneTest, RefusesUnsafeNamesAndFallsBackForUnknownOnes) {
  std::shared_ptr<const TimeZone> zone;
  // Unsafe names are refused before any file is opened, while a safe name with no file is not
  // found.
  EXPECT_EQ(TimeZone::Load("../../etc/passwd", &zone).code(), store::Code::kInvalidArgument);
  EXPECT_EQ(TimeZone::Load("/etc/passwd", &zone).code(), store::Code::kInvalidArgument);
  EXPECT_EQ(TimeZone::Load("Mars/Olympus", &zone).code(), store::Code::kNotFound);

  TimeZoneCache cache;
  EXPECT_EQ(cache.Get("Mars/Olympus")->name(), kDefaultTimeZone);
  EXPECT_EQ(cache.Get("Asia/Tokyo")->name(), "Asia/Tokyo");
  // With no zone files at all, even the default zone falls back to UTC.
  TimeZoneCache empty("/nonexistent");
  EXPECT_EQ(empty.Get(kDefaultTimeZone)->name(), "UTC");
}

TEST(IsoWeekTest, KeysAtYearEdges) {
  struct Case {
    CivilDate date;
    const char* key;
    CivilDate monday;
  } cases[] = {
      {{2021, 1, 3}, "2020-W53", {2020, 12, 28}},
      {{2024, 12, 30}, "2025-W01", {2024, 12, 30}},
      {{2027, 1, 1}, "2026-W53", {2026, 12, 28}},
      {{2025, 2, 5}, "2025-W06", {2025, 2, 3}},
  };
  for (const auto& c : cases) {
    const IsoWeek week = IsoWeekOf(c.date);
    EXPECT_EQ(week.Key(), c.key) << c.date.ToString();
    EXPECT_EQ(week.monday, c.monday) << c.date.ToString();
  }
}

}  // namespace
}  // namespace tessiv::jobs
