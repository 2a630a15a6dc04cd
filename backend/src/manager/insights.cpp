/*
 * Turns a scope's weekly figures, its optional 4-week KPIs and its teams' moods into French
 * signals for managers. Each rule is a free function that reads only the InsightInput and returns
 * zero or more Insight values built through Make. Most rules compare the last week with the one
 * before it, and several use Streak to count the consecutive published weeks that meet a
 * condition. InsightRules keeps every rule in one static table with its type string.
 * DetectInsights runs the table in order and stable-sorts the results by severity.
 */
#include "manager/insights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessiv::manager {

namespace {

using Weeks = std::vector<WeekFigures>;

// "3,4" — French decimal comma, one decimal.
std::string Dec(double v) {
  char buf[32];
  // The "%.1f" format rounds to one decimal and the next line swaps the point for a comma, so 3.46
  // prints as "3.5" and becomes "3,5".
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}
// llround rounds halves away from zero, so 42.5 gives "43" and -12.5 gives "-13".
std::string Whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }
// The singular is used for any n of 1 or less, so 1 gives "1 semaine" and 3 gives "3 semaines".
std::string WeeksText(int n) { return std::to_string(n) + (n > 1 ? " semaines" : " semaine"); }

// How many weeks in a row, ending with the described one, satisfy `holds`.
int Streak(const Weeks& weeks, const std::function<bool(std::size_t)>& holds) {
  int n = 0;
  // The test `i-- > 0` runs before the decrement, so an empty vector makes no pass and the body
  // sees indexes from size()-1 down to 0.
  for (std::size_t i = weeks.size(); i-- > 0;) {
    // An unpublished week ends the count before `holds` is called, so predicates can assume the
    // week at i is published.
    if (!weeks[i].published || !holds(i)) break;
    ++n;
  }
  return n;
}

// This returns the last week whether or not it is published; callers that need a published week
// check it themselves.
const WeekFigures* Last(const Weeks& w) { return w.empty() ? nullptr : &w.back(); }
const WeekFigures* Before(const Weeks& w, std::size_t back = 1) {
  // With back = 1 this is the week before last. It is null unless there are at least back + 1
  // weeks and that week is published, so a single week gives null.
  return w.size() > back && w[w.size() - 1 - back].published ? &w[w.size() - 1 - back] : nullptr;
}

std::optional<double> MoodDelta(const Weeks& w, std::size_t i) {
  // There is no delta for the first week, for a week without a mood, or when the week before is
  // unpublished or has no mood. Moods of 3.8 then 3.4 give about -0.4.
  if (i == 0 || !w[i].mood || !w[i - 1].published || !w[i - 1].mood) return std::nullopt;
  return *w[i].mood - *w[i - 1].mood;
}

Insight Make(const char* type, const char* severity, std::string title, std::string description,
             double value, double delta, int weeks, const char* period,
             std::vector<std::string> actions) {
  // Aggregate initialisation fills Insight's members in declaration order, so the arguments must
  // follow type, severity, title, description, value, delta, weeks, period and actions.
  return {type,  severity, std::move(title), std::move(description), value,
          delta, weeks,    period,           std::move(actions)};
}

std::vector<Insight> CheckinDecline(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  const auto* prev = Before(in.weeks);
  // The rule needs a last week and a published week before it; DetectInsights has already required
  // the last week to be published.
  if (!now || !prev) return {};
  const double delta = now->rate - prev->rate;
  // The rule fires at a fall of at least 10 points of rate. From 72 to 60 (-12) it raises a
  // warning; from 80 to 55 (-25, at or below -20) it is critical.
  if (delta > -10) return {};
  // Only weeks whose rate fell from a published previous week count, so the first week of history
  // can never count.
  const int weeks = Streak(in.weeks, [&](std::size_t i) {
    return i > 0 && in.weeks[i - 1].published && in.weeks[i].rate < in.weeks[i - 1].rate;
  });
  // std::max keeps weeks_affected at 1 or more when the streak is 0, which happens when the last
  // week is unpublished.
  return {Make("checkin_decline", delta <= -20 ? "critical" : "warning", "Participation en baisse",
               "La participation aux check-ins passe de " + Whole(prev->rate) + " % à " +
                   Whole(now->rate) + " % cette semaine.",
               now->rate, delta, std::max(weeks, 1), "week",
               {"Rappeler l'utilité du check-in en réunion d'équipe",
                "Envoyer un FlashMood pour relancer l'échange"})};
}

