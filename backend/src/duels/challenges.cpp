/*
 * Serves the one-to-one duel calls (create, lock in one answer, submit all answers, cancel) and
 * the periodic sweep that reminds players and expires duels. Every call first passes Admit, then
 * does its reads and writes in one store transaction through Transact. A Refusal recorded by the
 * body becomes the call's business error, and any other failed status becomes a generic internal
 * error. Each duel lives in two documents: the public challenge, with its questions and each
 * side's stats, and a separate answer key with the correct indexes and each player's revealed
 * answers. Fees, refunds and rewards are gathered as zidaz moves and staged once per transaction,
 * next to the notifications and wall post that StageSettlement prepares.
 */
#include "duels/challenges.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <random>

#include "common/fields.h"
#include "common/records.h"
#include "wall/system_posts.h"
#include "zidaz/zidaz.h"

namespace tessiv::duels {

using common::BoolField;
using common::IntField;
using common::MakeFilter;
using common::MapField;
using common::MustPath;
using common::StringField;
using common::TimeField;
using functions::CallOutcome;
using store::Status;
namespace json = boost::json;

namespace {

// Pairs the stored theme id with the label the client sends. DuelThemeId maps a label to its id by
// exact string match.
struct Theme {
  const char* id;
  const char* label;
};

// The themes offered at creation, by full label: the label is what the client sends
// and what the duel shows.
const std::vector<Theme>& QuizThemeLabels() {
  static const std::vector<Theme> themes = {
      {"mixed", "Culture générale (mélange de tous les thèmes)"},
      {"sciences", "Sciences et technologies"},
      {"geography", "Géographie et pays du monde"},
      {"economy", "Économie et finance"},
      {"sport", "Sport et compétitions"},
      {"cinema", "Cinéma et séries"},
      {"history", "Histoire et civilisations"},
      {"music", "Musique et artistes"},
      {"nature", "Nature et environnement"},
      {"literature", "Littérature et grands auteurs"},
      {"art", "Art, peinture et sculpture"},
      {"food", "Gastronomie et cuisine du monde"},
      {"tech", "Technologies, internet et innovations"},
      {"videogames", "Jeux vidéo et gaming"},
      {"animals", "Animaux et monde animal"}};
  return themes;
}

// Both lists use the id "mixed", so the game type decides which list a label is looked up in.
const std::vector<Theme>& BlindTestThemeLabels() {
  static const std::vector<Theme> themes = {{"mixed", "Musique — tous genres et toutes époques"},
                                            {"pop", "Musique Pop"},
                                            {"rock", "Musique Rock"},
                                            {"french", "Chanson française"},
                                            {"hiphop", "Hip-Hop et Rap"},
                                            {"electro", "Musique électronique"},
                                            {"60s", "Musique des années 60"},
                                            {"70s", "Musique des années 70"},
                                            {"80s", "Musique des années 80"},
                                            {"90s", "Musique des années 90"},
                                            {"2000s", "Musique des années 2000"},
                                            {"2010s", "Musique des années 2010"},
                                            {"2020s", "Musique des années 2020"}};
  return themes;
}

// The business codes travel as the error message; the client maps them to its texts.
struct Refusal {
  const char* status;
  const char* code;
};
// status is the call's error category and code is the message the client maps. Several refusals
// share failed-precondition and differ only by code.
constexpr Refusal kNotFound{"not-found", "CHALLENGE_NOT_FOUND"};
constexpr Refusal kAlreadyExists{"already-exists", "CHALLENGE_ALREADY_EXISTS"};
constexpr Refusal kNotActive{"failed-precondition", "CHALLENGE_NOT_ACTIVE"};
constexpr Refusal kNotYourTurn{"permission-denied", "CHALLENGE_NOT_YOUR_TURN"};
constexpr Refusal kAlreadyPlayed{"failed-precondition", "CHALLENGE_ALREADY_PLAYED"};
constexpr Refusal kExpired{"failed-precondition", "CHALLENGE_EXPIRED"};
constexpr Refusal kCancelled{"failed-precondition", "CHALLENGE_CANCELLED"};
constexpr Refusal kDailyLimit{"resource-exhausted", "CHALLENGE_DAILY_LIMIT_REACHED"};
constexpr Refusal kInsufficient{"failed-precondition", "CHALLENGE_INSUFFICIENT_BALANCE"};
constexpr Refusal kSelf{"invalid-argument", "CHALLENGE_CANNOT_CHALLENGE_SELF"};
constexpr Refusal kGenerationFailed{"internal", "CHALLENGE_GENERATION_FAILED"};
constexpr Refusal kCannotCancel{"failed-precondition", "CHALLENGE_CANNOT_CANCEL"};
constexpr Refusal kDuplicate{"failed-precondition", "CHALLENGE_DUPLICATE_ACTIVE"};

CallOutcome Fail(const Refusal& r) { return CallOutcome::Fail(r.status, r.code); }
CallOutcome Invalid(const std::string& message) {
  return CallOutcome::Fail("invalid-argument", message);
}
// The underlying status is only logged; the caller always gets the same fixed French message.
CallOutcome Internal(const std::string& what, const Status& s) {
  std::cerr << "[duels] " << what << ": " << s.ToString() << "\n";
  return CallOutcome::Fail("internal", "L'opération n'a pas pu aboutir. Réessayez.");
}

// A refusal decided inside a transaction: nothing of the attempt commits.
Status Refuse(const Refusal& r, const Refusal** out) {
  *out = &r;
  // Records the refusal in *out and fails the body with FailedPrecondition so the transaction does
  // not commit. Transact then reports *out, not this status.
  return Status::FailedPrecondition(r.code);
}

// Accepts a JSON int64, an unsigned value below 2^62, or a double under 1e15 in magnitude rounded
// to the nearest integer (2.5 gives 3). A missing key or any other type gives nullopt.
std::optional<int64_t> IntArg(const json::object& in, const char* key) {
  const json::value* v = in.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() < (1ULL << 62)) return static_cast<int64_t>(v->as_uint64());
  if (v->is_double() && std::abs(v->as_double()) < 1e15) {
    return static_cast<int64_t>(std::llround(v->as_double()));
  }
  return std::nullopt;
}

// Filled by Admit: org and challenge id come from the request, uid from the authenticated caller,
// and user is the caller's member document.
struct Caller {
  std::string org, uid, challenge_id;
  store::Map user;
};

// Returns the refusal to send, or nullopt once the caller is admitted. The org must equal the
// caller's own org and be a plain id. The caller's user document must exist with isActive not
// false (a missing flag counts as true). A failed user read is refused as non-membership, not as
// an internal error, and an unusable challenge id is reported as not found before any read.
std::optional<CallOutcome> Admit(store::Store& store, const functions::CallContext& ctx,
                                 const json::value& data, bool with_challenge, Caller* caller) {
  functions::Args args(data);
  caller->org = args.String("orgId", 200);
  if (with_challenge) caller->challenge_id = args.String("challengeId", 200);
  if (!args.ok()) return args.Failure();
  if (!ctx.caller || caller->org != ctx.OrgId() || !common::IsPlainId(caller->org)) {
    return CallOutcome::Fail("permission-denied",
                             "Vous ne faites pas partie de cette organisation.");
  }
  if (with_challenge && !common::IsPlainId(caller->challenge_id)) return Fail(kNotFound);
  caller->uid = ctx.caller->uid;
  std::optional<store::Document> user;
  if (auto s = store.Get(MustPath(common::UserPath(caller->org, caller->uid)), &user);
      !s.ok() || !user || !BoolField(user->fields, "isActive", true)) {
    return CallOutcome::Fail("permission-denied",
                             "Vous ne faites pas partie de cette organisation.");
  }
  caller->user = user->fields;
  return std::nullopt;
}

// Builds 20 characters: "c" plus 19 drawn from 36 letters and digits, using a per-thread generator
// seeded once from random_device. createChallenge also seeds the question draw from this id.
std::string NewChallengeId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "c";
  for (int i = 0; i < 19; ++i) id.push_back(kAlphabet[random() % 36]);
  return id;
}

