// The manager space's server side in one piece for the executable: the daily
// statistics job and the flash-mood reminder callable.
#ifndef TESSIV_MANAGER_MANAGER_H_
#define TESSIV_MANAGER_MANAGER_H_

#include "functions/callable.h"
#include "jobs/scheduler.h"
#include "jobs/time_zone.h"
#include "manager/stats_job.h"
#include "store/store.h"

namespace tessiv::manager {

class Manager {
 public:
  // `store` and `zones` must outlive this object, which must outlive the scheduler.
  Manager(store::Store& store, jobs::TimeZoneCache& zones) : store_(store), stats_(store, zones) {}

  // Call before starting the scheduler.
  void Install(jobs::Scheduler& scheduler);
  void RegisterFunctions(functions::FunctionRegistry& registry);

 private:
  store::Store& store_;
  StatsJob stats_;
};

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_MANAGER_H_
