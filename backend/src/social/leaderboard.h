// The monthly ranking `leaderboards/monthly_{YYYY-MM}` of an organisation. A member's
// `activityScore` is what they earned that month (ledger credits of type "earn",
// hand corrections excluded): Zidaz passed on as gifts rank nobody. Teams are the
// primary services: `totalScore` sums their members' scores and `teamScore` is the
// mean, so that a large service does not win by size alone. The document is rebuilt
// from the ledger each time, so it follows the ledger whatever order entries arrive in.
#ifndef TESSIV_SOCIAL_LEADERBOARD_H_
#define TESSIV_SOCIAL_LEADERBOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::social {

// "2026-12" for a date.
std::string MonthKey(const jobs::CivilDate& date);

class MonthlyLeaderboard {
 public:
  MonthlyLeaderboard(store::Store& store, jobs::TimeZoneCache& zones)
      : store_(store), zones_(zones) {}

  // Rebuilds the ranking of the organisation's local month holding `at_micros`.
  store::Status Refresh(const std::string& org_id, int64_t at_micros);
  // The current month of every organisation (the periodic job).
  store::Status RefreshAll(int64_t now_micros);
  // New ledger entries: the month each one falls in, once per organisation and month.
  store::Status Handle(const std::vector<store::Change>& changes);

  triggers::TriggerDefinition Definition();

 private:
  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_LEADERBOARD_H_
