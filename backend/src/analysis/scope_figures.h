// What the analysis of one scope may rest on: the figures that the statistics job
// published for it (orgs/{org}/managerStats), never a check-in. A scope whose week is
// anonymised yields no figure here, so nothing built on it can cite one.
#ifndef TESSIV_ANALYSIS_SCOPE_FIGURES_H_
#define TESSIV_ANALYSIS_SCOPE_FIGURES_H_

#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::analysis {

struct DimensionFigure {
  std::string key, label;
  double average = 0;
  double trend = 0;
};

struct SignalFigure {
  std::string type, severity, title, description;
  int weeks_affected = 1;
  std::vector<std::string> suggested_actions;
};

struct ScopeFigures {
  std::string scope_name;  // "Global" for the whole organisation.
  std::string week_id;
  int threshold = 5;
  int members = 0;
  bool anonymized = false;  // The week had respondents but may not be shown.
  bool has_data = false;    // Figures were published for the week.
  int respondents = 0;
  std::optional<double> pulse, pulse_delta, mood, mood_trend, rate, rate_trend;
  std::vector<DimensionFigure> dimensions;  // In the fixed order of the five dimensions.
  std::optional<double> health, stability, engagement, trend;
  int absences = 0;
  int history_weeks = 0;  // Published weeks in the scope's history, the described one included.
  std::vector<SignalFigure> signals;
};

// Builds the figures from the scope's documents; any of them may be missing.
ScopeFigures FiguresFromDocuments(const std::string& scope_name, const std::string& week_id,
                                  const store::Map* weekly, const store::Map* pulse,
                                  const store::Map* analytics);

// Reads `weekly_{scope}_{week}`, `pulse_{scope}` and `analytics_{scope}` of `org_id`.
store::Status LoadScopeFigures(store::Store& store, const std::string& org_id,
                               const std::string& scope_key, const std::string& scope_name,
                               const std::string& week_id, ScopeFigures* out);

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_SCOPE_FIGURES_H_
