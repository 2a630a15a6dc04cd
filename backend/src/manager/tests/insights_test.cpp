/*
 * Tests the insight rules one by one through their table entry, and DetectInsights as a whole, on
 * series of WeekFigures listed oldest first. Week builds a published week of 10 members with a
 * given participation rate, mood and optional category averages. A default-constructed WeekFigures
 * stands for a withheld week. Each case checks how many insights a rule raises and, for the first
 * one, its type, severity and number of affected weeks, and that it has a title and suggested
 * actions.
 */
#include "manager/insights.h"

#include <gtest/gtest.h>

namespace tessiv::manager {
namespace {

WeekFigures Week(double rate, std::optional<double> mood,
                 std::array<std::optional<double>, 5> cats = {}) {
  WeekFigures w;
  w.published = true;
  w.members = 10;
  // Integer truncation: a rate of 85 gives 8 respondents, and 65 gives 6.
  w.respondents = static_cast<int>(rate / 10);
  w.rate = rate;
  w.mood = mood;
  w.categories = cats;
  return w;
}

// Finds the rule by its type string; an unknown type records a failure and yields nothing.
std::vector<Insight> Apply(const char* type, const InsightInput& in) {
  for (const auto& r : InsightRules()) {
    if (std::string(r.type) == type) return r.rule(in);
  }
  ADD_FAILURE() << "no rule " << type;
  return {};
}

TEST(InsightRulesTest, EachKnownTypeHasOneRule) {
  const char* types[] = {
      "checkin_decline",    "checkin_streak",        "mood_category_low", "mood_category_high",
      "mood_decline",       "mood_stable_high",      "event_success",     "event_high_rating",
      "game_engagement_up", "voderevus_circulation", "trend_negative_4w", "trend_positive_4w",
      "team_disparity",     "recurring_issue",       "burnout_risk",      "recovery_signal",
      "stability_concern",  "engagement_drop",       "high_absence_rate", "sick_leave_trend"};
  // Both the count of rules and their order must match this list exactly.
  ASSERT_EQ(InsightRules().size(), std::size(types));
  for (std::size_t i = 0; i < std::size(types); ++i) EXPECT_STREQ(InsightRules()[i].type, types[i]);
}

TEST(InsightRulesTest, Table) {
  // The first dimension (2.2) is under 2.5 and the fourth is 2.8; every other dimension is 3.5.
  const std::array<std::optional<double>, 5> low_charge = {2.2, 3.5, 3.5, 2.8, 3.5};
  const std::array<std::optional<double>, 5> fine = {3.5, 3.5, 3.5, 3.5, 3.5};
  // A 4-week trend of −22 and a stability of 35 trigger both the negative-trend and the stability
  // rules, each reported over 4 weeks.
  Kpis falling;
  falling.trend = -22;
  falling.stability = 35;
  struct Case {
    const char* what;
    const char* type;
    InsightInput in;
    int count;
    const char* severity;
    int weeks;
  } cases[] = {
      {"participation down 25 points",
       "checkin_decline",
       {{Week(90, 4), Week(65, 4)}},
       1,
       "critical",
       1},
      {"participation down 5 points", "checkin_decline", {{Week(90, 4), Week(85, 4)}}, 0, "", 0},
      {"three weeks at 80 %",
       "checkin_streak",
       {{Week(80, 4), Week(85, 4), Week(90, 4)}},
       1,
       "success",
       3},
      {"a streak broken by a withheld week",
       "checkin_streak",
       {{Week(80, 4), WeekFigures{}, Week(85, 4), Week(90, 4)}},
       0,
       "",
       0},
      {"a dimension under 2.5 twice",
       "mood_category_low",
       {{Week(80, 3, low_charge), Week(80, 3, low_charge)}},
       1,
       "warning",
       2},
      {"no low dimension", "mood_category_low", {{Week(80, 3, fine)}}, 0, "", 0},
      {"mood down 0.7", "mood_decline", {{Week(80, 4.0), Week(80, 3.3)}}, 1, "critical", 1},
      {"mood down 0.1", "mood_decline", {{Week(80, 4.0), Week(80, 3.9)}}, 0, "", 0},
      {"mood at 4 three weeks",
       "mood_stable_high",
       {{Week(80, 4.1), Week(80, 4.0), Week(80, 4.3)}},
       1,
       "success",
       3},
      {"4-week trend −22", "trend_negative_4w", {{Week(80, 3)}, falling}, 1, "critical", 4},
      {"4-week trend −22 is not positive", "trend_positive_4w", {{Week(80, 3)}, falling}, 0, "", 0},
      {"stability 35", "stability_concern", {{Week(80, 3)}, falling}, 1, "warning", 4},
      {"teams at 2.6 and 4.1",
       "team_disparity",
       {{Week(80, 3)}, std::nullopt, {2.6, 4.1}},
       1,
       "warning",
       1},
      {"teams at 3.6 and 4.1",
       "team_disparity",
       {{Week(80, 3)}, std::nullopt, {3.6, 4.1}},
       0,
       "",
       0},
      {"overload two weeks",
       "burnout_risk",
       {{Week(80, 3, low_charge), Week(80, 3, low_charge)}},
       1,
       "critical",
       2},
      {"overload one week",
       "burnout_risk",
       {{Week(80, 3, fine), Week(80, 3, low_charge)}},
       0,
       "",
       0},
      {"back up after a fall",
       "recovery_signal",
       {{Week(80, 3.8), Week(80, 3.2), Week(80, 3.6)}},
       1,
       "success",
       1},
  };
  // When a rule is expected to stay silent, only the count is checked.
  for (const auto& c : cases) {
    const auto got = Apply(c.type, c.in);
    ASSERT_EQ(static_cast<int>(got.size()), c.count) << c.what;
    if (!c.count) continue;
    EXPECT_EQ(got[0].type, c.type) << c.what;
    EXPECT_EQ(got[0].severity, c.severity) << c.what;
    EXPECT_EQ(got[0].weeks_affected, c.weeks) << c.what;
    EXPECT_FALSE(got[0].title.empty()) << c.what;
    EXPECT_FALSE(got[0].suggested_actions.empty()) << c.what;
  }
}

TEST(InsightRulesTest, AbsencesAndSickness) {
  WeekFigures w = Week(100, 4);
  w.respondents = 10;
  w.absences = 3;
  w.sick = 2;
  w.on_leave = 1;
  // 3 absent of 10 respondents gives 30 %.
  auto got = Apply("high_absence_rate", {{w}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].description, "30 % des répondants sont absents cette semaine.");
  EXPECT_EQ(Apply("sick_leave_trend", {{w, w}}).size(), 1u);
  WeekFigures unsplit = w;
  unsplit.sick.reset();  // The split is withheld: no sickness signal either.
  // With the sickness figure withheld, two identical weeks no longer raise the sickness trend.
  EXPECT_TRUE(Apply("sick_leave_trend", {{unsplit, unsplit}}).empty());
}

TEST(InsightRulesTest, AWithheldWeekRaisesNothing) {
  // When the latest week is withheld, no rule fires even though an earlier week is published.
  InsightInput in{{Week(90, 4), WeekFigures{}}};
  EXPECT_TRUE(DetectInsights(in).empty());
  InsightInput bad{{Week(90, 4.0), Week(60, 3.0)}};
  // Participation falling 30 points and mood falling a whole point raise at least two insights,
  // and the first one listed must be critical.
  const auto all = DetectInsights(bad);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].severity, "critical");
}

}  // namespace
}  // namespace tessiv::manager
