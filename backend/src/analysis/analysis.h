// The manager space's analyses in one piece for the executable: the written analysis
// of a scope, the CODIR reports and the public check of a shared report's password.
#ifndef TESSIV_ANALYSIS_ANALYSIS_H_
#define TESSIV_ANALYSIS_ANALYSIS_H_

#include <memory>

#include "analysis/analysis_writer.h"
#include "analysis/share_guard.h"
#include "functions/callable.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::analysis {

class Analysis {
 public:
  // `model` is an optional writer tried before the rules (a language-model service).
  Analysis(store::Store& store, jobs::TimeZoneCache& zones,
           std::unique_ptr<AnalysisWriter> model = nullptr)
      : store_(store), zones_(zones), rules_(NewRuleBasedWriter()), model_(std::move(model)) {}

  void RegisterFunctions(functions::FunctionRegistry& registry);

 private:
  store::Store& store_;
  jobs::TimeZoneCache& zones_;
  std::unique_ptr<AnalysisWriter> rules_, model_;
  ShareGuard guard_;
};

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_ANALYSIS_H_
