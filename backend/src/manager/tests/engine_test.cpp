/*
 * Tests ComputeStatistics on hand-built OrgInputs and reads the weekly, pulse and analytics maps
 * it returns through dotted paths such as "mood.categories.charge.average". One eight-member
 * fixture checks each formula against numbers worked out by hand. Other fixtures check that a
 * small team is withheld along with any sibling whose subtraction would reveal it, that input
 * order does not change the output, and that the absence split depends on the threshold. A last
 * test covers week-id arithmetic. A missing field reads as nullptr, so a test can assert that a
 * withheld figure is absent rather than crash on it.
 */
#include "manager/engine.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessiv::manager {
namespace {

using store::Map;
using store::Value;

// Walks one map level for each dot-separated segment and returns nullptr when a segment is missing
// or an intermediate value is not a map, so a path into a withheld section fails softly.
const Value* At(const Map& doc, const std::string& dotted) {
  const Map* map = &doc;
  std::size_t from = 0;
  while (true) {
    // On the last segment find returns npos, and dot - from then wraps to a huge count, so substr
    // takes the rest of the string.
    const std::size_t dot = dotted.find('.', from);
    auto it = map->find(dotted.substr(from, dot - from));
    if (it == map->end()) return nullptr;
    if (dot == std::string::npos) return &it->second;
    if (it->second.type() != Value::Type::kMap) return nullptr;
    map = &it->second.as_map();
    from = dot + 1;
  }
}
// When the value is absent or not a number, records a failure that names the path and returns -1,
// so the test keeps running with a plainly wrong value instead of dereferencing null.
double Num(const Map& doc, const std::string& dotted) {
  const Value* v = At(doc, dotted);
  EXPECT_TRUE(v && v->is_number()) << dotted;
  return v && v->is_number() ? v->as_number() : -1;
}

// Linear search by scope_key. On a miss it records a failure and returns the first document so the
// caller still gets a reference; docs must not be empty, or front() is undefined.
const ScopeDocuments& Scope(const std::vector<ScopeDocuments>& docs, const std::string& key) {
  for (const auto& d : docs) {
    if (d.scope_key == key) return d;
  }
  ADD_FAILURE() << "no scope " << key;
  return docs.front();
}

// Gives each answer slot the overall score, so every category average of a week built only from
// Working check-ins equals that week's mean score.
CheckinInput Working(const std::string& uid, const std::string& week, int score) {
  CheckinInput c{uid, week, "working", score, {}};
  for (auto& a : c.answers) a = score;
  return c;
}

// Every number anywhere in a document, by path: an anonymised document must have none
// besides its member count and threshold.
void Numbers(const Map& doc, const std::string& prefix, std::vector<std::string>* out) {
  // Recurses into maps with a dotted prefix and reports a non-empty array as "path[]", because any
  // list element could carry a figure.
  for (const auto& [k, v] : doc) {
    if (v.is_number()) out->push_back(prefix + k);
    if (v.type() == Value::Type::kMap) Numbers(v.as_map(), prefix + k + ".", out);
    if (v.type() == Value::Type::kArray && !v.as_array().empty()) out->push_back(prefix + k + "[]");
  }
}

// Eight members without a service (the whole organisation only). Week 2026-W49: five at
// work, all at 3.6 on average. Week 2026-W50: five at work scoring 3, 4, 4, 3 and 5
// (mean 3.8), one sick, two missing; two members gave gifts.
OrgInputs HandFixture() {
  // Members have an empty service, so the engine produces only the "global" scope. The last week
  // in `weeks` is the one reported, and the one before it supplies the trends.
  OrgInputs in;
  in.weeks = {"2026-W49", "2026-W50"};
  for (int i = 0; i < 8; ++i) in.members.push_back({"u" + std::to_string(i), ""});
  for (int i = 0; i < 5; ++i) {
    CheckinInput c{"u" + std::to_string(i), "2026-W49", "working", 3.6, {}};
    // These answers average (4+3+4+4+3)/5 = 3.6, matching the score. Charge and collaboration are
    // taken as 4 and 3 here, so W50 (all 3.8) gives charge −0.2 and collaboration +0.8.
    c.answers = {4, 3, 4, 4, 3};
    in.checkins.push_back(c);
  }
  const int scores[] = {3, 4, 4, 3, 5};
  for (int i = 0; i < 5; ++i)
    in.checkins.push_back(Working("u" + std::to_string(i), "2026-W50", scores[i]));
  // A sick member counts as a respondent without a score. u6 and u7 never answer, so 6 of 8
  // responded.
  in.checkins.push_back({"u5", "2026-W50", "sick", std::nullopt, {}});
  // Three gifts totalling 30 + 50 + 20 = 100 come from two distinct senders: 2 of 8 members
  // active, and 100 in circulation.
  in.activity.push_back({ActivityInput::Kind::kGift, "u1", "2026-W50", "g1", 30, {}, 0});
  in.activity.push_back({ActivityInput::Kind::kGift, "u6", "2026-W50", "g2", 50, {}, 0});
  in.activity.push_back({ActivityInput::Kind::kGift, "u6", "2026-W50", "g3", 20, {}, 0});
  return in;
}

TEST(StatisticsEngineTest, FormulasOnAHandComputedFixture) {
  const auto docs = ComputeStatistics(HandFixture());
  ASSERT_EQ(docs.size(), 1u);
  const Map& weekly = docs[0].weekly;
  EXPECT_EQ(At(weekly, "isAnonymized")->as_bool(), false);
  EXPECT_EQ(Num(weekly, "memberCount"), 8);
  // With no threshold set, the default of 5 applies.
  EXPECT_EQ(Num(weekly, "anonymityThreshold"), 5);
  EXPECT_DOUBLE_EQ(Num(weekly, "mood.global"), 3.8);
  EXPECT_DOUBLE_EQ(Num(weekly, "mood.globalTrend"), 0.2);
  EXPECT_DOUBLE_EQ(Num(weekly, "mood.categories.charge.average"), 3.8);
  EXPECT_DOUBLE_EQ(Num(weekly, "mood.categories.charge.trend"), -0.2);
  EXPECT_DOUBLE_EQ(Num(weekly, "mood.categories.collaboration.trend"), 0.8);
  // 6 of 8 answered, absences included; the week before 5 of 8.
  EXPECT_DOUBLE_EQ(Num(weekly, "checkin.rate"), 75);
  // 75 − 62.5 (5 of 8 the week before) = 12.5.
  EXPECT_DOUBLE_EQ(Num(weekly, "checkin.rateTrend"), 12.5);
  EXPECT_EQ(Num(weekly, "checkin.respondentCount"), 6);
  // One absence is under the threshold: its kind is not told.
  EXPECT_EQ(Num(weekly, "checkin.absences.total"), 1);
  EXPECT_EQ(At(weekly, "checkin.absences.sick"), nullptr);
  EXPECT_EQ(At(weekly, "checkin.absences.onLeave"), nullptr);
  // Pulse: 0.4 × 70 (mood 3.8) + 0.3 × 75 + 0.2 × 50 (2 of 8 active) + 0.1 × 55 (+0.2).
  EXPECT_DOUBLE_EQ(Num(weekly, "pulseScore"), 66);
  EXPECT_EQ(At(weekly, "pulseLabel")->as_string(), "Bon");
  EXPECT_EQ(At(weekly, "checkin.weeklyHistory")->as_array().size(), 1u);

  const Map& pulse = docs[0].pulse;
  EXPECT_DOUBLE_EQ(Num(pulse, "pulseScore"), 66);
  EXPECT_DOUBLE_EQ(Num(pulse, "mood.trend"), 0.2);
  // Window of two weeks, normalised moods 65 and 70: mean 67.5, σ 2.5 → stability 90,
  // trend +5; participation (62.5 + 75) / 2 = 68.75.
  EXPECT_DOUBLE_EQ(Num(pulse, "kpis.moodNormalized"), 67.5);
  EXPECT_DOUBLE_EQ(Num(pulse, "kpis.stability"), 90);
  EXPECT_DOUBLE_EQ(Num(pulse, "kpis.trend"), 5);
  // The exact participation is 68.75; the document holds it rounded to one decimal.
  EXPECT_DOUBLE_EQ(Num(pulse, "kpis.participation"), 68.8);
  // Santé 0.5 × 67.5 + 0.2 × 90 + 0.3 × 68.75 = 72.375.
  EXPECT_DOUBLE_EQ(Num(pulse, "kpis.healthScore"), 72.4);
  // GPI 0.5 × 67.5 + 0.3 × 90 + 0.2 × 62.5 = 73.25.
  EXPECT_NEAR(Num(pulse, "kpis.gpi"), 73.25, 0.051);
  // Engagement: only the check-ins so far, 0.35 × 68.75.
  EXPECT_NEAR(Num(pulse, "kpis.engagement"), 24.1, 1e-9);
  // With no team below the organisation there is nothing to compare, so cohesion is stored as null
  // rather than as a number.
  EXPECT_EQ(At(pulse, "kpis.cohesion")->type(), Value::Type::kNull);

  const Map& analytics = docs[0].analytics;
  // One history entry for each week of the two-week window.
  EXPECT_EQ(At(analytics, "pulseHistory")->as_array().size(), 2u);
  EXPECT_DOUBLE_EQ(Num(analytics, "currentWeek.voderevusCirculation"), 100);
  EXPECT_DOUBLE_EQ(Num(analytics, "currentWeek.mood"), 3.8);
}

TEST(StatisticsEngineTest, FourRespondentsUnderFiveLeaveNoFigureAnywhere) {
  OrgInputs in;
  in.weeks = {"2026-W49", "2026-W50"};
  in.services = {{"big", "Grande équipe", ""}, {"small", "Petite équipe", ""}};
  for (int i = 0; i < 9; ++i) in.members.push_back({"b" + std::to_string(i), "big"});
  for (int i = 0; i < 4; ++i) in.members.push_back({"s" + std::to_string(i), "small"});
  for (const auto& week : in.weeks) {
    for (int i = 0; i < 9; ++i) in.checkins.push_back(Working("b" + std::to_string(i), week, 4));
    for (int i = 0; i < 4; ++i) in.checkins.push_back(Working("s" + std::to_string(i), week, 1));
  }
  // u0's second W50 check-in is ignored, so the small team still has exactly 4 respondents.
  in.checkins.push_back({"s0", "2026-W50", "sick", std::nullopt, {}});  // A duplicate: ignored.
  const auto docs = ComputeStatistics(in);
  const auto& small = Scope(docs, "small");
  // Each of the withheld team's three documents must carry no number except its member count and
  // threshold.
  for (const Map* doc : {&small.weekly, &small.pulse, &small.analytics}) {
    EXPECT_TRUE(At(*doc, "isAnonymized")->as_bool());
    std::vector<std::string> numbers;
    Numbers(*doc, "", &numbers);
    EXPECT_EQ(numbers, (std::vector<std::string>{"anonymityThreshold", "memberCount"}));
  }
  // The whole organisation publishes 13 respondents, so the big team (9) is withheld
  // too: otherwise 13 − 9 would give the small team's mood.
  const auto& big = Scope(docs, "big");
  EXPECT_TRUE(At(big.weekly, "isAnonymized")->as_bool());
  const auto& global = Scope(docs, "global");
  EXPECT_FALSE(At(global.weekly, "isAnonymized")->as_bool());
  // (36 + 4) / 13 ≈ 3.08; the tolerance allows for one-decimal rounding.
  EXPECT_NEAR(Num(global.weekly, "mood.global"), (9 * 4 + 4 * 1) / 13.0, 0.05);
  // The global analytics list the teams, without the withheld teams' figures.
  for (const auto& entry : At(global.analytics, "serviceParticipation")->as_array()) {
    EXPECT_EQ(entry.as_map().count("rate"), 0u);
    EXPECT_EQ(entry.as_map().count("respondents"), 0u);
  }
}

TEST(StatisticsEngineTest, SameInputsGiveTheSameDocuments) {
  const auto a = ComputeStatistics(HandFixture());
  OrgInputs shuffled = HandFixture();
  // Reversing members and check-ins must give identical documents in the same order, so the
  // engine's result cannot depend on input order.
  std::reverse(shuffled.checkins.begin(), shuffled.checkins.end());
  std::reverse(shuffled.members.begin(), shuffled.members.end());
  const auto b = ComputeStatistics(shuffled);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].weekly, b[i].weekly);
    EXPECT_EQ(a[i].pulse, b[i].pulse);
    EXPECT_EQ(a[i].analytics, b[i].analytics);
  }
}

