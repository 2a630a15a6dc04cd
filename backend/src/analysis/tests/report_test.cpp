/*
 * Tests two pieces of report code: the rule for whether a report may be generated for a period on
 * a given day, and the builder that turns weekly documents per scope into a report. The first test
 * runs a table of period ends and days. The second test builds four weeks of global, tech and
 * legal documents with the Week, Withheld and Signal helpers and points ReportInputs at them. It
 * then checks the period, the weekly points, the summary, the service list and the alerts that
 * BuildReport returns.
 */
#include <gtest/gtest.h>

#include "analysis/report_builder.h"
#include "common/fields.h"

namespace tessiv::analysis {
namespace {

using store::Array;
using store::Map;
using store::Value;

// The table expects generation to be allowed only once the last Sunday before today falls after
// the period end. For example, with a period ending 04/01/2026, Sunday 11 January looks back to 4
// January and is refused, while Monday 12 January looks back to 11 January and is allowed. A
// period end without a year is read in the current year, and unreadable text is expected never to
// block.
TEST(ReportLimitTest, OneReportPerWeekAfterTheEndOfItsPeriod) {
  struct Case {
    const char* period_end;
    jobs::CivilDate today;
    bool allowed;
  } cases[] = {
      {"31/12/2025", {2026, 1, 1}, false},
      {"31/12/2025", {2026, 1, 4}, false},  // Sunday: the past Sunday is 28 December.
      {"31/12/2025", {2026, 1, 5}, true},   // Monday: the past Sunday is 4 January.
      {"04/01/2026", {2026, 1, 11}, false},
      {"04/01/2026", {2026, 1, 12}, true},
      {"31/12", {2026, 6, 1}, false},  // Read in the current year: still ahead.
      {"13/12", {2026, 12, 21}, true},
      {"31/02/2026", {2026, 1, 1}, true},  // Unreadable: never blocks.
      {"", {2026, 1, 1}, true},
      {"garbage", {2026, 1, 1}, true},
  };
  // The streamed message names the period end and the day, so a failure shows which row broke.
  for (const auto& c : cases) {
    EXPECT_EQ(MayGenerateAfter(c.period_end, c.today), c.allowed)
        << c.period_end << " on " << c.today.ToString();
  }
}

// A published week: isAnonymized is false and every figure is set; mood is fixed at 3.5 because no
// expectation reads it.
Map Week(const std::string& week, double pulse, double rate, int respondents, int members,
         Array insights = {}) {
  return Map{{"weekId", week},
             {"memberCount", members},
             {"isAnonymized", false},
             {"pulseScore", pulse},
             {"mood", Map{{"global", 3.5}}},
             {"checkin", Map{{"rate", rate}, {"respondentCount", respondents}}},
             {"insights", std::move(insights)}};
}

// A withheld week carries only its id and member count, with isAnonymized true and no figures at
// all.
Map Withheld(const std::string& week, int members) {
  return Map{{"weekId", week}, {"memberCount", members}, {"isAnonymized", true}};
}

// weeksAffected is fixed at 3, which the last alert expectation checks is passed through
// unchanged.
Map Signal(const char* severity, const char* title) {
  return Map{{"type", "t"},
             {"severity", severity},
             {"title", title},
             {"description", std::string(title) + "."},
             {"weeksAffected", 3}};
}

TEST(ReportBuilderTest, UsesOnlyPublishedFiguresOfTheFourWeeks) {
  ReportInputs in;
  in.weeks = {"2026-W47", "2026-W48", "2026-W49", "2026-W50"};
  in.services = {{"ops", "Opérations", ""}, {"tech", "Tech", "ops"}, {"legal", "Juridique", "ops"}};
  // in.weekly keeps pointers into docs, so the reserve of 12 (four weeks for each of three scopes)
  // must cover every add; a reallocation would leave the earlier pointers dangling.
  std::vector<Map> docs;
  docs.reserve(12);
  const auto add = [&](const std::string& scope, Map doc) {
    docs.push_back(std::move(doc));
    in.weekly[scope].push_back(&docs.back());
  };
  add("global", Week("2026-W47", 60, 70, 35, 50));
  add("global", Withheld("2026-W48", 50));
  add("global", Week("2026-W49", 65, 76, 38, 50));
  add("global", Week("2026-W50", 70.04, 80, 40, 50,
                     Array{Signal("critical", "Risque d'épuisement"),
                           Signal("success", "Belle régularité")}));
  for (const char* w : {"2026-W47", "2026-W48", "2026-W49"}) add("tech", Week(w, 50, 60, 12, 20));
  add("tech", Week("2026-W50", 44, 65, 13, 20, Array{Signal("warning", "Baisse du mood")}));
  for (const char* w : {"2026-W47", "2026-W48", "2026-W49"}) add("legal", Week(w, 80, 90, 6, 7));
  add("legal", Withheld("2026-W50", 7));  // Withheld last week: left out entirely.

  const Map report = BuildReport(in);
  // The expected period runs from the Monday of 2026-W47 to the Sunday of 2026-W50.
  EXPECT_EQ(common::StringField(report, "periodStart"), "16/11/2026");
  EXPECT_EQ(common::StringField(report, "periodEnd"), "13/12/2026");

  const Array& weekly = report.at("weeklyData").as_array();
  // Only three points are expected: the withheld 2026-W48 adds none.
  ASSERT_EQ(weekly.size(), 3u) << "the withheld week adds no point";
  EXPECT_EQ(common::StringField(weekly[0].as_map(), "weekLabel"), "16 nov");
  // Pulse 70.04 is expected back as 70.0, so the health score is rounded.
  EXPECT_EQ(common::NumberField(weekly[2].as_map(), "healthScore"), 70.0);

  const Map& summary = report.at("summary").as_map();
  EXPECT_EQ(common::NumberField(summary, "healthScore"), 70.0);
  // Both deltas compare the last week with the first published one (W47): health 70 − 60 = 10 and
  // participation 80 − 70 = 10. activeMembers is the last week's respondentCount of 40.
  EXPECT_EQ(common::NumberField(summary, "healthScoreDelta"), 10.0);
  EXPECT_EQ(common::NumberField(summary, "participationDelta"), 10.0);
  EXPECT_EQ(common::IntField(summary, "activeMembers"), 40);
  EXPECT_EQ(common::IntField(summary, "totalMembers"), 50);
  // Two alerts are expected, the global critical signal and the tech warning; the success signal
  // counts as the one highlight.
  EXPECT_EQ(common::IntField(summary, "alertsCount"), 2);
  EXPECT_EQ(common::IntField(summary, "highlightsCount"), 1);
  EXPECT_EQ(common::IntField(summary, "servicesCount"), 1);

  const Array& services = report.at("services").as_array();
  ASSERT_EQ(services.size(), 1u) << "ops never published, legal was withheld";
  const Map& tech = services[0].as_map();
  EXPECT_EQ(common::StringField(tech, "serviceId"), "tech");
  // Tech's delta is 44 − 50 = −6, its last week against its first.
  EXPECT_EQ(common::NumberField(tech, "healthScoreDelta"), -6.0);
  EXPECT_EQ(common::IntField(tech, "alertsCount"), 1);
  for (const auto& v : services) {
    EXPECT_NE(common::StringField(v.as_map(), "serviceId"), "legal");
  }
  const Array& alerts = report.at("alerts").as_array();
  ASSERT_EQ(alerts.size(), 2u);
  // The global scope's alert is labelled "Organisation" and comes before the service alert.
  EXPECT_EQ(common::StringField(alerts[0].as_map(), "serviceName"), "Organisation");
  EXPECT_EQ(common::StringField(alerts[1].as_map(), "serviceName"), "Tech");
  EXPECT_EQ(common::IntField(alerts[1].as_map(), "weeksAffected"), 3);
}

}  // namespace
}  // namespace tessiv::analysis