std::vector<Insight> CheckinStreak(const InsightInput& in) {
  // This needs three consecutive published weeks at 80 % or more, ending with the last week. Rates
  // of 70, 85, 90 and 82 give a streak of 3 and fire.
  const int weeks = Streak(in.weeks, [&](std::size_t i) { return in.weeks[i].rate >= 80; });
  if (weeks < 3) return {};
  return {Make("checkin_streak", "success", "Participation exemplaire",
               "Au moins 80 % de check-ins depuis " + WeeksText(weeks) + ".", in.weeks.back().rate,
               0, weeks, "week", {"Remercier l'équipe pour sa régularité"})};
}

// One insight is raised for each category whose last average crosses the threshold. `low` selects
// below 2.5, otherwise 4.2 or more.
std::vector<Insight> CategoryLevel(const InsightInput& in, bool low) {
  std::vector<Insight> out;
  const auto* now = Last(in.weeks);
  if (!now || !now->published) return out;
  for (std::size_t k = 0; k < kCategoryKeys.size(); ++k) {
    const auto& avg = now->categories[k];
    // A category with no average this week is skipped.
    if (!avg) continue;
    auto holds = [&](std::size_t i) {
      const auto& a = in.weeks[i].categories[k];
      return a && (low ? *a < 2.5 : *a >= 4.2);
    };
    // This tests the threshold on the last week; the same `holds` then drives the streak, so a
    // reported insight always has at least one week.
    if (!holds(in.weeks.size() - 1)) continue;
    const auto* prev = Before(in.weeks);
    // The delta is 0 when the previous week is unpublished or has no value for this category.
    const double delta = prev && prev->categories[k] ? *avg - *prev->categories[k] : 0;
    const int weeks = Streak(in.weeks, holds);
    const std::string label = kCategoryLabels[k];
    // Severity is critical below 2 and a warning from 2 up to 2.5, so 1.8 is critical and 2.3 is a
    // warning.
    if (low) {
      out.push_back(
          Make("mood_category_low", *avg < 2 ? "critical" : "warning", label + " en difficulté",
               "La dimension « " + label + " » est à " + Dec(*avg) + "/5, sous le seuil de 2,5.",
               *avg, delta, weeks, "week",
               {"Aborder « " + label + " » lors du prochain point d'équipe",
                "Poser une question FlashMood ciblée sur ce sujet"}));
    } else {
      out.push_back(Make("mood_category_high", "success", label + " au beau fixe",
                         "La dimension « " + label + " » atteint " + Dec(*avg) + "/5.", *avg, delta,
                         weeks, "week", {"Identifier ce qui fonctionne pour le partager"}));
    }
  }
  return out;
}

std::vector<Insight> MoodDecline(const InsightInput& in) {
  // The empty check guards size() - 1.
  const auto d = in.weeks.empty() ? std::nullopt : MoodDelta(in.weeks, in.weeks.size() - 1);
  // The rule fires at a fall of 0.3 point or more and is critical at -0.6 or lower. From 3.9 to
  // 3.5 (-0.4) it raises a warning.
  if (!d || *d > -0.3) return {};
  // The streak counts consecutive weeks whose mood fell from the published week before.
  const int weeks = Streak(in.weeks, [&](std::size_t i) {
    auto di = MoodDelta(in.weeks, i);
    return di && *di < 0;
  });
  // Dereferencing back().mood is valid because a delta exists only when the last week has a mood.
  // Dec(-*d) prints the fall as a positive figure, so -0.4 shows as "0,4".
  return {Make("mood_decline", *d <= -0.6 ? "critical" : "warning", "Mood en baisse",
               "Le mood moyen recule de " + Dec(-*d) + " point cette semaine, à " +
                   Dec(*in.weeks.back().mood) + "/5.",
               *in.weeks.back().mood, *d, std::max(weeks, 1), "week",
               {"Organiser un point d'équipe pour comprendre la baisse",
                "Consulter le détail par dimension"})};
}

std::vector<Insight> MoodStableHigh(const InsightInput& in) {
  // This needs three consecutive published weeks with a mood of 4.0 or more, which also guarantees
  // the last week's mood dereferenced below.
  const int weeks =
      Streak(in.weeks, [&](std::size_t i) { return in.weeks[i].mood && *in.weeks[i].mood >= 4.0; });
  if (weeks < 3) return {};
  return {Make("mood_stable_high", "success", "Mood durablement élevé",
               "Le mood reste à 4/5 ou plus depuis " + WeeksText(weeks) + ".",
               *in.weeks.back().mood, 0, weeks, "week", {"Célébrer cette réussite avec l'équipe"})};
}

