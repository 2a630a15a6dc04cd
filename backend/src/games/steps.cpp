/*
 * Step writers for the live-game engine: each Stage function reads what it needs through the
 * transaction, stages its side writes (responses, players, seats, question documents,
 * notifications, ledger moves) and puts the game record's new fields in `game.changes`. The steps
 * follow the status flow: open the lobby, start the countdown, open a question, reveal and score
 * it, then conclude, which either starts a tiebreaker round or finishes the game with prizes and
 * leaderboards, or cancel with refunds. The right answers come from the keys document on each
 * read; a quiz publishes its questions in the record's `quizQuestions` list, while a blind test
 * writes one document per question.
 */
#include "games/steps.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "games/content.h"
#include "games/live_game.h"
#include "games/results.h"
#include "zidaz/zidaz.h"

namespace tessiv::games {

using common::BoolField;
using common::IntField;
using common::MapField;
using common::MustPath;
using common::StringField;
using common::StringList;
using common::TimeField;
using store::Status;
using store::Timestamp;

namespace {

Status QueryAll(store::Transaction& tx, const std::string& collection,
                std::vector<store::Document>* out) {
  store::Query q;
  // No filters: the whole subcollection is read.
  q.collection = MustPath(collection);
  return tx.RunQuery(q, out);
}

Status ReadKeys(store::Transaction& tx, const GameInTx& game, std::vector<QuestionMaterial>* out) {
  std::optional<store::Document> keys;
  if (auto s = tx.Get(MustPath(GameKeysPath(game.org_id, game.game_id)), &keys); !s.ok()) return s;
  // Cleared before the checks, so on failure the caller holds no stale questions.
  out->clear();
  if (!keys) return Status::FailedPrecondition("the game's questions are missing");
  auto it = keys->fields.find("questions");
  if (it == keys->fields.end() || it->second.type() != store::Value::Type::kArray) {
    return Status::FailedPrecondition("the game's questions are missing");
  }
  for (const auto& q : it->second.as_array()) {
    // List items that are not maps are left out.
    if (q.type() == store::Value::Type::kMap) out->push_back(QuestionMaterial::FromMap(q.as_map()));
  }
  return Status::Ok();
}

std::string QuestionDocPath(const GameInTx& game, int64_t index) {
  // For example index 3 gives ".../questions/3" under the game's path.
  return GamePath(game.org_id, game.game_id) + "/questions/" + std::to_string(index);
}

// The public face of a question: what players may see before it is revealed.
store::Map QuizEntry(const QuestionMaterial& q, int64_t index) {
  // Neither the right index nor the explanation is included; StageReveal adds them to the entry
  // later.
  store::Array choices(q.options.begin(), q.options.end());
  return {
      {"index", index}, {"prompt", q.prompt}, {"choices", std::move(choices)}, {"revealed", false}};
}

// Publishes question `index` of a quiz in `quizQuestions`, if it is not there yet.
void PublishQuizQuestion(GameInTx& game, const std::vector<QuestionMaterial>& keys, int64_t index) {
  // An index outside the keys changes nothing.
  if (index < 0 || index >= static_cast<int64_t>(keys.size())) return;
  store::Array list;
  // A change already made in this step wins over the stored list, so several publishes in one step
  // build on each other.
  if (auto it = game.changes.find("quizQuestions"); it != game.changes.end()) {
    list = it->second.as_array();
  } else if (auto f = game.fields.find("quizQuestions");
             f != game.fields.end() && f->second.type() == store::Value::Type::kArray) {
    list = f->second.as_array();
  }
  // Every missing entry up to `index` is added, so publishing 2 into an empty list adds 0, 1 and
  // 2.
  while (static_cast<int64_t>(list.size()) <= index) {
    const auto i = static_cast<int64_t>(list.size());
    list.push_back(QuizEntry(keys[static_cast<std::size_t>(i)], i));
  }
  // Written even when nothing was added, which is how StageReveal finds the list in `changes`.
  game.changes["quizQuestions"] = std::move(list);
}

// `doc` points into the players vector it was built from, so that vector must outlive the
// standings.
struct Standing {
  std::string uid;
  int64_t score = 0, eclairs = 0, correct = 0;
  bool left = false;
  const store::Document* doc = nullptr;
};

std::vector<Standing> Standings(const std::vector<store::Document>& players,
                                const std::string& winner) {
  std::vector<Standing> out;
  for (const auto& p : players) {
    out.push_back({p.path.id(), IntField(p.fields, "score").value_or(0),
                   IntField(p.fields, "fastestCorrect").value_or(0),
                   IntField(p.fields, "correctAnswers").value_or(0),
                   BoolField(p.fields, "hasLeftGame", false), &p});
  }
  // Order: score, then éclairs, then the tiebreaker winner, then right answers, then uid. Two
  // players at 300 with one éclair each are ordered by the tiebreaker before their right answers
  // count.
  std::sort(out.begin(), out.end(), [&](const Standing& a, const Standing& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.eclairs != b.eclairs) return a.eclairs > b.eclairs;
    if ((a.uid == winner) != (b.uid == winner)) return a.uid == winner;
    if (a.correct != b.correct) return a.correct > b.correct;
    return a.uid < b.uid;
  });
  return out;
}

// Players whose score and éclairs equal the leader's, still in the game.
std::vector<Standing> TiedAtTop(const std::vector<Standing>& standings) {
  std::vector<Standing> tied;
  if (standings.empty()) return tied;
  for (const auto& s : standings) {
    // The mark is set by the first standing, whether or not that player has left; players who left
    // are never included.
    if (s.score == standings[0].score && s.eclairs == standings[0].eclairs && !s.left) {
      tied.push_back(s);
    }
  }
  return tied;
}

int64_t MicrosOf(const store::Map& fields, const std::string& key) {
  // A missing time reads as 0.
  return TimeField(fields, key).value_or(0);
}

// `kind` is the notification type, its key and the entry in `remindersSent`; `lead` is how long
// before `scheduledAt` it becomes due.
struct Reminder {
  const char* kind;
  int64_t lead;
  const char* title;
  const char* body;
};

// Nearest first: when a game is created late, only the nearest reminder goes out.
const Reminder kReminders[] = {
    {"blindtest_lobby_reminder", 2 * jobs::kMicrosPerMinute, "Le lobby vous attend",
     "{game} commence dans 2 minutes : rejoignez le lobby."},
    {"blindtest_one_min_before", 1 * jobs::kMicrosPerMinute, "Dernière minute !",
     "{game} commence dans 1 minute."},
    {"blindtest_fifteen_min_before", 15 * jobs::kMicrosPerMinute, "Plus que 15 minutes",
     "{game} commence dans 15 minutes."},
    {"blindtest_one_hour_before", jobs::kMicrosPerHour, "Rendez-vous dans une heure",
     "{game} commence dans une heure."},
};

std::string Fill(std::string text, const std::string& game) {
  // Only the first "{game}" is replaced.
  if (auto at = text.find("{game}"); at != std::string::npos) text.replace(at, 6, game);
  return text;
}

std::vector<std::string> Ids(const std::vector<store::Document>& docs) {
  std::vector<std::string> ids;
  for (const auto& d : docs) ids.push_back(d.path.id());
  return ids;
}

// The results: final ranks, the podium paid through the Zidaz engine, the winner's
// wall post, the notifications and the leaderboards, all with the record's "finished".
Status StageFinish(store::Transaction& tx, GameInTx& game, const std::vector<Standing>& standings,
                   int64_t now, jobs::TimeZoneCache& zones) {
  const Prizes prizes =
      CalculatePrizes(static_cast<int64_t>(standings.size()), EntryFeeOf(game.fields));
  const int64_t shares[3] = {prizes.first, prizes.second, prizes.third};
  const std::string name = GameName(game.fields);
  std::vector<FinalPlace> places;
  std::vector<zidaz::ZidazMove> moves;
  store::Map payouts;
  for (std::size_t i = 0; i < standings.size(); ++i) {
    const auto& s = standings[i];
    const store::Map& f = s.doc->fields;
    FinalPlace place{s.uid,
                     StringField(f, "displayName"),
                     StringField(f, "photoURL"),
                     StringField(f, "serviceId"),
                     s.score,
                     static_cast<int64_t>(i + 1),
                     i < 3 ? shares[i] : 0};
    if (place.payout > 0) {
      payouts[s.uid] = place.payout;
      // The move key, game id plus "_win_" plus uid, is one per player and game.
      moves.push_back({game.org_id, s.uid, place.payout, "earn", LedgerSource(game.fields, "win"),
                       name + " : " + (i == 0 ? "1re" : std::to_string(i + 1) + "e") + " place",
                       game.game_id + "_win_" + s.uid, LedgerSource(game.fields, "win"),
                       std::nullopt});
      const std::string body =
          i == 0 ? "Vous remportez " + name + " : +" + std::to_string(place.payout) + " ɱ !"
                 : std::to_string(i + 1) + "e place à " + name + " : +" +
                       std::to_string(place.payout) + " ɱ.";
      if (auto st = StageGameNotifications(tx, game, {s.uid}, "blindtest_game_won", "game_won",
                                           i == 0 ? "Victoire !" : "Sur le podium !", body);
          !st.ok()) {
        return st;
      }
    }
    // Rank is written only when it differs from the stored one.
    if (IntField(f, "rank") != place.rank) {
      tx.Stage(store::Write::Set(s.doc->path, {{"rank", place.rank}}, /*merge=*/true));
    }
    places.push_back(std::move(place));
  }
  std::vector<zidaz::MoveResult> results;
  // All podium payouts go to the ledger engine in one call.
  if (auto st = zidaz::StageMoves(tx, moves, &results); !st.ok()) return st;
  if (!places.empty()) {
    const FinalPlace& winner = places.front();
    game.changes["winnerName"] = winner.display_name;
    game.changes["winnerPhotoURL"] =
        winner.photo_url.empty() ? store::Value(nullptr) : store::Value(winner.photo_url);
    if (auto st = StageWinPost(tx, game.org_id, game.game_id, LedgerSource(game.fields, "win"),
                               name, winner, now);
        !st.ok()) {
      return st;
    }
  }
  // Quizzes and blind tests both count on the "blindtest" boards.
  if (auto st = StageLeaderboards(tx, game.org_id, places, now, zones); !st.ok()) return st;
  game.changes["status"] = "finished";
  game.changes["endedAt"] = Timestamp{now};
  game.changes["playerCount"] = static_cast<int64_t>(standings.size());
  // A map of uid to amount, covering only paid places.
  game.changes["podiumPayouts"] = std::move(payouts);
  return Status::Ok();
}

}  // namespace

