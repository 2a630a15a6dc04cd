// The statistics job: reads an organisation's members, services, check-ins and
// activity, computes every scope's documents (engine.h) and writes them to
// orgs/{org}/managerStats. It runs once per local day of each organisation, just after
// midnight in its time zone: on Monday the week that just ended is ready, and the
// pulse and analytics documents follow membership and setting changes every day.
#ifndef TESSIV_MANAGER_STATS_JOB_H_
#define TESSIV_MANAGER_STATS_JOB_H_

#include <cstdint>
#include <string>

#include "jobs/time_zone.h"
#include "manager/engine.h"
#include "store/store.h"

namespace tessiv::manager {

// What one computation read and wrote, for the admin tool and the benchmark.
struct StatsRun {
  std::string week_id;
  int scopes = 0;
  int checkins = 0;
  int members = 0;
};

// Reads what the weeks of `inputs->weeks` need. `zone` dates gifts and answers.
store::Status LoadOrgInputs(store::Store& store, const std::string& org_id,
                            const jobs::TimeZone& zone, OrgInputs* inputs);

// Computes and writes the documents describing `week_id` (and the pulse and analytics
// documents as of that week).
store::Status ComputeWeek(store::Store& store, jobs::TimeZoneCache& zones,
                          const std::string& org_id, const std::string& week_id,
                          StatsRun* run = nullptr);

// The week before the one holding `now_micros` in the organisation's time zone.
std::string PreviousWeekAt(const jobs::TimeZone& zone, int64_t now_micros);

class StatsJob {
 public:
  StatsJob(store::Store& store, jobs::TimeZoneCache& zones) : store_(store), zones_(zones) {}

  // Computes the organisations whose local day changed since their last run. Safe to
  // call every minute and to run again after a crash.
  store::Status Tick(int64_t now_micros);
  // Computes one organisation's previous week at `now_micros`, unless its local day
  // was already done.
  store::Status RunForOrg(const std::string& org_id, int64_t now_micros);

 private:
  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_STATS_JOB_H_
