// The callable "refreshMonthlyLeaderboard" {orgId}: rebuilds the caller's own
// organisation's ranking for the current month. Kept to a few calls a minute per
// caller, since each call reads every member's month of ledger.
#ifndef TESSIV_ZIDAZ_LEADERBOARD_FUNCTION_H_
#define TESSIV_ZIDAZ_LEADERBOARD_FUNCTION_H_

#include "functions/callable.h"
#include "zidaz/leaderboard.h"

namespace tessiv::zidaz {

functions::FunctionDefinition RefreshMonthlyLeaderboardFunction(MonthlyLeaderboard& board);

}  // namespace tessiv::zidaz

#endif  // TESSIV_ZIDAZ_LEADERBOARD_FUNCTION_H_
