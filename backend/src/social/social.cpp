#include "social/social.h"

#include <iostream>

#include "zidaz/leaderboard_function.h"

namespace tessiv::social {

void Social::Install(triggers::TriggerRunner& runner, jobs::Scheduler& scheduler) {
  runner.Register(gifts_.Definition());
  runner.Register(leaderboard_.Definition());
  // Ledger entries keep the ranking current; the hourly pass opens each new month and
  // picks up members who joined or left.
  scheduler.Every("monthly-leaderboard", jobs::kMicrosPerHour, [this](int64_t now) {
    if (auto s = leaderboard_.RefreshAll(now); !s.ok()) {
      std::cerr << "[leaderboard] " << s.ToString() << "\n";
    }
  });
}

void Social::RegisterFunctions(functions::FunctionRegistry& registry) {
  registry.Register(zidaz::RefreshMonthlyLeaderboardFunction(leaderboard_));
}

}  // namespace tessiv::social