std::string NameOf(const store::Map& user) {
  std::string name = StringField(user, "displayName");
  return name.empty() ? "Un collègue" : name;
}

std::string TypeLabel(const store::Map& challenge) {
  return StringField(challenge, "gameType") == "blindtest" ? "Blind Test" : "Quiz";
}

const char* StatsKey(bool creator) { return creator ? "creatorStats" : "opponentStats"; }

store::Map StatsMap(const PlayerStats& s) {
  return {{"score", s.score}, {"correctAnswers", s.correct}, {"totalTimeMs", s.total_ms}};
}

// Gives nullopt until the side's stats field holds a map, which is how every caller tells whether
// that side has played. Missing counters inside the map read as 0.
std::optional<PlayerStats> StatsOf(const store::Map& challenge, bool creator) {
  const store::Map* m = MapField(challenge, StatsKey(creator));
  if (!m) return std::nullopt;
  return PlayerStats{IntField(*m, "score").value_or(0), IntField(*m, "correctAnswers").value_or(0),
                     IntField(*m, "totalTimeMs").value_or(0)};
}

// A non-integer entry becomes -2, which no accepted choice (-1 to 3) can equal. Such a question
// can never be scored, but it keeps its position in the list.
std::vector<int64_t> CorrectOf(const store::Map& key) {
  std::vector<int64_t> out;
  auto it = key.find("correct");
  if (it == key.end() || it->second.type() != store::Value::Type::kArray) return out;
  for (const auto& v : it->second.as_array()) {
    out.push_back(v.type() == store::Value::Type::kInt ? v.as_int() : -2);
  }
  return out;
}

// Answers a player locked in one by one (to see the right answer at once): they
// override whatever the final submission says for those questions.
std::map<int64_t, Answer> LockedOf(const store::Map& key, const std::string& uid) {
  // Keys of revealed.<uid> are question indexes as decimal strings, parsed back with atoll. A
  // missing answerIndex reads as -1 (no answer), and a missing time reads as the full kQuestionMs.
  std::map<int64_t, Answer> out;
  const store::Map* revealed = MapField(key, "revealed");
  const store::Map* mine = revealed ? MapField(*revealed, uid) : nullptr;
  if (!mine) return out;
  for (const auto& [index, v] : *mine) {
    if (v.type() != store::Value::Type::kMap) continue;
    Answer a;
    a.question = std::atoll(index.c_str());
    a.choice = IntField(v.as_map(), "answerIndex").value_or(-1);
    a.time_ms = IntField(v.as_map(), "timeMs").value_or(kQuestionMs);
    out[a.question] = a;
  }
  return out;
}

// Keys follow challenge_<id>_<purpose>, with the uid added for entries and refunds, so each duel,
// purpose and player has its own key. Only a win carries a celebration.
zidaz::ZidazMove Move(const std::string& org, const std::string& uid, int64_t amount,
                      const std::string& source, const std::string& description,
                      const std::string& key) {
  zidaz::ZidazMove m;
  m.org_id = org;
  m.uid = uid;
  m.amount = amount;
  m.source = source;
  m.description = description;
  m.key = key;
  if (source == "challenge_win") m.celebration = "challenge_win";
  return m;
}

