/*
 * Callable functions for live games: two create variants, registration and unregistration, opening
 * the lobby, joining, leaving and starting. Every function except create goes through Admit (the
 * caller must be an active member of the org named in the request), an optional admin check, then
 * OnGame, which runs its body in one store transaction on the game's record; each successful call
 * then tells the engine to Watch the game. Joining debits the entry fee through zidaz with a key
 * unique per entry, and leaving a lobby refunds it at most once per entry.
 */
#include "games/game_functions.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "games/live_game.h"
#include "games/question_bank.h"
#include "games/steps.h"
#include "jobs/time_zone.h"
#include "zidaz/zidaz.h"

namespace tessiv::games {

using common::BoolField;
using common::IntField;
using common::MustPath;
using common::StringField;
using functions::CallOutcome;
using store::Status;
namespace json = boost::json;

namespace {

// Ids accepted for blind-test games: "mixed" plus the themes the excerpt library styles.
const std::set<std::string>& BlindTestThemes() {
  static const std::set<std::string> themes = {"mixed",   "pop",   "rock", "french", "hiphop",
                                               "electro", "60s",   "70s",  "80s",    "90s",
                                               "2000s",   "2010s", "2020s"};
  return themes;
}

// A failure the call reports as is: a code of the client tables and a French message.
struct CallError {
  // `status` empty means no error; OnGame relies on this to tell a refusal from success.
  std::string status, message;
};

CallOutcome Fail(const CallError& e) { return CallOutcome::Fail(e.status, e.message); }

const CallError kNotFound{"not-found", "Cette partie n'existe pas."};
const CallError kNotMember{"permission-denied", "Tu ne fais pas partie de cette organisation."};
const CallError kAdminOnly{"permission-denied",
                           "Seuls les administrateurs peuvent gérer les parties."};

struct Caller {
  std::string org, uid, game_id;
  store::Map user;
};

// Checks the caller against `orgId` (and reads `gameId` when asked); fills `caller`.
std::optional<CallOutcome> Admit(store::Store& store, const functions::CallContext& ctx,
                                 const json::value& data, bool with_game, Caller* caller) {
  functions::Args args(data);
  caller->org = args.String("orgId", 200);
  if (with_game) caller->game_id = args.String("gameId", 200);
  if (!args.ok()) return args.Failure();
  if (!ctx.caller || caller->org.empty() || caller->org != ctx.OrgId() ||
      !common::IsPlainId(caller->org)) {
    return Fail(kNotMember);
  }
  // A malformed game id is answered as an unknown game, not as an argument error.
  if (with_game && !common::IsPlainId(caller->game_id)) return Fail(kNotFound);
  caller->uid = ctx.caller->uid;
  std::optional<store::Document> user;
  if (auto s = store.Get(MustPath(common::UserPath(caller->org, caller->uid)), &user);
      !s.ok() || !user || !BoolField(user->fields, "isActive", true)) {
    return Fail(kNotMember);
  }
  caller->user = user->fields;
  return std::nullopt;
}

bool IsAdmin(const store::Map& user) { return StringField(user, "role") == "admin"; }

// An empty or absent photo URL is stored as null.
store::Value PhotoOf(const store::Map& user) {
  const std::string photo = StringField(user, "photoURL");
  return photo.empty() ? store::Value(nullptr) : store::Value(photo);
}

// Runs `body` in a transaction on the caller's game. A CallError it sets is the answer.
CallOutcome OnGame(store::Store& store, const Caller& caller,
                   const std::function<Status(store::Transaction&, const store::Map& game,
                                              CallError* error)>& body) {
  CallError error;
  // The error is reset at the top of the body because the transaction body may be run more than
  // once; a refusal from an earlier attempt must not survive into the next.
  Status s = store.RunTransaction([&](store::Transaction& tx) -> Status {
    error = {};
    std::optional<store::Document> game;
    if (auto st = tx.Get(MustPath(GamePath(caller.org, caller.game_id)), &game); !st.ok()) {
      return st;
    }
    if (!game) {
      error = kNotFound;
      return Status::Ok();
    }
    return body(tx, game->fields, &error);
  });
  // A refusal wins over the transaction's status, so a body can return a failing status to discard
  // its staged writes and still send its own message.
  if (!error.status.empty()) return Fail(error);
  if (!s.ok()) {
    std::cerr << "[games] " << caller.org << "/" << caller.game_id << ": " << s.ToString() << "\n";
    return CallOutcome::Fail("internal", "L'opération n'a pas pu aboutir. Réessayez.");
  }
  return CallOutcome::Ok(json::object{{"ok", true}});
}

// Twenty characters: "g" followed by 19 drawn from 36 lowercase letters and digits, from a
// per-thread generator seeded from random_device.
std::string NewGameId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "g";
  for (int i = 0; i < 19; ++i) id.push_back(kAlphabet[random() % 36]);
  return id;
}

functions::FunctionDefinition Create(store::Store& store, GameEngine& engine, jobs::Clock clock,
                                     bool quiz) {
  functions::FunctionDefinition d;
  d.name = quiz ? "createLiveQuiz" : "createBlindTestGame";
  // At most 10 creations per minute.
  d.calls_per_minute = 10;
  d.run = [&store, &engine, clock, quiz](const functions::CallContext& ctx,
                                         const json::value& data) {
    Caller caller;
    if (auto refused = Admit(store, ctx, data, false, &caller)) return *refused;
    if (!IsAdmin(caller.user)) return Fail(kAdminOnly);
    const json::object& in = data.as_object();
    const json::value* when = in.if_contains("scheduledAt");
    const auto at =
        when && when->is_string() ? ParseIsoTime(std::string(when->as_string())) : std::nullopt;
    if (!at)
      return CallOutcome::Fail("invalid-argument", "Veuillez choisir une date et une heure.");
    const int64_t now = clock();
    // The schedule must lie at least one minute and at most 365 days after now; an absent or
    // unparsable scheduledAt is refused first.
    if (*at < now + jobs::kMicrosPerMinute) {
      return CallOutcome::Fail("invalid-argument", "La date doit être dans au moins 1 minute.");
    }
    if (*at > now + 365 * jobs::kMicrosPerDay) {
      return CallOutcome::Fail("invalid-argument", "La date doit être dans moins d'un an.");
    }
    const json::value* cfg = in.if_contains("config");
    const json::object* config = cfg && cfg->is_object() ? &cfg->as_object() : nullptr;
    std::string theme;
    int64_t count = 0;
    if (config) {
      if (auto* t = config->if_contains("theme"); t && t->is_string()) theme = t->as_string();
      // questionCount must be a JSON integer; a float such as 10.0 leaves the count at 0 and is
      // refused below.
      if (auto* n = config->if_contains("questionCount"); n && n->is_int64()) count = n->as_int64();
    }
    if (count != 5 && count != 10 && count != 15 && count != 20) {
      return CallOutcome::Fail("invalid-argument",
                               "Le nombre de questions doit être 5, 10, 15 ou 20.");
    }
    std::string theme_id;
    // Quiz themes are mapped by QuizThemeId, which signals an unknown theme with an empty id;
    // blind-test themes must be one of the fixed set.
    if (quiz) {
      theme_id = QuizThemeId(theme);
    } else if (BlindTestThemes().count(theme)) {
      theme_id = theme;
    }
    if (theme_id.empty()) return CallOutcome::Fail("invalid-argument", "Thème inconnu.");
    // minPlayers defaults to 8 and must lie in [2, kMaxPlayers]; autoStartEnabled defaults to
    // true. Non-integer or non-bool values fall back to the defaults.
    int64_t min_players = 8;
    if (auto* m = in.if_contains("minPlayers"); m && m->is_int64()) min_players = m->as_int64();
    if (min_players < 2 || min_players > kMaxPlayers) {
      return CallOutcome::Fail("invalid-argument", "Le nombre minimum de joueurs est invalide.");
    }
    bool auto_start = true;
    if (auto* a = in.if_contains("autoStartEnabled"); a && a->is_bool()) auto_start = a->as_bool();

    store::Map fields = NewGameFields(
        {quiz, theme, theme_id, count, *at, auto_start, min_players, caller.uid}, now);
    const std::string game_id = NewGameId();
    store::WriteBatch batch;
    batch.writes.push_back(
        store::Write::Create(MustPath(GamePath(caller.org, game_id)), std::move(fields)));
    if (auto s = store.Commit(std::move(batch)); !s.ok()) {
      std::cerr << "[games] create: " << s.ToString() << "\n";
      return CallOutcome::Fail("internal", "Erreur lors de la création");
    }
    // Only after the commit succeeds, so the engine never watches a game that was not written.
    engine.Watch(caller.org, game_id);
    return CallOutcome::Ok(json::object{{"gameId", game_id}});
  };
  return d;
}

functions::FunctionDefinition OnGameFunction(
    store::Store& store, GameEngine& engine, std::string name, bool admin_only,
    std::function<Status(store::Transaction&, const Caller&, const store::Map& game,
                         CallError* error)>
        body) {
  functions::FunctionDefinition d;
  d.name = std::move(name);
  // `body` is copied into the callable; `store` and `engine` are captured by reference and must
  // outlive the returned definition.
  d.run = [&store, &engine, admin_only, body](const functions::CallContext& ctx,
                                              const json::value& data) {
    Caller caller;
    if (auto refused = Admit(store, ctx, data, true, &caller)) return *refused;
    if (admin_only && !IsAdmin(caller.user)) return Fail(kAdminOnly);
    CallOutcome out = OnGame(store, caller,
                             [&](store::Transaction& tx, const store::Map& game, CallError* error) {
                               return body(tx, caller, game, error);
                             });
    // Only a successful call triggers a Watch; a refusal changes nothing the engine needs to see.
    if (out.ok()) engine.Watch(caller.org, caller.game_id);
    return out;
  };
  return d;
}

const CallError kNotScheduled{"failed-precondition",
                              "Les inscriptions sont fermées pour cette partie."};

// Only while the game is scheduled. A second registration is a no-op; otherwise the registration
// record and the registrationCount increment are staged together, so the count stays in step with
// the records.
Status Register(store::Transaction& tx, const Caller& c, const store::Map& game, CallError* error) {
  if (StringField(game, "status") != "scheduled") {
    *error = kNotScheduled;
    return Status::Ok();
  }
  const auto path = MustPath(GamePath(c.org, c.game_id) + "/registrations/" + c.uid);
  std::optional<store::Document> existing;
  if (auto s = tx.Get(path, &existing); !s.ok()) return s;
  if (existing) return Status::Ok();
  tx.Stage(store::Write::Create(path, {{"odName", StringField(c.user, "displayName")},
                                       {"odPhotoURL", PhotoOf(c.user)},
                                       {"registeredAt", common::ServerTimestamp()}}));
  tx.Stage(store::Write::Update(MustPath(GamePath(c.org, c.game_id)),
                                {{store::FieldPath({"registrationCount"}),
                                  store::ServerValue{store::ServerValue::Kind::kIncrement,
                                                     std::make_shared<store::Value>(1)}}}));
  return Status::Ok();
}

// Mirror of Register: removing a missing registration is a no-op, and the count drops only when a
// record is deleted.
Status Unregister(store::Transaction& tx, const Caller& c, const store::Map& game,
                  CallError* error) {
  if (StringField(game, "status") != "scheduled") {
    *error = kNotScheduled;
    return Status::Ok();
  }
  const auto path = MustPath(GamePath(c.org, c.game_id) + "/registrations/" + c.uid);
  std::optional<store::Document> existing;
  if (auto s = tx.Get(path, &existing); !s.ok()) return s;
  if (!existing) return Status::Ok();
  tx.Stage(store::Write::Delete(path));
  tx.Stage(store::Write::Update(MustPath(GamePath(c.org, c.game_id)),
                                {{store::FieldPath({"registrationCount"}),
                                  store::ServerValue{store::ServerValue::Kind::kIncrement,
                                                     std::make_shared<store::Value>(-1)}}}));
  return Status::Ok();
}

// One of the engine's own steps, taken early at an administrator's request.
Status StageStep(store::Transaction& tx, const Caller& c, const store::Map& fields, int64_t now,
                 Status (*step)(store::Transaction&, GameInTx&, int64_t)) {
  GameInTx game{c.org, c.game_id, fields, {}};
  if (auto s = step(tx, game, now); !s.ok()) return s;
  game.changes["updatedAt"] = store::Timestamp{now};
  tx.Stage(store::Write::Set(MustPath(GamePath(c.org, c.game_id)), std::move(game.changes),
                             /*merge=*/true));
  return Status::Ok();
}

// Calling it on a game already in the lobby succeeds without change; only a scheduled game can
// move on to the lobby.
Status OpenLobby(store::Transaction& tx, const Caller& c, const store::Map& game, CallError* error,
                 int64_t now) {
  const std::string status = StringField(game, "status");
  if (status == "lobby") return Status::Ok();
  if (status != "scheduled") {
    *error = {"failed-precondition", "Le lobby ne peut plus être ouvert pour cette partie."};
    return Status::Ok();
  }
  return StageStep(tx, c, game, now, StageOpenLobby);
}

Status Join(store::Transaction& tx, const Caller& c, const store::Map& game, CallError* error,
            int64_t now) {
  const std::string status = StringField(game, "status");
  // Joining is open in any live status except a tiebreaker.
  if (!IsLiveStatus(status) || status.starts_with("tiebreaker_")) {
    *error = {"failed-precondition", status == "scheduled"
                                         ? "Le lobby n'est pas encore ouvert."
                                         : "Cette partie ne peut plus être rejointe."};
    return Status::Ok();
  }
  const std::string game_path = GamePath(c.org, c.game_id);
  const auto player_path = MustPath(game_path + "/players/" + c.uid);
  std::optional<store::Document> player, seat;
  if (auto s = tx.Get(player_path, &player); !s.ok()) return s;
  // A player who left may not come back; one already inside succeeds without change, so a repeated
  // join is neither charged nor counted twice.
  if (player) {
    if (BoolField(player->fields, "hasLeftGame", false)) {
      *error = {"failed-precondition",
                "Vous avez quitté cette partie et ne pouvez plus y revenir."};
    }
    return Status::Ok();  // Already inside: joining again changes nothing.
  }
  // Capacity is read from playerCount as stored in the game record this transaction read.
  if (IntField(game, "playerCount").value_or(0) >= kMaxPlayers) {
    *error = {"resource-exhausted", "La partie est complète."};
    return Status::Ok();
  }
  const auto seat_path = MustPath(SeatPath(c.org, c.game_id, c.uid));
  if (auto s = tx.Get(seat_path, &seat); !s.ok()) return s;
  // Each successful join of this seat bumps `entries`, and the debit key carries it: a first join
  // uses key …_entry_<uid>_1, a rejoin after a refunded leave uses …_2, while a retried
  // transaction of the same join reuses its key and so is charged once.
  const int64_t entries = (seat ? IntField(seat->fields, "entries").value_or(0) : 0) + 1;
  const int64_t fee = EntryFeeOf(game);
  if (fee > 0) {
    std::vector<zidaz::MoveResult> results;
    const zidaz::ZidazMove debit{c.org,
                                 c.uid,
                                 -fee,
                                 "spend",
                                 LedgerSource(game, "entry"),
                                 "Mise : " + GameName(game),
                                 c.game_id + "_entry_" + c.uid + "_" + std::to_string(entries),
                                 std::nullopt,
                                 std::nullopt};
    if (auto s = zidaz::StageMoves(tx, {debit}, &results); !s.ok()) return s;
    if (results[0].outcome == zidaz::MoveOutcome::kInsufficient) {
      *error = {"failed-precondition",
                "Solde insuffisant pour la mise de " + std::to_string(fee) + " ɱ."};
      // A failing status discards the staged debit and every other write of this attempt; OnGame
      // still reports the refusal above.
      return Status::FailedPrecondition("insufficient");  // Nothing of this attempt commits.
    }
  }
  // The seat keeps the fee actually charged, so a refund pays that amount even if the game's fee
  // changes; merge keeps any `refunds` already recorded.
  tx.Stage(store::Write::Set(seat_path, {{"entries", entries}, {"fee", fee}}, /*merge=*/true));
  tx.Stage(
      store::Write::Create(player_path, {{"displayName", StringField(c.user, "displayName")},
                                         {"photoURL", PhotoOf(c.user)},
                                         {"serviceId", StringField(c.user, "primaryServiceId")},
                                         {"score", 0},
                                         {"fastestCorrect", 0},
                                         {"correctAnswers", 0},
                                         {"hasLeftGame", false},
                                         {"joinedAt", store::Timestamp{now}}}));
  tx.Stage(store::Write::Update(MustPath(game_path),
                                {{store::FieldPath({"playerCount"}),
                                  store::ServerValue{store::ServerValue::Kind::kIncrement,
                                                     std::make_shared<store::Value>(1)}}}));
  return Status::Ok();
}

// Leaving while not a player succeeds without change; once the game has left the lobby the player
// stays and the call is refused.
Status Leave(store::Transaction& tx, const Caller& c, const store::Map& game, CallError* error) {
  const std::string game_path = GamePath(c.org, c.game_id);
  const auto player_path = MustPath(game_path + "/players/" + c.uid);
  std::optional<store::Document> player, seat;
  if (auto s = tx.Get(player_path, &player); !s.ok()) return s;
  if (!player) return Status::Ok();
  if (StringField(game, "status") != "lobby") {
    *error = {"failed-precondition", "La partie a commencé : la mise n'est plus remboursable."};
    return Status::Ok();
  }
  const auto seat_path = MustPath(SeatPath(c.org, c.game_id, c.uid));
  if (auto s = tx.Get(seat_path, &seat); !s.ok()) return s;
  const int64_t entries = seat ? IntField(seat->fields, "entries").value_or(0) : 0;
  const int64_t fee = seat ? IntField(seat->fields, "fee").value_or(0) : 0;
  // A refund is paid only when more entries were made than refunded and a fee was charged.
  // Recording refunds = entries keeps a second leave of the same entry from paying again, and the
  // refund key is tied to the entry number like the debit.
  if (entries > (seat ? IntField(seat->fields, "refunds").value_or(0) : 0) && fee > 0) {
    std::vector<zidaz::MoveResult> results;
    const zidaz::ZidazMove refund{c.org,
                                  c.uid,
                                  fee,
                                  "earn",
                                  LedgerSource(game, "refund"),
                                  "Remboursement : " + GameName(game),
                                  c.game_id + "_refund_" + c.uid + "_" + std::to_string(entries),
                                  std::nullopt,
                                  std::nullopt};
    if (auto s = zidaz::StageMoves(tx, {refund}, &results); !s.ok()) return s;
    tx.Stage(store::Write::Set(seat_path, {{"refunds", entries}}, /*merge=*/true));
  }
  tx.Stage(store::Write::Delete(player_path));
  tx.Stage(store::Write::Update(MustPath(game_path),
                                {{store::FieldPath({"playerCount"}),
                                  store::ServerValue{store::ServerValue::Kind::kIncrement,
                                                     std::make_shared<store::Value>(-1)}}}));
  return Status::Ok();
}

// Only a lobby can be started. A game already in countdown or a live status succeeds without
// change; any other status is refused.
Status Start(store::Transaction& tx, const Caller& c, const store::Map& game, CallError* error,
             int64_t now) {
  const std::string status = StringField(game, "status");
  if (status != "lobby") {
    if (status != "countdown" && !IsLiveStatus(status)) {
      *error = {"failed-precondition", "La partie ne peut pas être lancée maintenant."};
    }
    return Status::Ok();  // Already started: nothing to do.
  }
  if (IntField(game, "playerCount").value_or(0) < 2) {
    *error = {"failed-precondition", "Il faut au moins 2 joueurs pour lancer la partie."};
    return Status::Ok();
  }
  return StageStep(tx, c, game, now, StageCountdown);
}

}  // namespace

