// The published figures of one scope for one week, and the 4-week KPIs: what the
// documents are written from and what the insight rules read. A figure the anonymity
// rules withhold is simply absent here, so nothing downstream can use it.
#ifndef TESSIV_MANAGER_FIGURES_H_
#define TESSIV_MANAGER_FIGURES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tessiv::manager {

// The five check-in dimensions, in their fixed order.
inline constexpr std::array<const char*, 5> kCategoryKeys = {
    "charge", "collaboration", "management", "engagement", "clarteAutonomie"};
inline constexpr std::array<const char*, 5> kCategoryLabels = {
    "Charge de travail", "Collaboration", "Management", "Engagement", "Clarte & Autonomie"};

struct WeekFigures {
  std::string week_id;
  int members = 0;
  bool published = false;  // False: the week's document is anonymised, nothing below is set.
  int respondents = 0;
  double rate = 0;  // Participation in percent.
  std::optional<double> mood;
  std::array<std::optional<double>, 5> categories;
  int absences = 0;
  std::optional<int> on_leave, sick;  // Only when the split may be shown.
  std::optional<double> pulse;
  int events = 0, event_participants = 0, event_reactions = 0;
  std::optional<double> event_rating;
  int games = 0, game_participants = 0;
  int challenges = 0, challenge_players = 0;
  int64_t gifted = 0;  // Zidaz given by the scope's members.
  int active = 0;      // Members who took part in something besides the check-in.
};

struct Kpis {
  double health_score = 0, mood_normalized = 0, stability = 0, participation = 0, gpi = 0,
         engagement = 0, trend = 0;
  std::optional<double> cohesion;
};

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_FIGURES_H_
