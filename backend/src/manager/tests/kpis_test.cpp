#include "manager/kpis.h"

#include <gtest/gtest.h>

namespace tessiv::manager {
namespace {

// The worked example of docs/statistics.md, computed by hand.
TEST(KpiFormulaTest, WorkedExample) {
  // Mood 3.8 → (3.8 − 1) / 4 × 100 = 70.
  EXPECT_DOUBLE_EQ(MoodNormalized(3.8), 70.0);
  // 8 of 10 members checked in; 3 of 10 took part in something else.
  EXPECT_DOUBLE_EQ(ParticipationRate(8, 10), 80.0);
  EXPECT_DOUBLE_EQ(ActivityScore(3, 10), 60.0);
  // The mood rose by 0.2 point: 50 + 25 × 0.2 = 55.
  EXPECT_DOUBLE_EQ(WeeklyTrendScore(0.2), 55.0);
  EXPECT_DOUBLE_EQ(WeeklyTrendScore(std::nullopt), 50.0);
  // 0.4 × 70 + 0.3 × 80 + 0.2 × 60 + 0.1 × 55 = 28 + 24 + 12 + 5.5 = 69.5.
  EXPECT_NEAR(PulseScore(3.8, 80, 60, 55), 69.5, 1e-9);
  EXPECT_EQ(PulseLabel(69.5), "Bon");

  // Four weeks of normalised moods 60, 65, 70, 65.
  const std::vector<double> weeks = {60, 65, 70, 65};
  // Slope: x̄ = 1.5, ȳ = 65; Σ(x−x̄)(y−ȳ) = 7.5 + 0 + 2.5 + 0 = 10; Σ(x−x̄)² = 5 → 2/week,
  // over three steps: +6.
  EXPECT_NEAR(RegressionSlope(weeks), 2.0, 1e-9);
  EXPECT_NEAR(MoodTrend(weeks), 6.0, 1e-9);
  EXPECT_NEAR(TrendScore(6.0), 65.0, 1e-9);
  // σ = √((25 + 0 + 25 + 0) / 4) = √12.5 ≈ 3.5355 → 100 − 14.142 = 85.858.
  EXPECT_NEAR(Stability(weeks), 85.858, 1e-3);
  // Santé: 0.5 × 65 + 0.2 × 85.858 + 0.3 × 75 = 32.5 + 17.172 + 22.5 = 72.172.
  EXPECT_NEAR(HealthScore(65, Stability(weeks), 75), 72.172, 1e-3);
  // GPI: 0.5 × 65 + 0.3 × 85.858 + 0.2 × 65 = 32.5 + 25.757 + 13 = 71.257.
  EXPECT_NEAR(Gpi(65, Stability(weeks), 65), 71.257, 1e-3);
  // Engagement: 0.35 × 75 + 0.25 × 20 + 0.25 × 40 + 0.15 × 10 = 26.25 + 5 + 10 + 1.5.
  EXPECT_NEAR(Engagement(75, 20, 40, 10), 42.75, 1e-9);
  // Cohésion: teams at 50 and 70 → σ = 10 → 60; one team gives none.
  EXPECT_NEAR(*Cohesion({50, 70}), 60.0, 1e-9);
  EXPECT_FALSE(Cohesion({50}).has_value());
}

TEST(KpiFormulaTest, BoundsAndEdges) {
  struct Case {
    const char* what;
    double got, want;
  } cases[] = {
      {"mood 1 is 0", MoodNormalized(1), 0},
      {"mood 5 is 100", MoodNormalized(5), 100},
      {"no members: no rate", ParticipationRate(3, 0), 0},
      {"activity saturates at half the team", ActivityScore(9, 10), 100},
      {"a fall of two points or more", WeeklyTrendScore(-3), 0},
      {"stability never below 0", Stability({0, 100, 0, 100}), 0},
      {"one week is stable", Stability({40}), 100},
      {"one week has no trend", MoodTrend({40}), 0},
      {"trend score saturates", TrendScore(-40), 0},
      {"rounding to one decimal", Round1(49.65), 49.7},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.what;
  EXPECT_EQ(PulseLabel(80), "Excellent");
  EXPECT_EQ(PulseLabel(59.9), "Modéré");
  EXPECT_EQ(PulseLabel(39.9), "Critique");
}

}  // namespace
}  // namespace tessiv::manager
