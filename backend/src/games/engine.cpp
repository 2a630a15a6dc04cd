/*
 * Runs live games from their stored status. A map from "org/game" keys to due times records when
 * each game next needs attention; RunDue fills it by a periodic scan of active organisations and
 * by Watch. It then advances each game whose time has come. Advance dispatches generation,
 * announcement, or a Step that re-checks the due time inside a transaction and applies one stage.
 * Loop runs RunDue on its own thread and sleeps until the earliest due time, at most a second, or
 * until Watch or Stop wakes it.
 */
#include "games/engine.h"

#include <algorithm>
#include <iostream>

#include "common/fields.h"
#include "common/records.h"
#include "games/autopilot.h"
#include "games/live_game.h"
#include "games/steps.h"

namespace tessiv::games {

using common::BoolField;
using common::IntField;
using common::MustPath;
using common::StringField;
using common::TimeField;
using store::Status;

namespace {

// Games the engine has not been told about are found by this periodic scan.
constexpr int64_t kRescanMicros = 30 * jobs::kMicrosPerSecond;
// A lobby past its start waits on players joining: look again every second.
constexpr int64_t kPollMicros = jobs::kMicrosPerSecond;

// RunDue splits keys at the first slash, so a key maps back to its ids only when org_id has no
// slash.
std::string KeyOf(const std::string& org_id, const std::string& game_id) {
  return org_id + "/" + game_id;
}

// A missing timestamp reads as 0, which makes it due at once.
int64_t At(const store::Map& game, const std::string& key) {
  return TimeField(game, key).value_or(0);
}

// The next reminder of the start still to send, or the start itself.
int64_t NextReminder(const store::Map& game, int64_t now) {
  const int64_t start = At(game, "scheduledAt");
  const auto sent = common::StringList(game, "remindersSent");
  // Starts from the start time, so with every reminder sent the start is the next due time.
  int64_t next = start;
  for (const auto& [kind, lead] : {std::pair{"blindtest_one_hour_before", jobs::kMicrosPerHour},
                                   {"blindtest_fifteen_min_before", 15 * jobs::kMicrosPerMinute},
                                   {"blindtest_lobby_reminder", 2 * jobs::kMicrosPerMinute},
                                   {"blindtest_one_min_before", jobs::kMicrosPerMinute}}) {
    // Reminders already sent are skipped.
    if (std::count(sent.begin(), sent.end(), kind)) continue;
    // A reminder whose moment has passed is due now. For example, with the start at 12:30 and
    // nothing sent, a game checked at 11:00 is due at 11:30; checked at 12:20, it is due at 12:20.
    next = std::min(next, std::max(start - lead, now));
  }
  return next;
}

}  // namespace

// Every now the engine reads comes from clock; the store, content and zones are held by reference
// and must outlive the engine.
GameEngine::GameEngine(store::Store& store, GameContent& content, jobs::TimeZoneCache& zones,
                       jobs::Clock clock)
    : store_(store), content_(content), zones_(zones), clock_(std::move(clock)) {}

// Stops and joins the thread before the members it uses are destroyed.
GameEngine::~GameEngine() { Stop(); }

// Returns when the game next needs a step; nullopt for any status not listed here, which drops the
// game from the due map.
std::optional<int64_t> GameEngine::DueOf(const store::Map& game, int64_t now) {
  const std::string status = StringField(game, "status");
  const int64_t start = At(game, "scheduledAt");
  if (status == "generating") return now;
  if (status == "scheduled") {
    // An unannounced game is due at once so that Advance announces it.
    if (!BoolField(game, "announced", false)) return now;
    // Without auto start the game never opens its lobby; it waits until the cancel grace past the
    // start.
    const int64_t open = BoolField(game, "autoStartEnabled", true) ? start - kLobbyLeadMicros
                                                                   : start + kCancelGraceMicros;
    return std::min(open, NextReminder(game, now));
  }
  if (status == "lobby") {
    // Past the start it waits on players joining, looked at on every pass.
    return now < start ? std::min(start, NextReminder(game, now)) : now;
  }
  if (status == "countdown") return At(game, "countdownEndsAt");
  if (status == "playing" || status == "tiebreaker_playing") {
    // Answers get a grace period after the question closes before the reveal.
    return At(game, "questionEndsAt") + kAnswerGraceMicros;
  }
  if (status == "revealing" || status == "tiebreaker_revealing") return At(game, "revealEndsAt");
  if (status == "tiebreaker_intro") return At(game, "tiebreakerIntroEndsAt");
  return std::nullopt;
}

void GameEngine::Watch(const std::string& org_id, const std::string& game_id) {
  {
    std::lock_guard lock(mutex_);
    // A due time of 0 is always due, and it also ends Loop's wait early.
    due_[KeyOf(org_id, game_id)] = 0;
  }
  wake_.notify_all();
}

// For each active organisation, finds its games in the engine's statuses and runs the autopilot,
// then merges their due times into the map.
void GameEngine::Rescan(int64_t now) {
  std::map<std::string, int64_t> found;
  Status s = common::ForEachActiveOrganisation(store_, "games", [&](const std::string& org) {
    store::Query q;
    q.collection = MustPath(GamesPath(org));
    store::Array statuses(EngineStatuses().begin(), EngineStatuses().end());
    q.filters.push_back(common::MakeFilter("status", store::FilterOp::kIn, std::move(statuses)));
    std::vector<store::Document> games;
    if (auto st = store_.RunQuery(q, &games); !st.ok()) return st;
    for (const auto& g : games) {
      if (auto due = DueOf(g.fields, now)) found[KeyOf(org, g.path.id())] = *due;
    }
    std::string created;
    if (auto st = RunAutopilot(store_, zones_, org, now, &created); !st.ok()) return st;
    // A game the autopilot just created is due at once.
    if (!created.empty()) found[KeyOf(org, created)] = now;
    return Status::Ok();
  });
  // A failed scan is only logged; whatever was found before the failure is still merged.
  if (!s.ok()) std::cerr << "[games] scan: " << s.ToString() << "\n";
  std::lock_guard lock(mutex_);
  // Keep games watched since the scan began; the scan's view of the others wins.
  for (auto& [key, due] : found) due_[key] = std::min(due, due_.count(key) ? due_[key] : due);
}

int64_t GameEngine::RunDue() {
  const int64_t now = clock_();
  bool scan = false;
  {
    std::lock_guard lock(mutex_);
    if (now >= next_scan_) {
      next_scan_ = now + kRescanMicros;
      scan = true;
    }
  }
  // Runs outside the lock because Rescan does store I/O and takes mutex_ itself.
  if (scan) Rescan(now);
  std::vector<std::string> due;
  {
    std::lock_guard lock(mutex_);
    // Due keys are copied under the lock and advanced without it, so Watch is not blocked by store
    // calls.
    for (const auto& [key, at] : due_) {
      if (at <= now) due.push_back(key);
    }
  }
  for (const auto& key : due) {
    const auto slash = key.find('/');
    std::optional<int64_t> next;
    if (auto s = Advance(key.substr(0, slash), key.substr(slash + 1), now, &next); !s.ok()) {
      std::cerr << "[games] " << key << ": " << s.ToString() << "\n";
      // A failed advance keeps the game and retries it after a second.
      next = now + kPollMicros;  // Try again shortly.
    }
    std::lock_guard lock(mutex_);
    if (next) {
      due_[key] = *next;
    } else {
      due_.erase(key);
    }
  }
  std::lock_guard lock(mutex_);
  int64_t next = next_scan_;
  for (const auto& [key, at] : due_) next = std::min(next, at);
  // The earliest due time or the next scan, whichever comes first; Loop sleeps toward it.
  return next;
}

// Acts on the game once, then re-reads it to report its next due time.
Status GameEngine::Advance(const std::string& org_id, const std::string& game_id, int64_t now,
                           std::optional<int64_t>* next_due) {
  const auto path = MustPath(GamePath(org_id, game_id));
  std::optional<store::Document> doc;
  if (auto s = store_.Get(path, &doc); !s.ok()) return s;
  if (!doc) {
    *next_due = std::nullopt;
    return Status::Ok();
  }
  const std::string status = StringField(doc->fields, "status");
  Status s;
  if (status == "generating") {
    s = Generate(org_id, game_id);
  } else if (status == "scheduled" && !BoolField(doc->fields, "announced", false)) {
    s = Announce(org_id, game_id);
  } else if (auto due = DueOf(doc->fields, now); due && *due <= now) {
    s = Step(org_id, game_id, now);
  }
  if (!s.ok()) return s;
  // Re-read because the step may have changed the status or the times.
  if (auto st = store_.Get(path, &doc); !st.ok()) return st;
  *next_due = doc ? DueOf(doc->fields, now) : std::nullopt;
  // A step that is due again at once (generation, announcement) waits for the next pass.
  if (*next_due && **next_due <= now && StringField(doc->fields, "status") == status) {
    *next_due = now + kPollMicros;
  }
  return Status::Ok();
}

Status GameEngine::Step(const std::string& org_id, const std::string& game_id, int64_t now) {
  // All reads happen on tx, so that the transaction works on one consistent view of the game.
  return store_.RunTransaction([&](store::Transaction& tx) -> Status {
    const auto path = MustPath(GamePath(org_id, game_id));
    std::optional<store::Document> doc;
    if (auto s = tx.Get(path, &doc); !s.ok()) return s;
    if (!doc) return Status::Ok();
    // Due again inside the transaction: another engine (or a retry) may have stepped it.
    const auto due = DueOf(doc->fields, now);
    if (!due || *due > now) return Status::Ok();
    // Stages write into game.changes, which are merged into the game in one write at the end.
    GameInTx game{org_id, game_id, doc->fields, {}};
    const std::string status = StringField(doc->fields, "status");
    const int64_t start = At(doc->fields, "scheduledAt");
    Status s;
    if (status == "scheduled") {
      const bool auto_start = BoolField(doc->fields, "autoStartEnabled", true);
      // Opens the lobby from kLobbyLeadMicros before the start.
      if (auto_start && now >= start - kLobbyLeadMicros) {
        s = StageOpenLobby(tx, game, now);
      } else if (!auto_start && now >= start + kCancelGraceMicros) {
        s = StageCancel(tx, game, now);
      } else {
        // Otherwise the due time came from NextReminder.
        s = StageReminders(tx, game, now);
      }
    } else if (status == "lobby") {
      if (now < start) {
        s = StageReminders(tx, game, now);
      } else if (IntField(doc->fields, "playerCount").value_or(0) >= MinPlayersOf(doc->fields)) {
        s = StageCountdown(tx, game, now);
      } else if (now >= start + kCancelGraceMicros) {
        s = StageCancel(tx, game, now);
      }
    } else if (status == "countdown") {
      // The countdown always opens question 0.
      s = StageOpenQuestion(tx, game, 0, now);
    } else if (status == "playing" || status == "tiebreaker_playing") {
      s = StageReveal(tx, game, now);
    } else if (status == "revealing") {
      const int64_t next = IntField(doc->fields, "currentQuestionIndex").value_or(0) + 1;
      // For example, after question 4 of 5, next is 5, which is not below 5, so the game
      // concludes.
      s = next < QuestionCountOf(doc->fields) ? StageOpenQuestion(tx, game, next, now)
                                              : StageConclude(tx, game, now, zones_);
    } else if (status == "tiebreaker_intro") {
      s = StageOpenTiebreaker(tx, game, now);
    } else if (status == "tiebreaker_revealing") {
      // The tiebreaker has one reveal, after which the game concludes.
      s = StageConclude(tx, game, now, zones_);
    }
    if (!s.ok()) return s;
    // No write happens when no stage changed anything, so updatedAt only moves on a real change.
    if (!game.changes.empty()) {
      game.changes["updatedAt"] = store::Timestamp{now};
      tx.Stage(store::Write::Set(path, std::move(game.changes), /*merge=*/true));
    }
    return Status::Ok();
  });
}

// Sends every active user a notification about the scheduled game, then sets announced. If the
// second write fails, announced stays false and the next pass sends the same notification ids
// again.
Status GameEngine::Announce(const std::string& org_id, const std::string& game_id) {
  std::optional<store::Document> game;
  if (auto s = store_.Get(MustPath(GamePath(org_id, game_id)), &game); !s.ok()) return s;
  if (!game) return Status::Ok();
  store::Query q;
  q.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store_.RunQuery(q, &users); !s.ok()) return s;
  const std::string name = GameName(game->fields);
  std::vector<common::Notification> notes;
  for (const auto& u : users) {
    // Users without isActive count as active; ids that are not plain are skipped.
    if (!BoolField(u.fields, "isActive", true) || !common::IsPlainId(u.path.id())) continue;
    notes.push_back(
        {org_id, u.path.id(), "scheduled_" + game_id, "blindtest_scheduled",
         IsQuiz(game->fields) ? "Nouveau quiz programmé" : "Nouveau blind test programmé",
         name + " : inscrivez-vous pour jouer avec vos collègues !",
         store::Map{{"gameId", game_id}}, std::nullopt});
  }
  if (auto s = common::WriteNotifications(store_, notes); !s.ok()) return s;
  store::WriteBatch batch;
  store::Write mark =
      store::Write::Set(MustPath(GamePath(org_id, game_id)), {{"announced", true}}, /*merge=*/true);
  // The merge must not recreate a game deleted in the meantime.
  mark.precondition = store::Precondition::Exists();
  batch.writes.push_back(std::move(mark));
  return store_.Commit(std::move(batch));
}

void GameEngine::Start() {
  std::lock_guard lock(mutex_);
  // Calling Start while the thread runs does nothing.
  if (thread_.joinable()) return;
  // Reset so that the engine can start again after a Stop.
  stopping_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void GameEngine::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined outside the lock, because Loop takes mutex_ on each pass.
  if (thread_.joinable()) thread_.join();
}

void GameEngine::Loop() {
  for (;;) {
    const int64_t next = RunDue();
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    // Steps fall due on whole timestamps; never sleep past a second so that a changed
    // clock or a missed wake-up costs at most that.
    const int64_t wait = std::clamp<int64_t>(next - clock_(), 0, jobs::kMicrosPerSecond);
    bool watched = false;
    // The wait is in process time, which a test server may run faster than real time.
    wake_.wait_for(lock, std::chrono::microseconds(clock::RealMicrosFor(wait)), [&] {
      if (stopping_) return true;
      // Only a key set to 0 by Watch ends the wait early; Stop ends it through stopping_.
      for (const auto& [key, at] : due_) watched |= at == 0;
      return watched;
    });
    // A Stop during the wait ends the loop without another pass.
    if (stopping_) return;
  }
}

}  // namespace tessiv::games
