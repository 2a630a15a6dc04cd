/*
 * Checks the rule-based writer on figures built through FiguresFromDocuments. It covers a full
 * week whose values must be cited across the summary, signals, dimensions, recommendations,
 * watchouts and limitations. It also covers an anonymised week that must cite no figure, a week
 * with no documents, and the French one-decimal formatting.
 */
#include "analysis/analysis_writer.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace tessiv::analysis {
namespace {

namespace json = boost::json;
using store::Array;
using store::Map;

// A team of 16 with 12 answers: figures chosen so that each one cited is recognisable.
Map Weekly() {
  // Builds one category entry of the mood map with its average and trend.
  auto category = [](double average, double trend) {
    return Map{{"average", average}, {"trend", trend}};
  };
  return Map{
      {"weekId", "2026-W50"},
      {"anonymityThreshold", 5},
      {"memberCount", 16},
      {"isAnonymized", false},
      {"pulseScore", 62.4},
      {"pulseDelta", -6.5},
      {"mood", Map{{"global", 3.4},
                   {"globalTrend", -0.4},
                   {"categories", Map{{"charge", category(2.3, -0.3)},
                                      {"collaboration", category(4.3, 0.1)},
                                      {"management", category(3.1, 0.0)},
                                      {"engagement", category(2.2, 0.3)},
                                      {"clarteAutonomie", category(3.6, 0.0)}}}}},
      {"checkin", Map{{"rate", 75.0},
                      {"rateTrend", -12.5},
                      {"respondentCount", 12},
                      {"absences", Map{{"total", 3}}}}},
      {"insights", Array{Map{{"type", "mood_decline"},
                             {"severity", "warning"},
                             {"title", "Baisse du mood"},
                             {"description", "Le mood recule cette semaine."},
                             {"weeksAffected", 2},
                             {"suggestedActions", Array{"Faire un point d'équipe"}}},
                         Map{{"type", "burnout_risk"},
                             {"severity", "critical"},
                             {"title", "Risque d'épuisement"},
                             {"description", "Charge lourde et engagement bas."},
                             {"weeksAffected", 1},
                             {"suggestedActions", Array{"Revoir la répartition de la charge"}}},
                         Map{{"type", "mood_category_high"},
                             {"severity", "success"},
                             {"title", "Collaboration au beau fixe"},
                             {"description", "La collaboration est très bien notée."}}}}};
}

// Expects the writer to succeed and returns what it wrote.
json::object Write(const ScopeFigures& figures) {
  json::object out;
  EXPECT_TRUE(NewRuleBasedWriter()->Write(figures, &out).ok());
  return out;
}

std::string Text(const json::value& v) { return json::serialize(v); }

TEST(RuleBasedWriterTest, CitesThePublishedFiguresInEverySection) {
  const Map weekly = Weekly();
  // The pulse document has no `engagement` KPI, so that figure stays nullopt.
  const Map pulse{{"weekId", "2026-W50"},
                  {"kpis", Map{{"healthScore", 58.0}, {"stability", 81.0}, {"trend", -4.0}}}};
  // Five empty history entries give `history_weeks` = 5, since only the entries are counted.
  const Map analytics{{"weekId", "2026-W50"},
                      {"checkinHistory", Array{Map{}, Map{}, Map{}, Map{}, Map{}}}};
  const auto a = Write(FiguresFromDocuments("Tech", "2026-W50", &weekly, &pulse, &analytics));

  const std::string summary = a.at("summary").as_string().c_str();
  for (const char* cited :
       {"62/100", "-6,5 pts", "3,4/5", "75 %", "12 répondants sur 16", "Risque d'épuisement"}) {
    EXPECT_NE(summary.find(cited), std::string::npos) << cited << " in: " << summary;
  }
  EXPECT_EQ(a.at("model").as_string(), kRulesModel);
  EXPECT_EQ(a.at("weekId").as_string(), "2026-W50");
  EXPECT_EQ(a.at("overallConfidence").as_string(), "high");

  const auto& signals = a.at("keySignals").as_array();
  ASSERT_EQ(signals.size(), 3u);
  // The critical insight comes first although it was published second, and the success-severity
  // insight comes out with type "positive".
  EXPECT_EQ(signals[0].at("title").as_string(), "Risque d'épuisement") << "critical first";
  EXPECT_EQ(signals[2].at("type").as_string(), "positive");
  // The second signal is the mood decline published with `weeksAffected` 2.
  EXPECT_NE(Text(signals[1].at("evidence")).find("2 semaines consécutives"), std::string::npos);

  const auto& dims = a.at("dimensionAnalysis").as_array();
  ASSERT_EQ(dims.size(), 5u);
  // Expected status and cited average for each dimension, in the fixed key order: charge,
  // collaboration, management, engagement, clarity and autonomy.
  const std::pair<const char*, const char*> statuses[] = {
      {"down", "2,3/5"},
      {"stable", "4,3/5"},
      {"stable", "3,1/5"},
      {"mixed", "2,2/5"},  // Rising, but still low.
      {"stable", "3,6/5"}};
  for (std::size_t i = 0; i < dims.size(); ++i) {
    EXPECT_EQ(dims[i].at("status").as_string(), statuses[i].first) << i;
    EXPECT_NE(Text(dims[i].at("interpretation")).find(statuses[i].second), std::string::npos) << i;
  }

  const auto& recs = a.at("recommendations").as_array();
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0].at("priority").as_int64(), 1);
  EXPECT_EQ(recs[0].at("horizon").as_string(), "7d");
  // The first recommendation carries the action suggested by the critical insight.
  EXPECT_EQ(recs[0].at("how").as_array()[0].as_string(), "Revoir la répartition de la charge");
  const std::string watch = Text(a.at("watchouts"));
  EXPECT_NE(watch.find("Charge de travail"), std::string::npos);
  EXPECT_NE(watch.find("baisse de 13 points"), std::string::npos) << watch;
  EXPECT_NE(Text(a.at("limitations")).find("12 répondants"), std::string::npos);
}