// 12 members: 6 at work, 3 on leave, 2 sick and 1 silent, so 11 of 12 responded and 5 are absent.
TEST(StatisticsEngineTest, LeaveAndSicknessSplitOnlyFromTheThreshold) {
  OrgInputs in;
  in.weeks = {"2026-W50"};
  for (int i = 0; i < 12; ++i) in.members.push_back({"u" + std::to_string(i), ""});
  for (int i = 0; i < 6; ++i)
    in.checkins.push_back(Working("u" + std::to_string(i), "2026-W50", 4));
  for (int i = 6; i < 9; ++i)
    in.checkins.push_back({"u" + std::to_string(i), "2026-W50", "on_leave", {}, {}});
  for (int i = 9; i < 11; ++i)
    in.checkins.push_back({"u" + std::to_string(i), "2026-W50", "sick", {}, {}});
  auto docs = ComputeStatistics(in);
  // At the default threshold of 5 the total of 5 reaches it, so the leave and sickness split is
  // shown although each kind alone is under 5.
  EXPECT_EQ(Num(docs[0].weekly, "checkin.absences.total"), 5);
  EXPECT_EQ(Num(docs[0].weekly, "checkin.absences.onLeave"), 3);
  EXPECT_EQ(Num(docs[0].weekly, "checkin.absences.sick"), 2);
  in.threshold = 6;
  // At 6 the total of 5 falls short: the total stays but its split is withheld.
  docs = ComputeStatistics(in);
  EXPECT_EQ(Num(docs[0].weekly, "checkin.absences.total"), 5);
  EXPECT_EQ(At(docs[0].weekly, "checkin.absences.sick"), nullptr);
  // Six at work: the mood is shown at a threshold of 6, not at 7.
  EXPECT_DOUBLE_EQ(Num(docs[0].weekly, "mood.global"), 4);
  in.threshold = 7;
  // At 7 the 6 working members no longer reach the threshold, so mood and pulse disappear; the
  // rate of 11/12 is still published.
  docs = ComputeStatistics(in);
  EXPECT_EQ(At(docs[0].weekly, "mood"), nullptr);
  EXPECT_EQ(At(docs[0].weekly, "pulseScore"), nullptr);
  EXPECT_DOUBLE_EQ(Num(docs[0].weekly, "checkin.rate"), 91.7);
}

TEST(StatisticsEngineTest, WeekIds) {
  EXPECT_EQ(WeeksEndingWith("2026-W01", 2), (std::vector<std::string>{"2025-W52", "2026-W01"}));
  // 2026 has 53 ISO weeks, so the week before 2027-W01 is 2026-W53.
  EXPECT_EQ(WeeksEndingWith("2027-W01", 2), (std::vector<std::string>{"2026-W53", "2027-W01"}));
  // A malformed week id yields no weeks at all.
  EXPECT_TRUE(WeeksEndingWith("abc", 2).empty());
  EXPECT_EQ(WeeklyDocId("global", "2026-W10"), "weekly_global_2026-W10");
}

}  // namespace
}  // namespace tessiv::manager
