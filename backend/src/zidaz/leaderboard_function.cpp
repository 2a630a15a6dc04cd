/*
 * Builds the "refreshMonthlyLeaderboard" callable around a MonthlyLeaderboard captured by
 * reference, so the board must outlive the returned definition. Each call rebuilds only the
 * caller's own organisation's current month.
 */
#include "zidaz/leaderboard_function.h"

#include <iostream>

namespace tessiv::zidaz {

functions::FunctionDefinition RefreshMonthlyLeaderboardFunction(MonthlyLeaderboard& board) {
  functions::FunctionDefinition definition;
  definition.name = "refreshMonthlyLeaderboard";
  definition.calls_per_minute = 3;
  definition.run = [&board](const functions::CallContext& ctx, const boost::json::value& data) {
    functions::Args args(data);
    const std::string org = args.String("orgId", 200);
    if (!args.ok()) return args.Failure();
    // An empty id, or any organisation other than the caller's own, is refused before anything is
    // read or rebuilt.
    if (org.empty() || org != ctx.OrgId()) {
      return functions::CallOutcome::Fail("permission-denied",
                                          "Tu ne fais pas partie de cette organisation.");
    }
    // The context's milliseconds become the microseconds Refresh expects. The store error is
    // logged here and replaced by a generic message for the caller.
    if (auto s = board.Refresh(org, ctx.now_ms * 1000); !s.ok()) {
      std::cerr << "[leaderboard] refresh of " << org << ": " << s.ToString() << "\n";
      return functions::CallOutcome::Fail("internal", "Le classement n'a pas pu être recalculé.");
    }
    return functions::CallOutcome::Ok(boost::json::object{{"ok", true}});
  };
  return definition;
}

}  // namespace tessiv::zidaz