// The wall's announcement of a won duel, once per duel.
Status StageWinPost(store::Transaction& tx, const std::string& org, const std::string& id,
                    const store::Map& winner, const std::string& winner_uid,
                    const std::string& loser_name, int64_t winner_score, int64_t loser_score,
                    int64_t now) {
  // The post id comes from the duel id, and the post is staged only when no such document exists
  // yet, so a settlement reached twice posts once. A read that finds the post returns that read's
  // Ok status, and a failed read returns its error.
  const std::string post_id = "challenge_win_" + id;
  std::optional<store::Document> existing;
  if (auto s = tx.Get(MustPath(wall::WallPostPath(org, post_id)), &existing); !s.ok() || existing) {
    return s;
  }
  wall::SystemPost post;
  post.type = "challenge_win";
  post.author_uid = winner_uid;
  post.author_name = NameOf(winner);
  if (const std::string photo = StringField(winner, "photoURL"); !photo.empty()) {
    post.author_photo_url = photo;
  }
  post.content = NameOf(winner) + " remporte son défi contre " + loser_name + " ! 🏆";
  post.extra = {{"opponentName", loser_name},
                {"winnerScore", winner_score},
                {"loserScore", loser_score},
                {"amountWon", kWinnerReward}};
  post.at_micros = now;
  tx.Stage(wall::SystemPostWrite(org, post_id, post));
  return Status::Ok();
}

struct Players {
  store::Map creator, opponent;
};

// Reads the creator, then the opponent, in the transaction. A missing user document leaves an
// empty map, so the name falls back through NameOf.
Status ReadPlayers(store::Transaction& tx, const std::string& org, const store::Map& challenge,
                   Players* out) {
  for (bool creator : {true, false}) {
    std::optional<store::Document> doc;
    const std::string uid = StringField(challenge, creator ? "creatorUid" : "opponentUid");
    if (auto s = tx.Get(MustPath(common::UserPath(org, uid)), &doc); !s.ok()) return s;
    (creator ? out->creator : out->opponent) = doc ? doc->fields : store::Map{};
  }
  return Status::Ok();
}

// Posts and notifies for a duel that ends now with `outcome` ("" when nobody played:
// the creator's fee comes back), and adds its payments to `moves`, which the caller
// stages in one go (the engine reads each wallet once per transaction). `status` is
// "completed" or "expired".
Status StageSettlement(store::Transaction& tx, const std::string& org, const std::string& id,
                       const store::Map& challenge, const std::string& outcome,
                       const std::string& status, int64_t now,
                       std::vector<zidaz::ZidazMove>* moves) {
  const std::string creator_uid = StringField(challenge, "creatorUid");
  const std::string opponent_uid = StringField(challenge, "opponentUid");
  Players players;
  if (auto s = ReadPlayers(tx, org, challenge, &players); !s.ok()) return s;
  const std::string creator_name = NameOf(players.creator);
  const std::string opponent_name = NameOf(players.opponent);
  const std::string label = TypeLabel(challenge);
  const PlayerStats creator = StatsOf(challenge, true).value_or(PlayerStats{});
  const PlayerStats opponent = StatsOf(challenge, false).value_or(PlayerStats{});

  std::map<std::string, std::string> bodies;  // uid → result text
  // Draw: both sides get their fee back, each under its own refund key.
  if (outcome == "draw") {
    for (const auto& uid : {creator_uid, opponent_uid}) {
      moves->push_back(Move(org, uid, kEntryFee, "challenge_refund", "Défi 1v1 : égalité",
                            "challenge_" + id + "_refund_" + uid));
    }
    bodies[creator_uid] = "Égalité avec " + opponent_name + " : vos " + std::to_string(kEntryFee) +
                          " ɱ sont remboursés.";
    bodies[opponent_uid] = "Égalité avec " + creator_name + " : vos " + std::to_string(kEntryFee) +
                           " ɱ sont remboursés.";
  } else if (outcome.empty()) {
    moves->push_back(Move(org, creator_uid, kEntryFee, "challenge_refund",
                          "Défi 1v1 expiré : remboursement",
                          "challenge_" + id + "_refund_" + creator_uid));
    bodies[creator_uid] = "Personne n'a joué votre défi contre " + opponent_name + " : vos " +
                          std::to_string(kEntryFee) + " ɱ sont remboursés.";
    bodies[opponent_uid] = "Le défi de " + creator_name + " a expiré.";
  } else {
    // The winner receives kWinnerReward and the loser receives nothing. The wall post is staged in
    // the same transaction.
    const bool creator_won = outcome == "creator_wins";
    const std::string& winner_uid = creator_won ? creator_uid : opponent_uid;
    const std::string& loser_uid = creator_won ? opponent_uid : creator_uid;
    const std::string& winner_name = creator_won ? creator_name : opponent_name;
    const std::string& loser_name = creator_won ? opponent_name : creator_name;
    moves->push_back(Move(org, winner_uid, kWinnerReward, "challenge_win",
                          "Victoire au défi 1v1 contre " + loser_name, "challenge_" + id + "_win"));
    bodies[winner_uid] =
        "Victoire contre " + loser_name + " ! +" + std::to_string(kWinnerReward) + " ɱ";
    bodies[loser_uid] = winner_name + " a remporté votre défi.";
    const PlayerStats& w = creator_won ? creator : opponent;
    const PlayerStats& l = creator_won ? opponent : creator;
    if (auto s = StageWinPost(tx, org, id, creator_won ? players.creator : players.opponent,
                              winner_uid, loser_name, w.score, l.score, now);
        !s.ok()) {
      return s;
    }
  }
  // Staged as a partial Set (trailing true), so questions and stats stay. outcome is written only
  // when one was decided.
  store::Map changes{{"status", status},
                     {"completedAt", store::Timestamp{now}},
                     {"updatedAt", store::Timestamp{now}}};
  if (!outcome.empty()) changes["outcome"] = outcome;
  tx.Stage(store::Write::Set(MustPath(ChallengePath(org, id)), std::move(changes), true));
  // Each player gets one notification under the same cause id challenge_result_<id>, with the text
  // chosen above for their uid.
  for (const auto& [uid, body] : bodies) {
    common::Notification note{org,
                              uid,
                              "challenge_result_" + id,
                              "challenge_result",
                              "Défi " + label + " terminé",
                              body,
                              store::Map{{"challengeId", id}},
                              std::nullopt};
    if (auto s = common::StageNotification(tx, note); !s.ok()) return s;
  }
  return Status::Ok();
}

