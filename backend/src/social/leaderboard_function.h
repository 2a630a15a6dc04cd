// The callable "refreshMonthlyLeaderboard" {orgId}: rebuilds the caller's own
// organisation's ranking for the current month. Kept to a few calls a minute per
// caller, since each call reads every member's month of ledger.
#ifndef TESSIV_SOCIAL_LEADERBOARD_FUNCTION_H_
#define TESSIV_SOCIAL_LEADERBOARD_FUNCTION_H_

#include "functions/callable.h"
#include "social/leaderboard.h"

namespace tessiv::social {

functions::FunctionDefinition RefreshMonthlyLeaderboardFunction(MonthlyLeaderboard& board);

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_LEADERBOARD_FUNCTION_H_