// Accepts YYYY-MM-DDTHH:MM:SS with optional fractional seconds, followed by either "Z" or a
// six-character ±HH:MM offset, and returns microseconds since the Unix epoch in UTC. The offset is
// subtracted: "+02:00" gives 120 minutes, so 12:00+02:00 becomes 10:00 UTC.
std::optional<int64_t> ParseIsoTime(const std::string& text) {
  int y, mo, d, h, mi;
  double sec = 0;
  int consumed = 0;
  // `%n` is not counted in sscanf's return, so six conversions mean all date and time fields were
  // read and `consumed` marks where the zone begins.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &sec,
                  &consumed) < 6) {
    return std::nullopt;
  }
  // Range checks are per field only (day up to 31 in any month); seconds up to just under 61 are
  // accepted.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec < 0 || sec >= 61) {
    return std::nullopt;
  }
  std::string zone = text.substr(static_cast<std::size_t>(consumed));
  int64_t offset_minutes = 0;
  if (zone != "Z") {
    int oh = 0, om = 0;
    char sign = 0;
    // An empty or longer zone fails here, as do offsets without a sign.
    if (std::sscanf(zone.c_str(), "%c%2d:%2d", &sign, &oh, &om) != 3 ||
        (sign != '+' && sign != '-') || zone.size() != 6) {
      return std::nullopt;
    }
    offset_minutes = (sign == '-' ? -1 : 1) * (oh * 60 + om);
  }
  const int64_t days = jobs::CivilDate{y, mo, d}.DaysSinceEpoch();
  const int64_t seconds = days * 86400 + h * 3600 + mi * 60 - offset_minutes * 60;
  // Fractional seconds are rounded to the nearest microsecond.
  return seconds * jobs::kMicrosPerSecond + std::llround(sec * 1e6);
}