std::vector<Insight> EventSuccess(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  // An event and a non-zero team size are required, which keeps the next division away from zero.
  if (!now || !now->published || now->events == 0 || now->members == 0) return {};
  // 100.0 forces a floating-point division. 6 participants out of 10 members give 60 and fire; 4
  // out of 10 give 40 and do not.
  const double share = 100.0 * now->event_participants / now->members;
  if (share < 50) return {};
  return {Make("event_success", "success", "Événements très suivis",
               Whole(share) + " % de l'équipe a participé aux événements de la semaine.", share, 0,
               1, "week", {"Reconduire ce format d'événement"})};
}

std::vector<Insight> EventHighRating(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  // A rating of exactly 4.5 counts.
  if (!now || !now->published || !now->event_rating || *now->event_rating < 4.5) return {};
  return {Make("event_high_rating", "success", "Événements plébiscités",
               "Les événements de la semaine sont notés " + Dec(*now->event_rating) + "/5.",
               *now->event_rating, 0, 1, "week", {"Remercier les organisateurs"})};
}

std::vector<Insight> GameEngagementUp(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  const auto* prev = Before(in.weeks);
  // At least 3 players are needed this week.
  if (!now || !now->published || !prev || now->game_participants < 3) return {};
  const int delta = now->game_participants - prev->game_participants;
  // The rise must be positive and reach 20 %. From 10 players, 12 fires (12 >= 12.0) and 11 does
  // not. From 0 players, any count of 3 or more fires.
  if (delta <= 0 || now->game_participants < prev->game_participants * 1.2) return {};
  return {Make("game_engagement_up", "success", "Jeux en plein essor",
               std::to_string(now->game_participants) + " joueurs cette semaine, " +
                   std::to_string(delta) + " de plus que la semaine dernière.",
               now->game_participants, delta, 1, "week", {"Programmer un nouveau jeu en direct"})};
}

std::vector<Insight> ZidazCirculation(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  // Gifts must reach 10 per member; 10LL makes the product a long long. With 12 members, at least
  // 120 are needed.
  if (!now || !now->published || now->members == 0 || now->gifted < 10LL * now->members) {
    return {};
  }
  // The delta is 0 without a published previous week.
  const auto* prev = Before(in.weeks);
  return {Make("voderevus_circulation", "info", "Les Zidaz circulent",
               std::to_string(now->gifted) + " ɱ offerts entre collègues cette semaine.",
               static_cast<double>(now->gifted),
               prev ? static_cast<double>(now->gifted - prev->gifted) : 0, 1, "week",
               {"Valoriser la reconnaissance entre collègues"})};
}

std::vector<Insight> Trend4w(const InsightInput& in, bool negative) {
  // No KPIs means no trend signal.
  if (!in.kpis) return {};
  const double t = in.kpis->trend;
  // The negative rule fires below -10 and the positive rule above 10; exactly -10 or 10 raises
  // nothing.
  if (negative ? t >= -10 : t <= 10) return {};
  if (negative) {
    // The signal is critical at -20 or lower, so -15 is a warning and -22 is critical. Whole(-t)
    // prints the fall as positive, "22".
    return {Make("trend_negative_4w", t <= -20 ? "critical" : "warning",
                 "Tendance négative sur 4 semaines",
                 "Le mood se dégrade de " + Whole(-t) + " points sur les 4 dernières semaines.", t,
                 t, 4, "4weeks",
                 {"Planifier un échange individuel avec les membres de l'équipe",
                  "Identifier les changements récents (charge, organisation)"})};
  }
  return {Make("trend_positive_4w", "success", "Tendance positive sur 4 semaines",
               "Le mood progresse de " + Whole(t) + " points sur les 4 dernières semaines.", t, t,
               4, "4weeks", {"Partager ce progrès avec l'équipe"})};
}

std::vector<Insight> TeamDisparity(const InsightInput& in) {
  if (in.team_moods.size() < 2) return {};
  // The structured binding receives iterators to the smallest and largest moods.
  const auto [lo, hi] = std::minmax_element(in.team_moods.begin(), in.team_moods.end());
  const double gap = *hi - *lo;
  // A gap of 1 point or more fires. Moods of 2.9, 3.5 and 4.1 give 1.2 and the text "2,9 à 4,1".
  if (gap < 1.0) return {};
  return {Make("team_disparity", "warning", "Écarts entre équipes",
               "Le mood varie de " + Dec(*lo) + " à " + Dec(*hi) + "/5 selon les équipes.", gap, 0,
               1, "week", {"Échanger avec les managers des équipes les plus en retrait"})};
}

