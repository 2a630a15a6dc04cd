// The monthly ranking `leaderboards/monthly_{YYYY-MM}` of an organisation. A member's
// `activityScore` is what they earned that month (ledger credits of type "earn",
// hand corrections excluded): Zidaz passed on as gifts rank nobody. Teams are the
// primary services: `totalScore` sums their members' scores and `teamScore` is the
// mean, so that a large service does not win by size alone.
//
// Each ledger entry updates only its member's row (their month of ledger read again,
// so a re-delivered entry counts once) and the ranks it moves, in one transaction.
// The full rebuild from every member's ledger is the repair path: hourly, on
// "refreshMonthlyLeaderboard", and whenever a month has no document yet. Both paths
// produce the same document for the same data.
#ifndef TESSIV_ZIDAZ_LEADERBOARD_H_
#define TESSIV_ZIDAZ_LEADERBOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::zidaz {

// "2026-12" for a date.
std::string MonthKey(const jobs::CivilDate& date);

class MonthlyLeaderboard {
 public:
  MonthlyLeaderboard(store::Store& store, jobs::TimeZoneCache& zones)
      : store_(store), zones_(zones) {}

  // Rebuilds the ranking of the organisation's local month holding `at_micros`.
  store::Status Refresh(const std::string& org_id, int64_t at_micros);
  // The current month of every organisation (the periodic job), and the close of the
  // month before it once it is over.
  store::Status RefreshAll(int64_t now_micros);
  // When the local month before the one holding `now_micros` has a ranking, announces
  // its end on the wall once: a "season_end" post with its best member and best team.
  store::Status CloseLastMonth(const std::string& org_id, int64_t now_micros);
  // Brings `uid`'s row of the local month holding `at_micros` up to date with their
  // ledger and profile and re-ranks; a member gone or inactive leaves the ranking.
  store::Status UpdateMember(const std::string& org_id, const std::string& uid, int64_t at_micros);
  // Takes a departed member out of every monthly ranking of the organisation.
  store::Status RemoveMember(const std::string& org_id, const std::string& uid);
  // New ledger entries: each member's month once per batch.
  store::Status Handle(const std::vector<store::Change>& changes);

  triggers::TriggerDefinition Definition();

 private:
  store::Status ZoneOf(const std::string& org_id, std::shared_ptr<const jobs::TimeZone>* zone);

  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::zidaz

#endif  // TESSIV_ZIDAZ_LEADERBOARD_H_
