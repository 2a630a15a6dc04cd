// The week a check-in may name, at the edges of the week, for members anywhere from
// UTC−12 to UTC+14.
#include "common/checkin_rules.h"

#include <gtest/gtest.h>

namespace tessiv::common {
namespace {

constexpr int64_t kHour = int64_t{3'600} * 1'000'000;
// Monday 15 December 2025, 00:00 UTC: the first instant of 2025-W51 in UTC.
constexpr int64_t kMonday = int64_t{1'765'756'800} * 1'000'000;

std::vector<std::string> Keys(int64_t at) {
  std::vector<std::string> keys;
  for (const auto& w : WeeksAnywhereAt(at)) keys.push_back(w.Key());
  return keys;
}

TEST(CheckinWeekTest, AcceptsTheWeekOfNowInEveryZoneFromMinus12ToPlus14) {
  using V = std::vector<std::string>;
  // Sunday 09:59 UTC: even UTC+14 is still on Sunday 23:59.
  EXPECT_EQ(Keys(kMonday - 14 * kHour - 60'000'000), V{"2025-W50"});
  // Sunday 10:00 UTC: Monday has begun in UTC+14.
  EXPECT_EQ(Keys(kMonday - 14 * kHour), (V{"2025-W50", "2025-W51"}));
  // Monday 11:59 UTC: UTC−12 is still on Sunday.
  EXPECT_EQ(Keys(kMonday + 12 * kHour - 60'000'000), (V{"2025-W50", "2025-W51"}));
  // Monday 12:00 UTC: Monday everywhere.
  EXPECT_EQ(Keys(kMonday + 12 * kHour), V{"2025-W51"});
  // New Year in ISO weeks: Monday 29 December 2025 opens 2026-W01.
  EXPECT_EQ(Keys(kMonday + 14 * 24 * kHour), (V{"2025-W52", "2026-W01"}));
}

store::Map Checkin(const std::string& key, int year, int week, int64_t monday) {
  return {{"weekKey", key},
          {"year", year},
          {"week", week},
          {"weekStart", store::Timestamp{monday}},
          {"status", "working"},
          {"answers", store::Map{{"charge", 1},
                                 {"collaboration", 2},
                                 {"management", 3},
                                 {"engagement", 4},
                                 {"clarteAutonomie", 4}}},
          {"score", 2.8}};
}

TEST(CheckinWeekTest, NamesTheFirstFieldThatDoesNotDescribeTheWeek) {
  const int64_t at = kMonday + 30 * kHour;
  EXPECT_EQ(CheckinProblem(Checkin("2025-W51", 2025, 51, kMonday), at), "");
  struct Case {
    store::Map doc;
    const char* field;
  };
  auto with = [](store::Map m, const std::string& k, store::Value v) {
    m[k] = std::move(v);
    return m;
  };
  const store::Map good = Checkin("2025-W51", 2025, 51, kMonday);
  const std::vector<Case> cases = {
      {Checkin("2025-W52", 2025, 52, kMonday + 7 * 24 * kHour), "'weekKey'"},
      {Checkin("2024-W51", 2024, 51, kMonday - 364 * 24 * kHour), "'weekKey'"},
      {with(good, "year", 2026), "'year'"},
      {with(good, "week", 50), "'week'"},
      {with(good, "weekStart", store::Timestamp{kMonday + kHour}), "'weekStart'"},
      {with(good, "score", 3), "'score'"},
      {with(good, "answers", store::Map{{"charge", 5}}), "'answers'"},
      {with(good, "status", "sick"), "'answers'"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(CheckinProblem(c.doc, at).find(c.field), std::string::npos)
        << c.field << ": " << CheckinProblem(c.doc, at);
  }
  store::Map absent = good;
  absent.erase("answers");
  absent.erase("score");
  absent["status"] = "on_leave";
  EXPECT_EQ(CheckinProblem(absent, at), "");
}

}  // namespace
}  // namespace tessiv::common