std::vector<Insight> RecurringIssue(const InsightInput& in) {
  std::vector<Insight> out;
  // The window is the last six weeks, or all of them when there are fewer.
  const std::size_t from = in.weeks.size() > 6 ? in.weeks.size() - 6 : 0;
  const auto* now = Last(in.weeks);
  if (!now || !now->published) return out;
  for (std::size_t k = 0; k < kCategoryKeys.size(); ++k) {
    int low = 0;
    // Each week in the window counts when it has a value below 3; weeks without a value add
    // nothing.
    for (std::size_t i = from; i < in.weeks.size(); ++i) {
      const auto& a = in.weeks[i].categories[k];
      low += a && *a < 3.0;
    }
    // This needs at least 4 low weeks and a current value still below 3. Averages of 2.8, 3.2,
    // 2.5, 2.9, 3.1 and 2.7 give 4 low weeks and fire.
    if (low < 4 || !now->categories[k] || *now->categories[k] >= 3.0) continue;
    const std::string label = kCategoryLabels[k];
    out.push_back(Make(
        "recurring_issue", "warning", "Difficulté récurrente : " + label,
        "« " + label + " » est sous 3/5 " + std::to_string(low) + " semaines sur les 6 dernières.",
        *now->categories[k], 0, low, "historical",
        {"Construire un plan d'action sur ce sujet avec l'équipe"}));
  }
  return out;
}

std::vector<Insight> BurnoutRisk(const InsightInput& in) {
  // Workload felt as too heavy while the will to give one's best falls.
  auto holds = [&](std::size_t i) {
    const auto& c = in.weeks[i].categories;
    // Both categories 0 and 3 must have values, with 0 below 2.5 and 3 below 3.0.
    return c[0] && c[3] && *c[0] < 2.5 && *c[3] < 3.0;
  };
  const int weeks = Streak(in.weeks, holds);
  // Two consecutive published weeks are required.
  if (weeks < 2) return {};
  // The dereference is valid because the streak includes the last week, where `holds` required
  // category 0 to have a value.
  const double charge = *in.weeks.back().categories[0];
  return {Make("burnout_risk", "critical", "Risque d'épuisement",
               "Charge de travail à " + Dec(charge) + "/5 et engagement en retrait depuis " +
                   WeeksText(weeks) + ".",
               charge, 0, weeks, "week",
               {"Revoir la répartition de la charge de travail",
                "Proposer des échanges individuels", "Rappeler les ressources d'accompagnement"})};
}

std::vector<Insight> RecoverySignal(const InsightInput& in) {
  const std::size_t n = in.weeks.size();
  // Three weeks are needed so that both of the last two weeks have a week before them.
  if (n < 3) return {};
  const auto d = MoodDelta(in.weeks, n - 1);
  const auto d1 = MoodDelta(in.weeks, n - 2);
  // The rule fires when the last rise is 0.3 or more right after a fall. Moods of 3.5, 3.1 and 3.6
  // give -0.4 then 0.5 and fire.
  if (!d || *d < 0.3 || !d1 || *d1 >= 0) return {};
  return {Make("recovery_signal", "success", "Signe de reprise",
               "Le mood remonte de " + Dec(*d) + " point après une période de baisse.",
               *in.weeks.back().mood, *d, 1, "week", {"Consolider ce qui a aidé à la reprise"})};
}

std::vector<Insight> StabilityConcern(const InsightInput& in) {
  // Stability below 40 raises the signal; exactly 40 does not.
  if (!in.kpis || in.kpis->stability >= 40) return {};
  return {Make("stability_concern", "warning", "Mood instable",
               "La stabilité du mood est de " + Whole(in.kpis->stability) +
                   "/100 sur 4 semaines : les variations sont importantes.",
               in.kpis->stability, 0, 4, "4weeks",
               {"Identifier les facteurs de variation (échéances, saisonnalité)"})};
}

