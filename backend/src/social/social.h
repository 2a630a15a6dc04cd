// The social server logic in one piece for the executable: registers the gift and
// ranking triggers, the periodic ranking refresh and the ranking callable.
#ifndef TESSIV_SOCIAL_SOCIAL_H_
#define TESSIV_SOCIAL_SOCIAL_H_

#include "functions/callable.h"
#include "jobs/scheduler.h"
#include "jobs/time_zone.h"
#include "social/gifts.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "zidaz/leaderboard.h"

namespace tessiv::social {

class Social {
 public:
  // `store` and `zones` must outlive this object, which must outlive the runner and
  // scheduler it is installed in (stop them first).
  Social(store::Store& store, jobs::TimeZoneCache& zones)
      : gifts_(store, zones), leaderboard_(store, zones) {}

  // Call before starting the runner and the scheduler.
  void Install(triggers::TriggerRunner& runner, jobs::Scheduler& scheduler);
  // Adds "refreshMonthlyLeaderboard".
  void RegisterFunctions(functions::FunctionRegistry& registry);

 private:
  GiftProcessor gifts_;
  zidaz::MonthlyLeaderboard leaderboard_;
};

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_SOCIAL_H_
