// The executive ("CODIR") report of an organisation over four complete weeks, built
// from the weekly statistics documents the statistics job published. Only published
// figures enter it: a service withheld for anonymity in the last week is left out, and
// a week withheld for the whole organisation adds no point to the series.
#ifndef TESSIV_ANALYSIS_REPORT_BUILDER_H_
#define TESSIV_ANALYSIS_REPORT_BUILDER_H_

#include <map>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::analysis {

inline constexpr int kReportWeeks = 4;

struct ReportService {
  std::string id, name, parent_id;
};

struct ReportInputs {
  std::vector<std::string> weeks;  // Week ids, oldest first.
  std::vector<ReportService> services;
  // By scope key ("global" or a service id): the weekly document of each week, in the
  // order of `weeks`; null where none was written.
  std::map<std::string, std::vector<const store::Map*>> weekly;
};

// Every field of the report but `generatedAt` and the share fields.
store::Map BuildReport(const ReportInputs& inputs);

// The Monday of an ISO week id ("2026-W02"); false for a malformed id.
bool MondayOfWeek(const std::string& week_id, jobs::CivilDate* monday);

// "dd/mm/yyyy", or "dd/mm" read in `current_year`; false when it is neither.
bool ParseReportDate(const std::string& text, int current_year, jobs::CivilDate* out);

// Whether a new report may be generated on `today` after one whose `periodEnd` is
// `period_end`: only once that day lies before the most recent past Sunday (the Sunday
// of the week before when today is a Sunday). An unreadable end never blocks.
bool MayGenerateAfter(const std::string& period_end, jobs::CivilDate today);

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_REPORT_BUILDER_H_