// Reads the duel and its answer key in `tx`; refuses a missing duel or a caller who does
// not play in it. `creator` tells which side the caller plays.
Status ReadForPlayer(store::Transaction& tx, const Caller& c, store::Map* challenge,
                     store::Map* key, bool* creator, const Refusal** refusal) {
  std::optional<store::Document> doc, key_doc;
  if (auto s = tx.Get(MustPath(ChallengePath(c.org, c.challenge_id)), &doc); !s.ok()) return s;
  if (!doc) return Refuse(kNotFound, refusal);
  *challenge = doc->fields;
  *creator = StringField(*challenge, "creatorUid") == c.uid;
  if (!*creator && StringField(*challenge, "opponentUid") != c.uid) {
    return Refuse(kNotYourTurn, refusal);
  }
  if (auto s = tx.Get(MustPath(AnswerKeyPath(c.org, c.challenge_id)), &key_doc); !s.ok()) {
    return s;
  }
  *key = key_doc ? key_doc->fields : store::Map{};
  return Status::Ok();
}

// Whether the caller may still play: the duel runs and they have not played.
Status CheckPlayable(const store::Map& challenge, bool creator, int64_t now,
                     const Refusal** refusal) {
  // The order of checks decides the code. Having already played wins over every status, and an
  // active duel past expiresAt reports expired even before the sweep marks it so.
  if (StatsOf(challenge, creator)) return Refuse(kAlreadyPlayed, refusal);
  const std::string status = StringField(challenge, "status");
  if (status == "cancelled") return Refuse(kCancelled, refusal);
  if (status == "expired") return Refuse(kExpired, refusal);
  if (status != "active") return Refuse(kNotActive, refusal);
  // A missing expiresAt reads as 0, which counts as expired.
  if (TimeField(challenge, "expiresAt").value_or(0) <= now) return Refuse(kExpired, refusal);
  return Status::Ok();
}

// Runs `body` as a transaction; a refusal it records is the call's answer.
CallOutcome Transact(store::Store& store, const std::string& what,
                     const std::function<Status(store::Transaction&, const Refusal**)>& body,
                     json::value result) {
  const Refusal* refusal = nullptr;
  // refusal is cleared at the start of each run of the body, so a refusal left by an earlier run
  // cannot be reported after a later run succeeds.
  Status s = store.RunTransaction([&](store::Transaction& tx) {
    refusal = nullptr;
    return body(tx, &refusal);
  });
  // A refusal takes precedence over the failed status it caused. result is returned only when the
  // transaction succeeded with no refusal.
  if (refusal) return Fail(*refusal);
  if (!s.ok()) return Internal(what, s);
  return CallOutcome::Ok(std::move(result));
}

// Rejects the whole list if it is longer than the question count, or if any entry lacks one of the
// three integers, names a question out of range or twice, or picks a choice outside -1..3. A
// shorter list is allowed, and timeMs is not bounded here because Judge clamps it.
bool ReadAnswers(const json::object& in, std::size_t count, std::vector<Answer>* out) {
  const json::value* list = in.if_contains("answers");
  if (!list || !list->is_array() || list->as_array().size() > count) return false;
  std::vector<bool> seen(count, false);
  for (const auto& item : list->as_array()) {
    if (!item.is_object()) return false;
    const auto q = IntArg(item.as_object(), "questionIndex");
    const auto a = IntArg(item.as_object(), "answerIndex");
    const auto t = IntArg(item.as_object(), "timeMs");
    if (!q || !a || !t || *q < 0 || *q >= static_cast<int64_t>(count) || *a < -1 || *a > 3 ||
        seen[*q]) {
      return false;
    }
    seen[*q] = true;
    out->push_back({*q, *a, *t});
  }
  return true;
}

}  // namespace

std::string ChallengePath(const std::string& org_id, const std::string& challenge_id) {
  return "orgs/" + org_id + "/challenges/" + challenge_id;
}

std::string AnswerKeyPath(const std::string& org_id, const std::string& challenge_id) {
  return "orgs/" + org_id + "/challengeKeys/" + challenge_id;
}

// An unknown label gives an empty id, which createChallenge refuses as an unknown theme.
std::string DuelThemeId(bool quiz, const std::string& label) {
  for (const auto& t : quiz ? QuizThemeLabels() : BlindTestThemeLabels()) {
    if (label == t.label) return t.id;
  }
  return {};
}

// Each in-range question counts once, and the first answer for it wins. Time is clamped to
// 0..kQuestionMs, and every unanswered question costs the full kQuestionMs. Example: 5 questions,
// 3 answered right within the limit at 4 000 ms each and 2 left blank give correct 3, total 12 000
// + 2×kQuestionMs ms and score 3×kPointsPerCorrect.
PlayerStats Judge(const std::vector<int64_t>& correct, const std::vector<Answer>& answers) {
  PlayerStats stats;
  std::vector<bool> answered(correct.size(), false);
  for (const auto& a : answers) {
    if (a.question < 0 || a.question >= static_cast<int64_t>(correct.size()) ||
        answered[a.question]) {
      continue;
    }
    answered[a.question] = true;
    stats.total_ms += std::clamp<int64_t>(a.time_ms, 0, kQuestionMs);
    if (a.choice >= 0 && a.choice == correct[a.question]) ++stats.correct;
  }
  for (bool done : answered) {
    if (!done) stats.total_ms += kQuestionMs;
  }
  stats.score = stats.correct * kPointsPerCorrect;
  return stats;
}

