// The manager space's analysis callables:
// - "generateAiAnalysis" {scopeId, forceRefresh}: the written analysis of the caller's
//   scope for the previous week, cached per organisation, scope and week;
// - "generateReport" {orgId}: administrators, at most once a week, the CODIR report of
//   the last four complete weeks;
// - "verifyReportPassword" {orgId, reportId, password}: public; the shared report
//   without its password digest when the password matches, else null.
#ifndef TESSIV_ANALYSIS_ANALYSIS_FUNCTIONS_H_
#define TESSIV_ANALYSIS_ANALYSIS_FUNCTIONS_H_

#include "analysis/analysis_writer.h"
#include "analysis/share_guard.h"
#include "functions/callable.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::analysis {

inline constexpr const char* kReportLimitMessage =
    "Un rapport existe déjà pour cette période. Disponible la semaine prochaine.";

// `model`, when given, writes first; when it fails the rules answer with `fallback`
// true. Both writers must outlive the definition.
functions::FunctionDefinition GenerateAiAnalysisFunction(store::Store& store,
                                                         jobs::TimeZoneCache& zones,
                                                         AnalysisWriter& rules,
                                                         AnalysisWriter* model);
functions::FunctionDefinition GenerateReportFunction(store::Store& store,
                                                     jobs::TimeZoneCache& zones);
functions::FunctionDefinition VerifyReportPasswordFunction(store::Store& store, ShareGuard& guard);

// Lower-case hexadecimal SHA-256 of the UTF-8 text, as the client stores it.
std::string Sha256Hex(std::string_view text);

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_ANALYSIS_FUNCTIONS_H_
