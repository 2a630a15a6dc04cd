// An organisation's recurring live game. Its schedule is the `autopilot` map of
// `orgs/{org}/addons/blindtest`: {enabled, weekday (1 = Monday … 7 = Sunday), time
// "HH:MM" in the organisation's zone, gameType ("livequiz" or "blindtest"), theme (the
// quiz's label or the blind test's theme id), questionCount, minPlayers}. The next
// occurrence within a week is kept created, with `source` "autopilot" and the id
// "autopilot_{date}", so running it again creates nothing twice.
#ifndef TESSIV_GAMES_AUTOPILOT_H_
#define TESSIV_GAMES_AUTOPILOT_H_

#include <cstdint>
#include <string>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

std::string AddonPath(const std::string& org_id);

// Creates the next occurrence if it is due within seven days and does not exist yet;
// `created` names the new game, or stays empty.
store::Status RunAutopilot(store::Store& store, jobs::TimeZoneCache& zones,
                           const std::string& org_id, int64_t now, std::string* created);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_AUTOPILOT_H_