// The higher score wins, and on equal scores the smaller total time wins. For example, equal
// scores with 12 000 ms against 15 000 ms give creator_wins. Only a tie on both gives a draw.
std::string OutcomeOf(const PlayerStats& creator, const PlayerStats& opponent) {
  if (creator.score != opponent.score) {
    return creator.score > opponent.score ? "creator_wins" : "opponent_wins";
  }
  if (creator.total_ms != opponent.total_ms) {
    return creator.total_ms < opponent.total_ms ? "creator_wins" : "opponent_wins";
  }
  return "draw";
}

Challenges::Challenges(store::Store& store, jobs::TimeZoneCache& zones, games::GameContent& content,
                       jobs::Clock clock)
    : store_(store), zones_(zones), content_(content), clock_(std::move(clock)) {}

std::vector<functions::FunctionDefinition> Challenges::Functions() {
  std::vector<functions::FunctionDefinition> out;

  functions::FunctionDefinition create;
  create.name = "createChallenge";
  create.calls_per_minute = 10;
  create.run = [this](const functions::CallContext& ctx, const json::value& data) {
    Caller c;
    if (auto refused = Admit(store_, ctx, data, false, &c)) return *refused;
    const json::object& in = data.as_object();
    functions::Args args(data);
    const std::string opponent_uid = args.String("opponentUid", 200);
    const std::string game_type = args.String("gameType", 20);
    const std::string theme = args.String("theme", 200);
    if (!args.ok()) return args.Failure();
    if (opponent_uid == c.uid) return Fail(kSelf);
    if (game_type != "quiz" && game_type != "blindtest") return Invalid("Type de jeu inconnu.");
    const bool quiz = game_type == "quiz";
    // questionCount defaults to 5 only when the key is absent. A present but unusable value
    // becomes 0 and is refused.
    const int64_t count =
        in.contains("questionCount") ? IntArg(in, "questionCount").value_or(0) : 5;
    if (count != 5 && count != 10) return Invalid("Le nombre de questions doit être 5 ou 10.");
    const std::string theme_id = DuelThemeId(quiz, theme);
    if (theme_id.empty()) return Invalid("Thème inconnu.");
    std::optional<store::Document> opponent;
    // The opponent must be a plain id with a member document that is active and whose status is
    // not invited. A failed read is an internal error rather than a refusal.
    if (!common::IsPlainId(opponent_uid)) return Invalid("Adversaire inconnu.");
    if (auto s = store_.Get(MustPath(common::UserPath(c.org, opponent_uid)), &opponent); !s.ok()) {
      return Internal("opponent", s);
    }
    if (!opponent || !BoolField(opponent->fields, "isActive", true) ||
        StringField(opponent->fields, "status") == "invited") {
      return Invalid("Ce collègue ne peut pas être défié.");
    }

    // The id is drawn before the transaction and also seeds the question draw, so the questions
    // follow from the id. A clash with an existing duel is caught inside the transaction as
    // ALREADY_EXISTS.
    const std::string id = NewChallengeId();
    std::vector<games::QuestionMaterial> drawn;
    games::DrawError draw_error;
    if (!content_.Draw(quiz, theme_id, static_cast<int>(count), games::SeedOf(id), &drawn,
                       &draw_error) ||
        drawn.size() != static_cast<std::size_t>(count)) {
      std::cerr << "[duels] no questions for " << game_type << "/" << theme_id << ": "
                << draw_error.code << " " << draw_error.details << "\n";
      return Fail(kGenerationFailed);
    }
    // The public questions carry prompt (empty for blind tests), choices and, for blind tests, the
    // audio URL. The correct indexes go only to the separate answer key.
    store::Array questions, correct;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      store::Map q{{"index", static_cast<int64_t>(i)},
                   {"prompt", quiz ? drawn[i].prompt : std::string()},
                   {"choices", store::Array(drawn[i].options.begin(), drawn[i].options.end())}};
      if (!quiz) q["audioUrl"] = drawn[i].audio_url;
      questions.push_back(std::move(q));
      correct.push_back(drawn[i].correct);
    }

    const int64_t now = clock_();
    std::optional<store::Document> org;
    if (auto s = store_.Get(MustPath("orgs/" + c.org), &org); !s.ok()) return Internal("org", s);
    auto zone = zones_.Get(common::OrgTimeZoneName(org ? org->fields : store::Map{}));
    if (!zone) zone = jobs::TimeZone::Utc();
    // day_start is local midnight in the organisation's zone, or in UTC when no zone resolves, and
    // drives the daily limit. window reaches back kExpiryHours, the full lifetime a duel gets at
    // creation.
    const int64_t day_start = zone->StartOfDay(zone->LocalDate(now));
    const int64_t window = now - kExpiryHours * jobs::kMicrosPerHour;

    return Transact(
        store_, "create",
        [&](store::Transaction& tx, const Refusal** refusal) -> Status {
          // Duels that may still run: created within the window, by or against the caller.
          std::vector<store::Document> mine, theirs;
          store::Query q;
          q.collection = MustPath("orgs/" + c.org + "/challenges");
          q.filters = {MakeFilter("creatorUid", store::FilterOp::kEqual, c.uid),
                       MakeFilter("createdAt", store::FilterOp::kGreaterEqual,
                                  store::Timestamp{std::min(day_start, window)})};
          if (auto s = tx.RunQuery(q, &mine); !s.ok()) return s;
          // Duels created against the caller only need the window, because the daily limit counts
          // only duels the caller created.
          q.filters = {
              MakeFilter("opponentUid", store::FilterOp::kEqual, c.uid),
              MakeFilter("createdAt", store::FilterOp::kGreaterEqual, store::Timestamp{window})};
          if (auto s = tx.RunQuery(q, &theirs); !s.ok()) return s;
          int64_t today = 0;
          for (const auto& d : mine) {
            if (TimeField(d.fields, "createdAt").value_or(0) >= day_start) ++today;
          }
          if (today >= kMaxPerDay) return Refuse(kDailyLimit, refusal);
          // A duel with the same opponent blocks a new one while it is generating, or while it is
          // active and not yet past expiresAt, whichever of the two created it.
          auto running_with = [&](const std::vector<store::Document>& docs, const char* field) {
            return std::any_of(docs.begin(), docs.end(), [&](const store::Document& d) {
              const std::string status = StringField(d.fields, "status");
              return StringField(d.fields, field) == opponent_uid &&
                     (status == "generating" ||
                      (status == "active" && TimeField(d.fields, "expiresAt").value_or(0) > now));
            });
          };
          if (running_with(mine, "opponentUid") || running_with(theirs, "creatorUid")) {
            return Refuse(kDuplicate, refusal);
          }
          std::optional<store::Document> existing;
          if (auto s = tx.Get(MustPath(ChallengePath(c.org, id)), &existing); !s.ok()) return s;
          if (existing) return Refuse(kAlreadyExists, refusal);

          std::vector<zidaz::MoveResult> results;
          zidaz::ZidazMove fee = Move(c.org, c.uid, -kEntryFee, "challenge_entry",
                                      "Défi 1v1 contre " + NameOf(opponent->fields),
                                      "challenge_" + id + "_entry_" + c.uid);
          // The entry fee is staged first. If the move is not applied, the creation is refused as
          // insufficient balance and nothing of it commits.
          if (auto s = zidaz::StageMoves(tx, {fee}, &results); !s.ok()) return s;
          if (results[0].outcome != zidaz::MoveOutcome::kApplied) {
            return Refuse(kInsufficient, refusal);
          }
          // Both stats start null, which StatsOf reads as not played. expiresAt is now +
          // kExpiryHours, matching the window used above.
          tx.Stage(store::Write::Create(
              MustPath(ChallengePath(c.org, id)),
              {{"creatorUid", c.uid},
               {"opponentUid", opponent_uid},
               {"gameType", game_type},
               {"theme", theme},
               {"questionCount", count},
               {"status", "active"},
               {"questions", questions},
               {"creatorStats", nullptr},
               {"opponentStats", nullptr},
               {"createdAt", store::Timestamp{now}},
               {"expiresAt", store::Timestamp{now + kExpiryHours * jobs::kMicrosPerHour}},
               {"updatedAt", store::Timestamp{now}}}));
          // revealed starts empty; answerChallengeQuestion later fills revealed.<uid>.<index> for
          // each question the caller locks in.
          tx.Stage(store::Write::Create(MustPath(AnswerKeyPath(c.org, id)),
                                        {{"correct", correct}, {"revealed", store::Map{}}}));
          common::Notification note{
              c.org,
              opponent_uid,
              "challenge_invitation_" + id,
              "challenge_invitation",
              "Nouveau défi 1v1",
              NameOf(c.user) + " vous défie en " + (quiz ? "Quiz" : "Blind Test") + " (" + theme +
                  "). Vous avez " + std::to_string(kExpiryHours) + " h pour jouer.",
              store::Map{{"challengeId", id}},
              std::nullopt};
          return common::StageNotification(tx, note);
        },
        json::object{{"challengeId", id}});
  };
  out.push_back(std::move(create));

  // One answer locked in before the player sees the right one: the game shows each
  // answer's correction at once without the duel document ever carrying the answers.
  functions::FunctionDefinition answer;
  answer.name = "answerChallengeQuestion";
  answer.calls_per_minute = 120;
  answer.run = [this](const functions::CallContext& ctx, const json::value& data) {
    Caller c;
    if (auto refused = Admit(store_, ctx, data, true, &c)) return *refused;
    const json::object& in = data.as_object();
    const auto question = IntArg(in, "questionIndex");
    const auto choice = IntArg(in, "answerIndex");
    const auto time_ms = IntArg(in, "timeMs");
    // The question index range is only checked inside the transaction, against the answer key's
    // length.
    if (!question || !choice || !time_ms || *choice < -1 || *choice > 3) {
      return Invalid("Réponse invalide.");
    }
    // Set by the transaction body and read after the commit to build the reply.
    int64_t right = -1, locked_choice = *choice;
    const int64_t now = clock_();
    CallOutcome out = Transact(
        store_, "answer",
        [&](store::Transaction& tx, const Refusal** refusal) -> Status {
          store::Map challenge, key;
          bool creator = false;
          if (auto s = ReadForPlayer(tx, c, &challenge, &key, &creator, refusal); !s.ok()) {
            return s;
          }
          if (auto s = CheckPlayable(challenge, creator, now, refusal); !s.ok()) return s;
          const auto correct = CorrectOf(key);
          if (*question < 0 || *question >= static_cast<int64_t>(correct.size())) {
            return Refuse(kNotFound, refusal);
          }
          right = correct[*question];
          const auto locked = LockedOf(key, c.uid);
          // A repeated question returns the first locked answer and writes nothing, so the
          // correction shown first cannot be followed by a changed answer.
          if (auto it = locked.find(*question); it != locked.end()) {
            locked_choice = it->second.choice;  // Asked again: the first answer stands.
            return Status::Ok();
          }
          locked_choice = *choice;
          // Only the caller's entry for this question is written, with its time clamped. The
          // challenge document is not touched, so it never carries answers.
          tx.Stage(store::Write::Update(
              MustPath(AnswerKeyPath(c.org, c.challenge_id)),
              {{store::FieldPath({"revealed", c.uid, std::to_string(*question)}),
                store::Map{{"answerIndex", *choice},
                           {"timeMs", std::clamp<int64_t>(*time_ms, 0, kQuestionMs)}}}}));
          return Status::Ok();
        },
        json::object{});
    if (!out.ok()) return out;
    return CallOutcome::Ok(
        json::object{{"correctIndex", right},
                     {"answerIndex", locked_choice},
                     {"isCorrect", locked_choice >= 0 && locked_choice == right}});
  };
  out.push_back(std::move(answer));

  functions::FunctionDefinition submit;
  submit.name = "submitChallengeAnswers";
  submit.run = [this](const functions::CallContext& ctx, const json::value& data) {
    Caller c;
    if (auto refused = Admit(store_, ctx, data, true, &c)) return *refused;
    const int64_t now = clock_();
    PlayerStats mine;
    std::string outcome;
    bool resolved = false, malformed = false;
    CallOutcome out = Transact(
        store_, "submit",
        [&](store::Transaction& tx, const Refusal** refusal) -> Status {
          // The outputs are cleared at the start of each run, so a rerun of the body starts from a
          // clean state.
          outcome.clear();
          resolved = malformed = false;
          store::Map challenge, key;
          bool creator = false;
          if (auto s = ReadForPlayer(tx, c, &challenge, &key, &creator, refusal); !s.ok()) {
            return s;
          }
          if (auto s = CheckPlayable(challenge, creator, now, refusal); !s.ok()) return s;
          const auto correct = CorrectOf(key);
          std::vector<Answer> answers;
          if (!ReadAnswers(data.as_object(), correct.size(), &answers)) {
            malformed = true;
            return Status::InvalidArgument("answers");
          }
          const auto locked = LockedOf(key, c.uid);
          // Locked answers replace submitted ones for the same question, and locked questions
          // missing from the list are added. For example, locked {1: B} with submitted [{0: A},
          // {1: C}] judges A and B.
          for (auto& a : answers) {
            if (auto it = locked.find(a.question); it != locked.end()) a = it->second;
          }
          for (const auto& [index, a] : locked) {
            if (std::none_of(answers.begin(), answers.end(),
                             [&](const Answer& x) { return x.question == index; })) {
              answers.push_back(a);
            }
          }
          mine = Judge(correct, answers);
          std::vector<zidaz::ZidazMove> moves;
          if (!creator) {
            // The opponent's stake is taken as they play, so that a draw refunds two
            // fees and a win pays out what both put in.
            moves.push_back(Move(c.org, c.uid, -kEntryFee, "challenge_entry", "Défi 1v1 : mise",
                                 "challenge_" + c.challenge_id + "_entry_" + c.uid));
          }
          // The local copy gets the caller's stats too, because StageSettlement reads both sides
          // from it.
          challenge[StatsKey(creator)] = StatsMap(mine);
          tx.Stage(store::Write::Set(
              MustPath(ChallengePath(c.org, c.challenge_id)),
              {{StatsKey(creator), StatsMap(mine)}, {"updatedAt", store::Timestamp{now}}}, true));
          // Only the second player to submit settles the duel, since only then are the other
          // side's stats present. OutcomeOf always takes the creator first.
          if (const auto theirs = StatsOf(challenge, !creator)) {
            resolved = true;
            outcome = creator ? OutcomeOf(mine, *theirs) : OutcomeOf(*theirs, mine);
            if (auto s = StageSettlement(tx, c.org, c.challenge_id, challenge, outcome, "completed",
                                         now, &moves);
                !s.ok()) {
              return s;
            }
          }
          // All moves are staged in one call. results[0] is the opponent's fee only when the
          // caller is the opponent, because that fee was pushed before any settlement move.
          std::vector<zidaz::MoveResult> results;
          if (auto s = zidaz::StageMoves(tx, moves, &results); !s.ok()) return s;
          if (!creator && results[0].outcome != zidaz::MoveOutcome::kApplied) {
            return Refuse(kInsufficient, refusal);
          }
          return Status::Ok();
        },
        json::object{});
    // Checked before out, so a bad answer list is reported as invalid input rather than as an
    // internal error.
    if (malformed) return Invalid("Réponses invalides.");
    if (!out.ok()) return out;
    json::object result{{"resolved", resolved},
                        {"stats", json::object{{"score", mine.score},
                                               {"correctAnswers", mine.correct},
                                               {"totalTimeMs", mine.total_ms}}}};
    // outcome stays null until both sides have played.
    result["outcome"] = resolved ? json::value(outcome) : json::value(nullptr);
    return CallOutcome::Ok(std::move(result));
  };
  out.push_back(std::move(submit));

  functions::FunctionDefinition cancel;
  cancel.name = "cancelChallenge";
  cancel.calls_per_minute = 10;
  cancel.run = [this](const functions::CallContext& ctx, const json::value& data) {
    Caller c;
    if (auto refused = Admit(store_, ctx, data, true, &c)) return *refused;
    const int64_t now = clock_();
    return Transact(
        store_, "cancel",
        [&](store::Transaction& tx, const Refusal** refusal) -> Status {
          std::optional<store::Document> doc;
          if (auto s = tx.Get(MustPath(ChallengePath(c.org, c.challenge_id)), &doc); !s.ok()) {
            return s;
          }
          if (!doc) return Refuse(kNotFound, refusal);
          const store::Map& ch = doc->fields;
          const bool is_creator = StringField(ch, "creatorUid") == c.uid;
          if (!is_creator && StringField(ch, "opponentUid") != c.uid) {
            return Refuse(kNotFound, refusal);
          }
          // Only the creator may cancel, and only while the duel is active, unexpired and unplayed
          // by both sides. The refund then returns the single fee taken at creation.
          if (!is_creator || StringField(ch, "status") != "active" || StatsOf(ch, true) ||
              StatsOf(ch, false) || TimeField(ch, "expiresAt").value_or(0) <= now) {
            return Refuse(kCannotCancel, refusal);
          }
          std::vector<zidaz::MoveResult> results;
          if (auto s = zidaz::StageMoves(
                  tx,
                  {Move(c.org, c.uid, kEntryFee, "challenge_refund", "Défi 1v1 annulé",
                        "challenge_" + c.challenge_id + "_refund_" + c.uid)},
                  &results);
              !s.ok()) {
            return s;
          }
          tx.Stage(store::Write::Set(MustPath(ChallengePath(c.org, c.challenge_id)),
                                     {{"status", "cancelled"},
                                      {"completedAt", store::Timestamp{now}},
                                      {"updatedAt", store::Timestamp{now}}},
                                     true));
          return Status::Ok();
        },
        json::object{{"ok", true}, {"status", "cancelled"}});
  };
  out.push_back(std::move(cancel));
  return out;
}