// Joins on behalf of `uid` outside the callable path, skipping Admit's membership checks; a
// missing user record leaves the caller's profile empty. Only a failed user read returns a failing
// status; any refusal or transaction failure is reported by setting `refusal` to the call's
// message.
store::Status JoinGame(store::Store& store, const std::string& org_id, const std::string& game_id,
                       const std::string& uid, int64_t now, std::string* refusal) {
  Caller caller{org_id, uid, game_id, {}};
  std::optional<store::Document> user;
  if (auto s = store.Get(MustPath(common::UserPath(org_id, uid)), &user); !s.ok()) return s;
  if (user) caller.user = user->fields;
  CallOutcome out =
      OnGame(store, caller, [&](store::Transaction& tx, const store::Map& game, CallError* error) {
        return Join(tx, caller, game, error, now);
      });
  if (!out.ok()) *refusal = out.message;
  return store::Status::Ok();
}

// Eight definitions. `clock` is copied into the lambdas and read on each call, so every call
// stamps the time at which it runs.
std::vector<functions::FunctionDefinition> GameFunctions(store::Store& store, GameEngine& engine,
                                                         jobs::Clock clock) {
  std::vector<functions::FunctionDefinition> out;
  out.push_back(Create(store, engine, clock, false));
  out.push_back(Create(store, engine, clock, true));
  out.push_back(OnGameFunction(store, engine, "registerForBlindTest", false, Register));
  out.push_back(OnGameFunction(store, engine, "unregisterFromBlindTest", false, Unregister));
  out.push_back(OnGameFunction(store, engine, "openBlindTestLobby", true,
                               [clock](store::Transaction& tx, const Caller& c, const store::Map& g,
                                       CallError* e) { return OpenLobby(tx, c, g, e, clock()); }));
  out.push_back(OnGameFunction(store, engine, "joinBlindTestGame", false,
                               [clock](store::Transaction& tx, const Caller& c, const store::Map& g,
                                       CallError* e) { return Join(tx, c, g, e, clock()); }));
  out.push_back(OnGameFunction(store, engine, "leaveBlindTestGame", false, Leave));
  out.push_back(OnGameFunction(store, engine, "startBlindTestGame", true,
                               [clock](store::Transaction& tx, const Caller& c, const store::Map& g,
                                       CallError* e) { return Start(tx, c, g, e, clock()); }));
  return out;
}

}  // namespace tessiv::games
