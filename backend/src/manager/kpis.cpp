/*
 * Pure scoring helpers map counts and moods onto a 0 to 100 scale through Clamp100 and combine
 * them into the weighted composite scores; none keeps state.
 */
#include "manager/kpis.h"

#include <algorithm>
#include <cmath>

namespace tessiv::manager {

namespace {

double Clamp100(double v) { return std::clamp(v, 0.0, 100.0); }

}  // namespace

// A mood of 1 maps to 0, 3 to 50 and 5 to 100, and values outside 1 to 5 are clamped.
double MoodNormalized(double mood) { return Clamp100((mood - 1.0) / 4.0 * 100.0); }

double ParticipationRate(int respondents, int members) {
  return members > 0 ? Clamp100(100.0 * respondents / members) : 0.0;
}

double ActivityScore(int active_members, int members) {
  // The factor 200 gives 5 active out of 20 a score of 50 and 10 out of 20 a score of 100;
  // anything above is clamped.
  return members > 0 ? Clamp100(200.0 * active_members / members) : 0.0;
}

double WeeklyTrendScore(std::optional<double> mood_delta) {
  // A delta of -0.4 gives 40.
  return mood_delta ? Clamp100(50.0 + 25.0 * *mood_delta) : 50.0;
}

double PulseScore(double mood, double participation, double activity, double trend_score) {
  return Clamp100(0.4 * MoodNormalized(mood) + 0.3 * participation + 0.2 * activity +
                  0.1 * trend_score);
}

std::string PulseLabel(double pulse) {
  if (pulse >= 80) return "Excellent";
  if (pulse >= 60) return "Bon";
  if (pulse >= 40) return "Modéré";
  return "Critique";
}

double RegressionSlope(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n < 2) return 0.0;
  // The x values are 0 to n-1, so their mean is (n-1)/2, which is 1.5 for n = 4.
  double mean_x = (n - 1) / 2.0, mean_y = 0;
  for (double v : values) mean_y += v;
  mean_y /= n;
  double num = 0, den = 0;
  for (std::size_t i = 0; i < n; ++i) {
    num += (i - mean_x) * (values[i] - mean_y);
    den += (i - mean_x) * (i - mean_x);
  }
  // den is positive because n is at least 2.
  return num / den;
}

double MoodTrend(const std::vector<double>& weekly) {
  // Values 40, 45, 50 and 55 have a slope of 5, times 3, giving 15.
  return weekly.size() < 2 ? 0.0 : RegressionSlope(weekly) * (weekly.size() - 1);
}

double TrendScore(double mood_trend) { return Clamp100(50.0 + 2.5 * mood_trend); }

double StandardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  double mean = 0;
  for (double v : values) mean += v;
  mean /= values.size();
  double sq = 0;
  for (double v : values) sq += (v - mean) * (v - mean);
  // This divides by n, not n - 1: values 40 and 60 give a mean of 50 and a deviation of 10.
  return std::sqrt(sq / values.size());
}

double Stability(const std::vector<double>& weekly) {
  // A deviation of 10 gives 60.
  return Clamp100(100.0 - 4.0 * StandardDeviation(weekly));
}

std::optional<double> Cohesion(const std::vector<double>& teams) {
  if (teams.size() < 2) return std::nullopt;
  return Clamp100(100.0 - 4.0 * StandardDeviation(teams));
}

double HealthScore(double mood_normalized, double stability, double participation) {
  return Clamp100(0.5 * mood_normalized + 0.2 * stability + 0.3 * participation);
}

double Gpi(double mood_normalized, double stability, double trend_score) {
  return Clamp100(0.5 * mood_normalized + 0.3 * stability + 0.2 * trend_score);
}

double Engagement(double checkins, double games, double events, double challenges) {
  return Clamp100(0.35 * checkins + 0.25 * games + 0.25 * events + 0.15 * challenges);
}

double Round1(double value) { return std::round(value * 10.0) / 10.0; }

}  // namespace tessiv::manager
