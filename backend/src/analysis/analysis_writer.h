// Writers of the manager's written analysis of one scope's week. The analysis rests on
// the scope's published statistics only (scope_figures.h). The rule-based writer is
// always available; a language-model writer can be placed in front of it, and when that
// one fails the rules answer instead.
#ifndef TESSIV_ANALYSIS_ANALYSIS_WRITER_H_
#define TESSIV_ANALYSIS_ANALYSIS_WRITER_H_

#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "analysis/scope_figures.h"
#include "store/status.h"

namespace tessiv::analysis {

inline constexpr int kPayloadVersion = 1;
inline constexpr const char* kRulesModel = "rules-v1";

class AnalysisWriter {
 public:
  virtual ~AnalysisWriter() = default;
  // Fills `analysis` with every field the manager's page reads (summary,
  // overallConfidence, weekId, keySignals, dimensionAnalysis, recommendations,
  // watchouts, limitations, model, payloadVersion). A failure leaves it unspecified.
  virtual store::Status Write(const ScopeFigures& figures, boost::json::object* analysis) = 0;
};

// Deterministic French texts built from the figures, each citing what it rests on.
std::unique_ptr<AnalysisWriter> NewRuleBasedWriter();

// "3,4": one decimal with a decimal comma, as French readers expect.
std::string FrenchDecimal(double value);
// "+0,3" or "-1,2".
std::string SignedFrenchDecimal(double value);

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_ANALYSIS_WRITER_H_
