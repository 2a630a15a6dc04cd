// The steps of a live game, each staged into the caller's transaction. The engine
// decides which step is due; these write what the step changes.
#ifndef TESSIV_GAMES_STEPS_H_
#define TESSIV_GAMES_STEPS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

// The game being stepped, as read inside the transaction.
struct GameInTx {
  std::string org_id, game_id;
  store::Map fields;
  store::Map changes;  // Fields to merge into the game record.
};

store::Status ReadPlayers(store::Transaction& tx, const GameInTx& game,
                          std::vector<store::Document>* out);
store::Status ReadRegistrations(store::Transaction& tx, const GameInTx& game,
                                std::vector<store::Document>* out);

// Notifications of the game for `uids` (type "blindtest_…"), one per user and `key`.
store::Status StageGameNotifications(store::Transaction& tx, const GameInTx& game,
                                     const std::vector<std::string>& uids, const std::string& type,
                                     const std::string& key, const std::string& title,
                                     const std::string& body);

// Sends the reminder of the scheduled start that is due, if any.
store::Status StageReminders(store::Transaction& tx, GameInTx& game, int64_t now);
store::Status StageOpenLobby(store::Transaction& tx, GameInTx& game, int64_t now);
store::Status StageCountdown(store::Transaction& tx, GameInTx& game, int64_t now);
// Cancels for lack of players and gives every fee back.
store::Status StageCancel(store::Transaction& tx, GameInTx& game, int64_t now);
store::Status StageOpenQuestion(store::Transaction& tx, GameInTx& game, int64_t index, int64_t now);
// Judges the open question's responses, scores them and shows the answer.
store::Status StageReveal(store::Transaction& tx, GameInTx& game, int64_t now);
// After the last reveal: a sudden death when the top is tied, else the results.
store::Status StageConclude(store::Transaction& tx, GameInTx& game, int64_t now,
                            jobs::TimeZoneCache& zones);
store::Status StageOpenTiebreaker(store::Transaction& tx, GameInTx& game, int64_t now);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_STEPS_H_
