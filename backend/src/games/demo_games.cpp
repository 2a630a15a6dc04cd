/*
 * Seeds the demo organisation's live games. It first turns on the add-on with a weekly autopilot
 * quiz and runs the autopilot once. It then creates a quiz two days in the past and drives the
 * real GameEngine through it on a private atomic clock. Between steps it writes the players'
 * answers straight into the responses collection. Last, it marks the resulting prizes and win
 * notifications as already seen.
 */
#include "games/demo_games.h"

#include <algorithm>
#include <atomic>

#include "common/fields.h"
#include "common/records.h"
#include "games/autopilot.h"
#include "games/engine.h"
#include "games/game_functions.h"
#include "games/games.h"
#include "games/live_game.h"
#include "zidaz/zidaz.h"

namespace tessiv::games {

using common::IntField;
using common::MustPath;
using common::StringField;
using common::TimeField;
using store::Status;

namespace {

constexpr const char* kFinishedGame = "demo_quiz_played";

// Writes one document in its own batch; with merge only the given fields are replaced.
Status Put(store::Store& store, const std::string& path, store::Map fields, bool merge = false) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(MustPath(path), std::move(fields), merge));
  return store.Commit(std::move(batch));
}

}  // namespace

Status SeedGamesDemo(store::Store& store, jobs::TimeZoneCache& zones, const std::string& org_id,
                     const std::vector<std::string>& members, int64_t now) {
  if (auto s = Put(store, AddonPath(org_id),
                   {{"enabled", true},
                    {"autopilot", store::Map{{"enabled", true},
                                             {"weekday", 4},
                                             {"time", "12:30"},
                                             {"gameType", "livequiz"},
                                             {"theme", "Culture générale"},
                                             {"questionCount", 10},
                                             {"minPlayers", 4}}}},
                   /*merge=*/true);
      !s.ok()) {
    return s;
  }
  std::string created;
  if (auto s = RunAutopilot(store, zones, org_id, now, &created); !s.ok()) return s;

  const std::string path = GamePath(org_id, kFinishedGame);
  std::optional<store::Document> existing;
  // Returns early when the read fails, and also when the played game already exists (s is then
  // ok), so a second run leaves that history as it is.
  if (auto s = store.Get(MustPath(path), &existing); !s.ok() || existing) return s;

  // Two days ago at 12:30 UTC, on the engine's own clock.
  std::atomic<int64_t> clock{(now / jobs::kMicrosPerDay - 2) * jobs::kMicrosPerDay +
                             (12 * 60 + 20) * jobs::kMicrosPerMinute};
  // The engine gets the real content library but the local clock, so each Advance below sees
  // exactly the time this function sets.
  LibraryContent content;
  GameEngine engine(store, content, zones, [&clock] { return clock.load(); });
  // The clock starts ten minutes before the start.
  const int64_t start = clock + 10 * jobs::kMicrosPerMinute;
  store::Map fields = NewGameFields({true, "Culture générale", "mixed", 5, start, true, 4,
                                     members.empty() ? "" : members.front()},
                                    clock);
  // Marked announced so that Advance steps the game instead of notifying every user. With all four
  // reminders listed as sent, NextReminder falls back to the start, and no reminder goes out for
  // this past game.
  fields["announced"] = true;
  fields["remindersSent"] =
      store::Array{"blindtest_one_hour_before", "blindtest_fifteen_min_before",
                   "blindtest_lobby_reminder", "blindtest_one_min_before"};
  if (auto s = Put(store, path, std::move(fields)); !s.ok()) return s;

  std::optional<int64_t> next;
  auto advance = [&] { return engine.Advance(org_id, kFinishedGame, clock, &next); };
  if (auto s = advance(); !s.ok()) return s;  // Generation.
  // Jumps to the moment the engine opens the lobby, so that joins are accepted.
  clock = start - kLobbyLeadMicros;
  if (auto s = advance(); !s.ok()) return s;  // The lobby opens.
  std::vector<std::string> players;
  // At most seven members join; a member whose join is refused with a reason is left out of the
  // answer loop.
  for (std::size_t i = 0; i < members.size() && players.size() < 7; ++i) {
    std::string refusal;
    if (auto s = JoinGame(store, org_id, kFinishedGame, members[i], clock, &refusal); !s.ok()) {
      return s;
    }
    if (refusal.empty()) players.push_back(members[i]);
  }
  clock = start;
  std::optional<store::Document> game;
  // Each pass advances one step and jumps the clock to the next due time; sixty passes bound the
  // loop if the game never ends.
  for (int step = 0; step < 60; ++step) {
    if (auto s = advance(); !s.ok()) return s;
    // A missing game also stops here, returning ok.
    if (auto s = store.Get(MustPath(path), &game); !s.ok() || !game) return s;
    const std::string status = StringField(game->fields, "status");
    if (status == "finished" || status == "cancelled") break;
    if (status == "playing" || status == "tiebreaker_playing") {
      const bool tiebreaker = status == "tiebreaker_playing";
      const int64_t q =
          IntField(game->fields, tiebreaker ? "tiebreakerQuestionIndex" : "currentQuestionIndex")
              .value_or(0);
      std::optional<store::Document> keys;
      if (auto s = store.Get(MustPath(GameKeysPath(org_id, kFinishedGame)), &keys); !s.ok()) {
        return s;
      }
      // The correct index is read from the game's keys document, which holds the questions the
      // engine generated.
      const auto& material = keys->fields.at("questions").as_array()[static_cast<std::size_t>(q)];
      const int64_t right = IntField(material.as_map(), "correct").value_or(0);
      const int64_t opened = TimeField(game->fields, "questionStartedAt").value_or(clock);
      const auto contenders = common::StringList(game->fields, "tiebreakerPlayerIds");
      for (std::size_t i = 0; i < players.size(); ++i) {
        const std::string& uid = players[i];
        if (tiebreaker &&
            std::find(contenders.begin(), contenders.end(), uid) == contenders.end()) {
          continue;
        }
        // Most get most answers right; who is quickest changes from question to question.
        const bool correct = (i + static_cast<std::size_t>(q)) % 4 != 3;
        // The wrong choice is the next index, wrapping within four options.
        const int64_t choice = correct ? right : (right + 1) % 4;
        // One response per player and question; a rerun of this step overwrites the same document.
        const std::string id = std::to_string(q) + "_" + uid;
        // Answers land between 1.5 s and 5.5 s after the question opens. For example, player 1 on
        // question 2 gets (7 + 6) % 11 = 2, so 1.5 s + 0.8 s = 2.3 s.
        const int64_t at =
            opened + 1'500'000 + static_cast<int64_t>((i * 7 + q * 3) % 11) * 400'000;
        if (auto s = Put(store, path + "/responses/" + id,
                         {{"id", id},
                          {"questionIndex", q},
                          {"uid", uid},
                          {"answer", ""},
                          {"answerIndex", choice},
                          {"submittedAt", store::Timestamp{at}},
                          {"clientSubmittedAt", at / 1000},
                          {"isCorrect", nullptr},
                          {"pointsAwarded", nullptr},
                          {"wasBlocked", false},
                          {"processed", false}});
            !s.ok()) {
          return s;
        }
      }
    }
    // No next due time means the engine has nothing left to do for this game.
    if (!next) break;
    // The clock only moves forward, even if a due time lies in the past.
    clock = std::max(clock.load(), *next);
  }
  // Seeded history: its prizes are not news any more.
  for (const auto& uid : players) {
    // Clears the pending celebration so the seeded win does not pop up for demo users.
    if (auto s = Put(store, zidaz::WalletPath(org_id, uid), {{"pendingCelebration", nullptr}},
                     /*merge=*/true);
        !s.ok()) {
      return s;
    }
    const std::string note =
        common::NotificationsPath(org_id, uid) + "/game_won_" + std::string(kFinishedGame);
    std::optional<store::Document> won;
    if (auto s = store.Get(MustPath(note), &won); !s.ok()) return s;
    if (won) {
      // Marks the win notification read only when it exists, since a merge would otherwise create
      // it.
      if (auto s = Put(store, note, {{"isRead", true}}, /*merge=*/true); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

}  // namespace tessiv::games
