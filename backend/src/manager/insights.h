// The signals of a scope's week ("insights"): each rule reads the scope's published
// weekly figures (oldest first, the week being described last), its 4-week KPIs and its
// teams' moods, and returns its signal or nothing. The texts are French, for managers.
#ifndef TESSIV_MANAGER_INSIGHTS_H_
#define TESSIV_MANAGER_INSIGHTS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "manager/figures.h"

namespace tessiv::manager {

struct Insight {
  std::string type;
  std::string severity;  // "critical", "warning", "info" or "success".
  std::string title, description;
  double value = 0, delta = 0;
  int weeks_affected = 1;
  std::string period = "week";  // "week", "4weeks" or "historical".
  std::vector<std::string> suggested_actions;
};

struct InsightInput {
  std::vector<WeekFigures> weeks;  // Oldest first; the described week last.
  std::optional<Kpis> kpis = std::nullopt;
  std::vector<double> team_moods = {};  // The published moods (1 to 5) of the scope's teams.
};

using InsightRule = std::function<std::vector<Insight>(const InsightInput&)>;

struct NamedInsightRule {
  const char* type;
  InsightRule rule;
};

// Every rule, by the type of signal it raises.
const std::vector<NamedInsightRule>& InsightRules();

// All signals of the described week, the most severe first. None for a week whose
// figures are withheld.
std::vector<Insight> DetectInsights(const InsightInput& input);

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_INSIGHTS_H_