TEST(RuleBasedWriterTest, AnAnonymisedScopeGetsAnAnalysisThatSaysSoAndCitesNoFigure) {
  // Nothing but the roster size and the threshold survives in such a document; even the
  // roster size (4) must not be cited.
  const Map weekly{{"weekId", "2026-W50"},
                   {"anonymityThreshold", 5},
                   {"memberCount", 4},
                   {"isAnonymized", true}};
  const auto a = Write(FiguresFromDocuments("Juridique", "2026-W50", &weekly, nullptr, nullptr));
  EXPECT_NE(Text(a.at("summary")).find("anonymisées"), std::string::npos);
  EXPECT_EQ(a.at("overallConfidence").as_string(), "low");
  EXPECT_TRUE(a.at("dimensionAnalysis").as_array().empty());
  EXPECT_TRUE(a.at("watchouts").as_array().empty());
  // No digit 4 may appear anywhere in the output, which rules out the roster size in any form.
  EXPECT_EQ(Text(a).find('4'), std::string::npos) << Text(a);
}

TEST(RuleBasedWriterTest, AWeekWithoutAnswersSaysThereIsNothingToAnalyse) {
  // With no document at all, `has_data` is false, yet the writer still proposes recommendations.
  const auto a = Write(FiguresFromDocuments("Tech", "2026-W50", nullptr, nullptr, nullptr));
  EXPECT_NE(Text(a.at("summary")).find("Aucune réponse"), std::string::npos);
  EXPECT_FALSE(a.at("recommendations").as_array().empty());
}

TEST(RuleBasedWriterTest, FrenchDecimals) {
  const std::pair<double, const char*> cases[] = {
      {3.44, "3,4"}, {3.45, "3,5"}, {-0.04, "0,0"}, {12.0, "12,0"}, {-1.26, "-1,3"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FrenchDecimal(value), text) << value;
  // The signed form adds "+" to positive values.
  EXPECT_EQ(SignedFrenchDecimal(0.3), "+0,3");
  EXPECT_EQ(SignedFrenchDecimal(-0.3), "-0,3");
}

}  // namespace
}  // namespace tessiv::analysis
