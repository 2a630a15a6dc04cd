// What a finished game leaves behind besides its own record: the winner's wall post and
// the games leaderboards of the month and of all time.
#ifndef TESSIV_GAMES_RESULTS_H_
#define TESSIV_GAMES_RESULTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

struct FinalPlace {
  std::string uid, display_name, photo_url, service_id;
  int64_t score = 0;
  int64_t rank = 0;  // From 1.
  int64_t payout = 0;
};

// The "blindtest_win" or "quiz_win" post, keyed by the game.
store::Status StageWinPost(store::Transaction& tx, const std::string& org_id,
                           const std::string& game_id, const std::string& type,
                           const std::string& game_name, const FinalPlace& winner, int64_t now);

// Counts the game in `leaderboards/blindtest_{YYYY-MM}` (the organisation's month) and
// `leaderboards/blindtest`: a win for rank 1, a game played for everybody, and each
// team's points. `places` are in rank order.
store::Status StageLeaderboards(store::Transaction& tx, const std::string& org_id,
                                const std::vector<FinalPlace>& places, int64_t now,
                                jobs::TimeZoneCache& zones);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_RESULTS_H_
