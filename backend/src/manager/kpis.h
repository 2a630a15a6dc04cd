// The KPI formulas of the manager space, each written once as a pure function of the
// figures it combines. The weights are the ones the KPI library shows to managers;
// docs/statistics.md gives every formula with a worked example.
#ifndef TESSIV_MANAGER_KPIS_H_
#define TESSIV_MANAGER_KPIS_H_

#include <optional>
#include <string>
#include <vector>

namespace tessiv::manager {

// A check-in mood (1 to 5) on the 0 to 100 scale of the other KPIs.
double MoodNormalized(double mood);

// Participation in percent: members who checked in (absences included) over members.
double ParticipationRate(int respondents, int members);

// The week's activity on 0 to 100: the share of members who took part in something
// besides the check-in (a gift, a flash mood, an event, a game, a duel); half of the
// team taking part scores full marks.
double ActivityScore(int active_members, int members);

// The mood's change from the week before (in points of the 1 to 5 scale) on 0 to 100:
// 50 when unchanged or unknown, 0 at a fall of two points, 100 at a rise of two.
double WeeklyTrendScore(std::optional<double> mood_delta);

// "Mood (40%) + Participation (30%) + Activité (20%) + Tendance (10%)".
double PulseScore(double mood, double participation, double activity, double trend_score);

// The caption under a Pulse score: the label of its band.
std::string PulseLabel(double pulse);

// Ordinary least-squares slope of `values` against 0, 1, 2 …; 0 for fewer than two.
double RegressionSlope(const std::vector<double>& values);

// The mood's direction over the window, signed, in points of the 0 to 100 scale: the
// regression slope of the weekly normalised moods times the window's length − 1, i.e.
// how far the fitted line moves from the first week to the last.
double MoodTrend(const std::vector<double>& weekly_mood_normalized);

// The 4-week trend on 0 to 100 for the composite KPIs: 50 when flat, 0 at −20, 100 at
// +20 points.
double TrendScore(double mood_trend);

// Population standard deviation; 0 for fewer than two values.
double StandardDeviation(const std::vector<double>& values);

// "Constance du mood sur 4 semaines": 100 − 4 × the standard deviation of the weekly
// normalised moods, within 0 to 100.
double Stability(const std::vector<double>& weekly_mood_normalized);

// "Homogénéité du mood entre les différentes équipes": 100 − 4 × the standard deviation
// of the teams' normalised moods, within 0 to 100; none with fewer than two teams.
std::optional<double> Cohesion(const std::vector<double>& team_mood_normalized);

// "Mood (50%) + Stabilité (20%) + Participation (30%)".
double HealthScore(double mood_normalized, double stability, double participation);

// "Mood (50%) + Stabilité (30%) + Tendance (20%)".
double Gpi(double mood_normalized, double stability, double trend_score);

// "Check-ins (35%) + Jeux (25%) + Événements (25%) + Défis (15%)", each a share of the
// members in percent.
double Engagement(double checkins, double games, double events, double challenges);

// Rounded to one decimal, as every figure is stored.
double Round1(double value);

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_KPIS_H_