Status ReadPlayers(store::Transaction& tx, const GameInTx& game,
                   std::vector<store::Document>* out) {
  // Document ids in this subcollection are the players' uids.
  return QueryAll(tx, GamePath(game.org_id, game.game_id) + "/players", out);
}

Status ReadRegistrations(store::Transaction& tx, const GameInTx& game,
                         std::vector<store::Document>* out) {
  return QueryAll(tx, GamePath(game.org_id, game.game_id) + "/registrations", out);
}

Status StageGameNotifications(store::Transaction& tx, const GameInTx& game,
                              const std::vector<std::string>& uids, const std::string& type,
                              const std::string& key, const std::string& title,
                              const std::string& body) {
  for (const auto& uid : uids) {
    // One notification per uid, keyed by the key and the game id; the first failure stops the
    // loop.
    common::Notification note{game.org_id,
                              uid,
                              key + "_" + game.game_id,
                              type,
                              title,
                              body,
                              store::Map{{"gameId", game.game_id}},
                              std::nullopt};
    if (auto s = common::StageNotification(tx, note); !s.ok()) return s;
  }
  return Status::Ok();
}

Status StageReminders(store::Transaction& tx, GameInTx& game, int64_t now) {
  const int64_t start = MicrosOf(game.fields, "scheduledAt");
  // Once the start time is reached, no reminder goes out.
  if (now >= start) return Status::Ok();
  std::vector<std::string> sent = StringList(game.fields, "remindersSent");
  const std::string status = StringField(game.fields, "status");
  bool changed = false;
  for (const auto& r : kReminders) {
    const bool lobby_only = std::string(r.kind) == "blindtest_lobby_reminder";
    // A reminder is due once `now` is within its lead of the start and it is not yet recorded as
    // sent.
    if (now < start - r.lead || std::count(sent.begin(), sent.end(), r.kind)) continue;
    // Outside the lobby, the lobby reminder is marked as sent without going out, and the scan
    // moves on to the next reminder.
    if (lobby_only && status != "lobby") {
      // No lobby to join yet: this reminder has nothing to say.
      sent.push_back(r.kind);
      changed = true;
      continue;
    }
    std::vector<store::Document> registrations, players;
    if (auto s = ReadRegistrations(tx, game, &registrations); !s.ok()) return s;
    std::vector<std::string> uids = Ids(registrations);
    // The lobby reminder goes only to registered users who have not joined yet.
    if (lobby_only) {
      if (auto s = ReadPlayers(tx, game, &players); !s.ok()) return s;
      const auto joined = Ids(players);
      std::erase_if(uids, [&](const std::string& u) {
        return std::count(joined.begin(), joined.end(), u) > 0;
      });
    }
    const std::string name = GameName(game.fields);
    if (auto s =
            StageGameNotifications(tx, game, uids, r.kind, r.kind, r.title, Fill(r.body, name));
        !s.ok()) {
      return s;
    }
    // The farther reminders are past: they never go out late.
    for (const auto& older : kReminders) {
      if (older.lead >= r.lead && !std::count(sent.begin(), sent.end(), older.kind)) {
        sent.push_back(older.kind);
      }
    }
    changed = true;
    // At most one reminder goes out per call.
    break;
  }
  // `remindersSent` is rewritten only when a reminder was sent or skipped.
  if (changed) {
    store::Array list(sent.begin(), sent.end());
    game.changes["remindersSent"] = std::move(list);
  }
  return Status::Ok();
}

