// Shared facts about live games (blind tests and live quizzes): where their records
// live, the timing every client assumes, and the prize split.
#ifndef TESSIV_GAMES_LIVE_GAME_H_
#define TESSIV_GAMES_LIVE_GAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/clock.h"
#include "store/store.h"

namespace tessiv::games {

// The timing contract of docs/games.md. The play screen runs these durations on its own
// clock, so they change only together with it.
inline constexpr int64_t kLobbyLeadMicros = 5 * jobs::kMicrosPerMinute;
inline constexpr int64_t kCancelGraceMicros = 5 * jobs::kMicrosPerMinute;
inline constexpr int64_t kCountdownMicros = 3 * jobs::kMicrosPerSecond;
inline constexpr int64_t kRevealMicros = 3 * jobs::kMicrosPerSecond;
// Answers may arrive this long after `questionEndsAt`: the client starts each question
// a little after the server (its 600 ms "GO!" pause and timer steps).
inline constexpr int64_t kAnswerGraceMicros = 1'500'000;
inline constexpr int64_t kDefaultQuestionSec = 10;
inline constexpr int64_t kDefaultIntroSec = 5;
inline constexpr int64_t kDefaultEntryFee = 20;
inline constexpr int64_t kDefaultMinPlayers = 6;
inline constexpr int64_t kMaxPlayers = 200;
inline constexpr int64_t kMaxTiebreakerRounds = 3;
inline constexpr int kSpareQuestions = kMaxTiebreakerRounds;

// Points: a right answer, the first right answer's bonus (the "éclair"), a wrong one.
inline constexpr int64_t kRightPoints = 100;
inline constexpr int64_t kEclairBonus = 100;
inline constexpr int64_t kWrongPoints = -50;

std::string GamesPath(const std::string& org_id);
std::string GamePath(const std::string& org_id, const std::string& game_id);
// The right answers and the sudden-death spares, out of the clients' reach.
std::string GameKeysPath(const std::string& org_id, const std::string& game_id);
// Per player and game: how many times the entry fee was taken and given back, so that a
// player who leaves the lobby and comes back pays again under a new key.
std::string SeatPath(const std::string& org_id, const std::string& game_id, const std::string& uid);
std::string LeaderboardPath(const std::string& org_id, const std::string& suffix);

// Statuses the engine moves on its own.
const std::vector<std::string>& EngineStatuses();
bool IsLiveStatus(const std::string& status);

struct Prizes {
  int64_t pot = 0, first = 0, second = 0, third = 0;
};
// 70 % of the pot goes to the podium, split 50/30/20 with the rounding rest to the third.
Prizes CalculatePrizes(int64_t player_count, int64_t entry_fee = kDefaultEntryFee);

// A new game's record, waiting for its questions ("generating").
struct NewGame {
  bool quiz = false;
  std::string theme_label, theme_id;  // The quiz shows the label; a blind test keeps the id.
  int64_t question_count = 5;
  int64_t scheduled_at = 0;
  bool auto_start = true;
  int64_t min_players = 8;
  std::string created_by;
};
store::Map NewGameFields(const NewGame& game, int64_t now);

// Readings of a game record, with the client's fallbacks.
bool IsQuiz(const store::Map& game);
int64_t EntryFeeOf(const store::Map& game);
int64_t MinPlayersOf(const store::Map& game);
int64_t QuestionCountOf(const store::Map& game);
int64_t QuestionMicrosOf(const store::Map& game);
int64_t IntroMicrosOf(const store::Map& game);
// "Blind Test Pop Hits" or the quiz's title: wall posts and notifications name it.
std::string GameName(const store::Map& game);
// Ledger sources: "blindtest_entry" or "quiz_entry", and so on.
std::string LedgerSource(const store::Map& game, const std::string& what);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_LIVE_GAME_H_