Status Challenges::Sweep(int64_t now) {
  return common::ForEachActiveOrganisation(
      store_, "duels", [&](const std::string& org) { return SweepOrganisation(org, now); });
}

// Reads the active duels in one query outside any transaction. Each expired duel is settled in its
// own transaction, and a failure does not stop the others: the first error is returned after all
// have run.
Status Challenges::SweepOrganisation(const std::string& org_id, int64_t now) {
  store::Query q;
  q.collection = MustPath("orgs/" + org_id + "/challenges");
  q.filters = {MakeFilter("status", store::FilterOp::kEqual, "active")};
  std::vector<store::Document> running;
  if (auto s = store_.RunQuery(q, &running); !s.ok()) return s;
  std::vector<common::Notification> reminders;
  Status first = Status::Ok();
  for (const auto& doc : running) {
    const std::string id = doc.path.segments().back();
    const int64_t expires = TimeField(doc.fields, "expiresAt").value_or(0);
    if (expires <= now) {
      if (auto s = Expire(org_id, id, now); !s.ok() && first.ok()) first = s;
      continue;
    }
    // One reminder a day before the end and one in the last two hours; a player the
    // job first meets in the last two hours gets only the second.
    const int64_t left = expires - now;
    // For example, 30 h left gives no reminder, 20 h left gives stage 24h, and 90 min left gives
    // stage 2h.
    const char* stage = left <= 2 * jobs::kMicrosPerHour    ? "2h"
                        : left <= 24 * jobs::kMicrosPerHour ? "24h"
                                                            : nullptr;
    if (!stage) continue;
    // Hours are rounded up, so 90 min left is reported as 2 h.
    const int64_t hours = (left + jobs::kMicrosPerHour - 1) / jobs::kMicrosPerHour;
    for (bool creator : {true, false}) {
      // Only players who have not submitted yet are reminded.
      if (StatsOf(doc.fields, creator)) continue;
      const std::string uid = StringField(doc.fields, creator ? "creatorUid" : "opponentUid");
      // The stage is part of the notification id. Writing an existing cause changes nothing, as
      // the notification test checks, so repeated sweeps within one stage do not notify again.
      reminders.push_back({org_id, uid, "challenge_reminder_" + id + "_" + stage,
                           "challenge_reminder", "Défi en attente",
                           "Il vous reste " + std::to_string(hours) + " h pour jouer votre défi " +
                               TypeLabel(doc.fields) + ".",
                           store::Map{{"challengeId", id}}, std::nullopt});
    }
  }
  if (auto s = common::WriteNotifications(store_, reminders); !s.ok() && first.ok()) first = s;
  return first;
}

