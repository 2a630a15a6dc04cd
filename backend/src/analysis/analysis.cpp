/*
 * Registers the three analysis callables with a function registry, handing each the store, zone
 * cache, writers or share guard it uses.
 */
#include "analysis/analysis.h"

#include "analysis/analysis_functions.h"

namespace tessiv::analysis {

void Analysis::RegisterFunctions(functions::FunctionRegistry& registry) {
  registry.Register(GenerateAiAnalysisFunction(store_, zones_, *rules_, model_.get()));
  registry.Register(GenerateReportFunction(store_, zones_));
  registry.Register(VerifyReportPasswordFunction(store_, guard_));
}

}  // namespace tessiv::analysis