Status StageOpenLobby(store::Transaction& tx, GameInTx& game, int64_t now) {
  game.changes["status"] = "lobby";
  game.changes["lobbyOpenedAt"] = Timestamp{now};
  std::vector<store::Document> registrations;
  if (auto s = ReadRegistrations(tx, game, &registrations); !s.ok()) return s;
  // Every registered user is notified, including those who have already joined.
  return StageGameNotifications(
      tx, game, Ids(registrations), "blindtest_lobby_open", "lobby_open", "Le lobby est ouvert",
      GameName(game.fields) + " : entrez dans le lobby et placez votre mise.");
}

Status StageCountdown(store::Transaction& tx, GameInTx& game, int64_t now) {
  game.changes["status"] = "countdown";
  game.changes["startedAt"] = Timestamp{now};
  // The countdown lasts kCountdownMicros (3 s) from now.
  game.changes["countdownEndsAt"] = Timestamp{now + kCountdownMicros};
  if (IsQuiz(game.fields)) {
    // The first question is there before it opens, so that screens place their players
    // on the countdown rather than on a question already running.
    std::vector<QuestionMaterial> keys;
    if (auto s = ReadKeys(tx, game, &keys); !s.ok()) return s;
    PublishQuizQuestion(game, keys, 0);
  }
  std::vector<store::Document> registrations, players;
  if (auto s = ReadRegistrations(tx, game, &registrations); !s.ok()) return s;
  if (auto s = ReadPlayers(tx, game, &players); !s.ok()) return s;
  const auto joined = Ids(players);
  std::vector<std::string> uids = Ids(registrations);
  // The "starting" notice goes only to registered users who are not already players.
  std::erase_if(
      uids, [&](const std::string& u) { return std::count(joined.begin(), joined.end(), u) > 0; });
  return StageGameNotifications(tx, game, uids, "blindtest_game_starting", "game_starting",
                                "La partie commence !",
                                GameName(game.fields) + " démarre maintenant. Rejoignez-la vite !");
}

