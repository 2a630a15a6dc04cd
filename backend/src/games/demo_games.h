// Live games for the demo organisation: a weekly quiz on autopilot and a quiz played two
// days ago, run by the real engine so that its scores, payouts, ledger entries, wall
// post and leaderboards all add up.
#ifndef TESSIV_GAMES_DEMO_GAMES_H_
#define TESSIV_GAMES_DEMO_GAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

// `members`: the players, first the ones demo users sign in as. Running it again adds
// nothing.
store::Status SeedGamesDemo(store::Store& store, jobs::TimeZoneCache& zones,
                            const std::string& org_id, const std::vector<std::string>& members,
                            int64_t now_micros);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_DEMO_GAMES_H_
