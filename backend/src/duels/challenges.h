// Duels ("Défi 1v1"). The creator pays the entry fee and the server draws the questions
// at once; each player then plays alone. The server keeps the right answers out of the
// duel document (players read it), judges each player's answers against its own copy,
// and settles the duel when the second player has played, or when the window closes.
// Every Zidaz movement is keyed by the duel, so a retried call or a job run again after
// a crash pays nothing twice.
#ifndef TESSIV_DUELS_CHALLENGES_H_
#define TESSIV_DUELS_CHALLENGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/callable.h"
#include "games/content.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::duels {

inline constexpr int64_t kEntryFee = 5;
inline constexpr int64_t kWinnerReward = 10;
inline constexpr int64_t kMaxPerDay = 5;
inline constexpr int64_t kQuestionMs = 10'000;
inline constexpr int64_t kPointsPerCorrect = 100;
inline constexpr int64_t kExpiryHours = 48;

// orgs/{org}/challenges/{id}: what both players read.
std::string ChallengePath(const std::string& org_id, const std::string& challenge_id);
// orgs/{org}/challengeKeys/{id}: the right answers and the answers already revealed,
// read by the server only.
std::string AnswerKeyPath(const std::string& org_id, const std::string& challenge_id);

// The theme id of a full theme label as the creation form sends it; empty if unknown.
std::string DuelThemeId(bool quiz, const std::string& label);

struct PlayerStats {
  int64_t score = 0, correct = 0, total_ms = 0;
};

// One answer as a player sends it.
struct Answer {
  int64_t question = 0, choice = -1, time_ms = 0;
};

// Judges `answers` against `correct`: a time outside 0..kQuestionMs is brought inside,
// a question left unanswered counts as a timeout.
PlayerStats Judge(const std::vector<int64_t>& correct, const std::vector<Answer>& answers);

// "creator_wins", "opponent_wins" or "draw": the higher score wins, then the shorter
// total time.
std::string OutcomeOf(const PlayerStats& creator, const PlayerStats& opponent);

class Challenges {
 public:
  // All must outlive this object.
  Challenges(store::Store& store, jobs::TimeZoneCache& zones, games::GameContent& content,
             jobs::Clock clock);

  // createChallenge, answerChallengeQuestion, submitChallengeAnswers, cancelChallenge.
  std::vector<functions::FunctionDefinition> Functions();

  // Reminds players who have not played and settles the duels whose window has closed,
  // in every organisation.
  store::Status Sweep(int64_t now);

 private:
  store::Status SweepOrganisation(const std::string& org_id, int64_t now);
  store::Status Expire(const std::string& org_id, const std::string& id, int64_t now);

  store::Store& store_;
  jobs::TimeZoneCache& zones_;
  games::GameContent& content_;
  jobs::Clock clock_;
};

}  // namespace tessiv::duels

#endif  // TESSIV_DUELS_CHALLENGES_H_