Status StageCancel(store::Transaction& tx, GameInTx& game, int64_t now) {
  std::vector<store::Document> players;
  if (auto s = ReadPlayers(tx, game, &players); !s.ok()) return s;
  std::vector<zidaz::ZidazMove> refunds;
  for (const auto& p : players) {
    const std::string uid = p.path.id();
    std::optional<store::Document> seat;
    // Only players are refunded, and only through their seat record; a player without a seat is
    // skipped.
    if (auto s = tx.Get(MustPath(SeatPath(game.org_id, game.game_id, uid)), &seat); !s.ok()) {
      return s;
    }
    if (!seat) continue;
    const int64_t entries = IntField(seat->fields, "entries").value_or(0);
    const int64_t fee = IntField(seat->fields, "fee").value_or(0);
    // Nothing is due once refunds have caught up with entries, or if no fee was taken.
    if (entries <= IntField(seat->fields, "refunds").value_or(0) || fee <= 0) continue;
    // One fee per player. The move key ends with the entry count, and the seat's `refunds` is
    // raised to that count, so with 2 entries and 1 refund the refund is keyed "_2" and a second
    // run skips it.
    refunds.push_back({game.org_id, uid, fee, "earn", LedgerSource(game.fields, "refund"),
                       GameName(game.fields) + " annulé : mise remboursée",
                       game.game_id + "_refund_" + uid + "_" + std::to_string(entries),
                       std::nullopt, std::nullopt});
    tx.Stage(store::Write::Set(MustPath(SeatPath(game.org_id, game.game_id, uid)),
                               {{"refunds", entries}}, /*merge=*/true));
  }
  std::vector<zidaz::MoveResult> results;
  // All refunds go to the ledger engine in one call.
  if (auto s = zidaz::StageMoves(tx, refunds, &results); !s.ok()) return s;
  game.changes["status"] = "cancelled";
  game.changes["autoStartCancelledReason"] = "not_enough_players";
  game.changes["playerCount"] = static_cast<int64_t>(players.size());
  game.changes["cancelledAt"] = Timestamp{now};
  return Status::Ok();
}