std::vector<Insight> EngagementDrop(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  const auto* prev = Before(in.weeks);
  // Category 3 needs a value in both weeks for a comparison.
  if (!now || !now->published || !prev || !now->categories[3] || !prev->categories[3]) return {};
  const double delta = *now->categories[3] - *prev->categories[3];
  // A drop of 0.5 point or more fires, so 3.8 to 3.2 (-0.6) does.
  if (delta > -0.5) return {};
  return {Make("engagement_drop", "warning", "Engagement en recul",
               "La dimension « Engagement » perd " + Dec(-delta) + " point cette semaine.",
               *now->categories[3], delta, 1, "week",
               {"Rappeler le sens des projets en cours", "Valoriser les réussites récentes"})};
}

std::vector<Insight> HighAbsenceRate(const InsightInput& in) {
  const auto* now = Last(in.weeks);
  // Zero respondents would make the share a division by zero.
  if (!now || !now->published || now->respondents == 0) return {};
  // 3 absences out of 10 respondents give 30 % and fire; the 25 % threshold is inclusive.
  const double share = 100.0 * now->absences / now->respondents;
  if (share < 25) return {};
  return {Make("high_absence_rate", "warning", "Absences nombreuses",
               Whole(share) + " % des répondants sont absents cette semaine.", share, 0, 1, "week",
               {"Vérifier la charge de ceux qui restent en poste"})};
}

std::vector<Insight> SickLeaveTrend(const InsightInput& in) {
  // There is no share for an unpublished week, an unknown sick count or zero respondents. 2 sick
  // out of 15 gives about 13.3 %.
  auto share = [&](std::size_t i) -> std::optional<double> {
    const auto& w = in.weeks[i];
    if (!w.published || !w.sick || w.respondents == 0) return std::nullopt;
    return 100.0 * *w.sick / w.respondents;
  };
  // The streak counts consecutive weeks at 10 % or more, and at least 2 are required.
  const int weeks = Streak(in.weeks, [&](std::size_t i) {
    auto s = share(i);
    return s && *s >= 10;
  });
  if (weeks < 2) return {};
  // The dereference is valid because a streak of 2 includes the last week, whose share exists.
  const double now = *share(in.weeks.size() - 1);
  return {Make("sick_leave_trend", "warning", "Arrêts maladie répétés",
               "Au moins 10 % des répondants en arrêt depuis " + WeeksText(weeks) + ".", now, 0,
               weeks, "week",
               {"Faire le point avec les ressources humaines sur les conditions de travail"})};
}

// Every other severity, including "success", ranks last.
int Rank(const std::string& severity) {
  if (severity == "critical") return 0;
  if (severity == "warning") return 1;
  if (severity == "info") return 2;
  return 3;
}

}  // namespace

const std::vector<NamedInsightRule>& InsightRules() {
  // The static local is built once on first use. The table's order is the order in which rules run
  // and, within one severity, the order of the output.
  static const std::vector<NamedInsightRule> rules = {
      {"checkin_decline", CheckinDecline},
      {"checkin_streak", CheckinStreak},
      {"mood_category_low", [](const InsightInput& in) { return CategoryLevel(in, true); }},
      {"mood_category_high", [](const InsightInput& in) { return CategoryLevel(in, false); }},
      {"mood_decline", MoodDecline},
      {"mood_stable_high", MoodStableHigh},
      {"event_success", EventSuccess},
      {"event_high_rating", EventHighRating},
      {"game_engagement_up", GameEngagementUp},
      {"voderevus_circulation", ZidazCirculation},
      {"trend_negative_4w", [](const InsightInput& in) { return Trend4w(in, true); }},
      {"trend_positive_4w", [](const InsightInput& in) { return Trend4w(in, false); }},
      {"team_disparity", TeamDisparity},
      {"recurring_issue", RecurringIssue},
      {"burnout_risk", BurnoutRisk},
      {"recovery_signal", RecoverySignal},
      {"stability_concern", StabilityConcern},
      {"engagement_drop", EngagementDrop},
      {"high_absence_rate", HighAbsenceRate},
      {"sick_leave_trend", SickLeaveTrend},
  };
  return rules;
}

std::vector<Insight> DetectInsights(const InsightInput& input) {
  std::vector<Insight> out;
  // This guard lets rules that check only that a last week exists treat it as published.
  if (input.weeks.empty() || !input.weeks.back().published) return out;
  for (const auto& named : InsightRules()) {
    for (auto& insight : named.rule(input)) out.push_back(std::move(insight));
  }
  // stable_sort keeps table order among insights of equal rank.
  std::stable_sort(out.begin(), out.end(), [](const Insight& a, const Insight& b) {
    return Rank(a.severity) < Rank(b.severity);
  });
  return out;
}

}  // namespace tessiv::manager
