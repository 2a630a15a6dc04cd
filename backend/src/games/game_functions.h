// The callables of live games: create (blind test or quiz), register and unregister,
// open the lobby, join and leave it (the entry fee goes through the Zidaz engine, keyed
// so that a retried call moves nothing twice) and start.
#ifndef TESSIV_GAMES_GAME_FUNCTIONS_H_
#define TESSIV_GAMES_GAME_FUNCTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "functions/callable.h"
#include "games/engine.h"
#include "jobs/clock.h"
#include "store/store.h"

namespace tessiv::games {

// "2026-12-17T11:30:00.000Z" or with an offset ("+01:00"): microseconds since the epoch.
std::optional<int64_t> ParseIsoTime(const std::string& text);

// Joins `uid` to the game as the callable does (fee included), for seeding. `refusal`
// gets the French reason when the join is refused.
store::Status JoinGame(store::Store& store, const std::string& org_id, const std::string& game_id,
                       const std::string& uid, int64_t now, std::string* refusal);

// `engine` learns about each game a call changes. All must outlive the registry.
std::vector<functions::FunctionDefinition> GameFunctions(store::Store& store, GameEngine& engine,
                                                         jobs::Clock clock);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_GAME_FUNCTIONS_H_