Status StageOpenQuestion(store::Transaction& tx, GameInTx& game, int64_t index, int64_t now) {
  if (IsQuiz(game.fields)) {
    std::vector<QuestionMaterial> keys;
    if (auto s = ReadKeys(tx, game, &keys); !s.ok()) return s;
    PublishQuizQuestion(game, keys, index);
  }
  game.changes["status"] = "playing";
  game.changes["currentQuestionIndex"] = index;
  game.changes["questionStartedAt"] = Timestamp{now};
  // The question closes after the game's question duration from now (10 s by default).
  game.changes["questionEndsAt"] = Timestamp{now + QuestionMicrosOf(game.fields)};
  return Status::Ok();
}

Status StageReveal(store::Transaction& tx, GameInTx& game, int64_t now) {
  const bool tiebreaker = StringField(game.fields, "status") == "tiebreaker_playing";
  // A tiebreaker scores its spare question, stored under its own index field.
  const int64_t index =
      IntField(game.fields, tiebreaker ? "tiebreakerQuestionIndex" : "currentQuestionIndex")
          .value_or(0);
  std::vector<QuestionMaterial> keys;
  if (auto s = ReadKeys(tx, game, &keys); !s.ok()) return s;
  if (index < 0 || index >= static_cast<int64_t>(keys.size())) {
    return Status::FailedPrecondition("question " + std::to_string(index) + " is missing");
  }
  const QuestionMaterial& question = keys[static_cast<std::size_t>(index)];

  store::Query q;
  q.collection = MustPath(GamePath(game.org_id, game.game_id) + "/responses");
  q.filters.push_back(common::MakeFilter("questionIndex", store::FilterOp::kEqual, index));
  std::vector<store::Document> responses;
  if (auto s = tx.RunQuery(q, &responses); !s.ok()) return s;
  // The first right answer to reach the server earns the éclair.
  std::sort(responses.begin(), responses.end(), [](const auto& a, const auto& b) {
    const int64_t ta = MicrosOf(a.fields, "submittedAt"), tb = MicrosOf(b.fields, "submittedAt");
    if (ta != tb) return ta < tb;
    return a.version < b.version;
  });
  std::vector<store::Document> players;
  if (auto s = ReadPlayers(tx, game, &players); !s.ok()) return s;
  std::map<std::string, store::Document*> by_uid;
  for (auto& p : players) by_uid[p.path.id()] = &p;
  const auto contenders = StringList(game.fields, "tiebreakerPlayerIds");

  struct Delta {
    int64_t score = 0, correct = 0, eclairs = 0;
  };
  std::map<std::string, Delta> deltas;
  std::string first_uid;
  std::string winner = StringField(game.fields, "tiebreakerWinner");
  for (const auto& r : responses) {
    // Responses already processed are skipped, so running the reveal again scores nothing twice.
    if (BoolField(r.fields, "processed", false)) continue;
    const std::string uid = StringField(r.fields, "uid");
    // Only players count, and during a tiebreaker only its contenders; other responses are still
    // marked, with `wasBlocked` set.
    const bool counted = by_uid.count(uid) > 0 &&
                         (!tiebreaker || std::count(contenders.begin(), contenders.end(), uid));
    // A missing `answerIndex` reads as empty and never equals the right index.
    const bool right = counted && IntField(r.fields, "answerIndex") == question.correct;
    int64_t points = 0;
    // For example A right, then B right, then C wrong in time order give A 200 (100 plus the
    // éclair), B 100 and C -50. Tiebreaker answers earn no points.
    if (counted && !tiebreaker) {
      const bool eclair = right && first_uid.empty();
      points = right ? kRightPoints + (eclair ? kEclairBonus : 0) : kWrongPoints;
      auto& d = deltas[uid];
      d.score += points;
      d.correct += right ? 1 : 0;
      d.eclairs += eclair ? 1 : 0;
    }
    if (right && first_uid.empty()) first_uid = uid;
    // The first right contender wins the tiebreaker, unless a winner is already recorded.
    if (right && tiebreaker && winner.empty()) winner = uid;
    tx.Stage(store::Write::Set(r.path,
                               {{"isCorrect", right},
                                {"pointsAwarded", points},
                                {"processed", true},
                                {"wasBlocked", !counted},
                                {"correctOptionIndex", question.correct}},
                               /*merge=*/true));
  }
  std::string first_name;
  // A right answer is always counted, so the first right uid is a known player.
  if (!first_uid.empty()) first_name = StringField(by_uid[first_uid]->fields, "displayName");

  if (!tiebreaker) {
    for (auto& [uid, d] : deltas) {
      // The totals are updated in memory first so that Standings ranks on the new scores.
      store::Map& f = by_uid[uid]->fields;
      f["score"] = IntField(f, "score").value_or(0) + d.score;
      f["correctAnswers"] = IntField(f, "correctAnswers").value_or(0) + d.correct;
      f["fastestCorrect"] = IntField(f, "fastestCorrect").value_or(0) + d.eclairs;
    }
    const auto standings = Standings(players, "");
    for (std::size_t i = 0; i < standings.size(); ++i) {
      const auto& s = standings[i];
      const auto rank = static_cast<int64_t>(i + 1);
      // A player with no new answers whose rank did not move needs no write.
      if (!deltas.count(s.uid) && IntField(s.doc->fields, "rank") == rank) continue;
      tx.Stage(store::Write::Set(s.doc->path,
                                 {{"score", s.score},
                                  {"correctAnswers", s.correct},
                                  {"fastestCorrect", s.eclairs},
                                  {"rank", rank}},
                                 /*merge=*/true));
    }
  } else if (!winner.empty()) {
    game.changes["tiebreakerWinner"] = winner;
  }

  if (IsQuiz(game.fields)) {
    PublishQuizQuestion(game, keys, index);
    // The publish just above put a valid index into `changes`, so this entry exists.
    store::Array list = game.changes["quizQuestions"].as_array();
    store::Map& entry = list[static_cast<std::size_t>(index)].as_map();
    entry["correctIndex"] = question.correct;
    entry["explanation"] = question.explanation;
    entry["revealed"] = true;
    if (!first_name.empty()) entry["firstCorrectName"] = first_name;
    game.changes["quizQuestions"] = std::move(list);
    store::Map revealed;
    if (const store::Map* known = MapField(game.fields, "revealedAnswers")) revealed = *known;
    // Keyed by the question index as a string, e.g. "2" with that question's right index.
    revealed[std::to_string(index)] = question.correct;
    game.changes["revealedAnswers"] = std::move(revealed);
    // The next question goes out with this reveal: screens move on on their own clock.
    if (!tiebreaker)
      PublishQuizQuestion(game, keys, std::min(index + 1, QuestionCountOf(game.fields) - 1));
  } else {
    // A blind test reveals on its question document, with the track and the artist.
    store::Map reveal{{"revealed", true},
                      {"correctOptionIndex", question.correct},
                      {"trackName", question.track_name},
                      {"artistName", question.artist_name}};
    if (!first_name.empty()) reveal["firstCorrectName"] = first_name;
    tx.Stage(store::Write::Set(MustPath(QuestionDocPath(game, index)), std::move(reveal),
                               /*merge=*/true));
  }
  game.changes["status"] = tiebreaker ? "tiebreaker_revealing" : "revealing";
  const int64_t ends = MicrosOf(game.fields, "questionEndsAt");
  // At least the reveal time after the question's end, and at least one second from now: with the
  // question ending at T and the step running at T+2.5 s, the reveal ends at T+3.5 s.
  game.changes["revealEndsAt"] =
      Timestamp{std::max(ends + kRevealMicros, now + jobs::kMicrosPerSecond)};
  return Status::Ok();
}