Status Challenges::Expire(const std::string& org_id, const std::string& id, int64_t now) {
  return store_.RunTransaction([&](store::Transaction& tx) -> Status {
    std::optional<store::Document> doc;
    if (auto s = tx.Get(MustPath(ChallengePath(org_id, id)), &doc); !s.ok()) return s;
    // The duel is read again inside the transaction because the sweep's query may be out of date
    // by now.
    if (!doc || StringField(doc->fields, "status") != "active" ||
        TimeField(doc->fields, "expiresAt").value_or(0) > now) {
      return Status::Ok();  // Settled meanwhile.
    }
    const bool creator_played = StatsOf(doc->fields, true).has_value();
    const bool opponent_played = StatsOf(doc->fields, false).has_value();
    // Whoever played wins by default, and with nobody the outcome is empty and the creator is
    // refunded. A duel where both played is already completed by submit, so it never reaches this
    // point.
    const std::string outcome = creator_played    ? "creator_wins"
                                : opponent_played ? "opponent_wins"
                                                  : "";
    std::vector<zidaz::ZidazMove> moves;
    if (auto s = StageSettlement(tx, org_id, id, doc->fields, outcome, "expired", now, &moves);
        !s.ok()) {
      return s;
    }
    std::vector<zidaz::MoveResult> results;
    // The settlement's moves are staged once, at the end, as StageSettlement expects of its
    // caller.
    return zidaz::StageMoves(tx, moves, &results);
  });
}

}  // namespace tessiv::duels