Status StageConclude(store::Transaction& tx, GameInTx& game, int64_t now,
                     jobs::TimeZoneCache& zones) {
  std::vector<store::Document> players;
  if (auto s = ReadPlayers(tx, game, &players); !s.ok()) return s;
  const std::string winner = StringField(game.fields, "tiebreakerWinner");
  const int64_t round = IntField(game.fields, "tiebreakerRound").value_or(0);
  const auto standings = Standings(players, winner);
  const auto tied = TiedAtTop(standings);
  // A tiebreaker round starts only with no winner yet, at least two tied players still in the game
  // and fewer than kMaxTiebreakerRounds (3) rounds played.
  if (winner.empty() && tied.size() >= 2 && round < kMaxTiebreakerRounds) {
    store::Array ids, names;
    for (const auto& t : tied) {
      ids.push_back(t.uid);
      names.push_back(StringField(t.doc->fields, "displayName"));
    }
    game.changes["status"] = "tiebreaker_intro";
    game.changes["tiebreakerPlayerIds"] = std::move(ids);
    game.changes["tiebreakerPlayerNames"] = std::move(names);
    game.changes["tiebreakerRound"] = round + 1;
    // Set to null until StageOpenTiebreaker opens the round.
    game.changes["tiebreakerQuestionIndex"] = nullptr;
    game.changes["tiebreakerIntroEndsAt"] = Timestamp{now + IntroMicrosOf(game.fields)};
    // The round's question (and its excerpt) is there during the intro.
    const int64_t index = QuestionCountOf(game.fields) + round;
    std::vector<QuestionMaterial> keys;
    if (auto s = ReadKeys(tx, game, &keys); !s.ok()) return s;
    if (index >= static_cast<int64_t>(keys.size())) {
      // Without a spare the game finishes; StageFinish sets status to "finished" over the intro
      // fields set above.
      return StageFinish(tx, game, standings, now, zones);
    }
    // A blind test's round document carries the excerpt and the options but no answer; a quiz
    // publishes its spare only when the round opens.
    if (!IsQuiz(game.fields)) {
      const auto& q = keys[static_cast<std::size_t>(index)];
      store::Array options(q.options.begin(), q.options.end());
      tx.Stage(store::Write::Set(MustPath(QuestionDocPath(game, index)),
                                 {{"index", index},
                                  {"audioUrl", q.audio_url},
                                  {"artworkUrl", q.artwork_url},
                                  {"options", std::move(options)},
                                  {"revealed", false}}));
    }
    return Status::Ok();
  }
  // With a tiebreaker winner, Standings places that player first among equals.
  return StageFinish(tx, game, standings, now, zones);
}

Status StageOpenTiebreaker(store::Transaction& tx, GameInTx& game, int64_t now) {
  const int64_t index =
      QuestionCountOf(game.fields) + IntField(game.fields, "tiebreakerRound").value_or(1) - 1;
  if (IsQuiz(game.fields)) {
    std::vector<QuestionMaterial> keys;
    if (auto s = ReadKeys(tx, game, &keys); !s.ok()) return s;
    PublishQuizQuestion(game, keys, index);
  }
  game.changes["status"] = "tiebreaker_playing";
  game.changes["tiebreakerQuestionIndex"] = index;
  game.changes["questionStartedAt"] = Timestamp{now};
  game.changes["questionEndsAt"] = Timestamp{now + QuestionMicrosOf(game.fields)};
  return Status::Ok();
}

}  // namespace tessiv::games
