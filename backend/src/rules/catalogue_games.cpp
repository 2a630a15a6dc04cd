// Access rules for duels, live games, prediction leagues and contests.
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

// The anti-cheat referee for live-game answers. The messages matter: the client treats
// "already" and "time" as final and retries anything else.
Rule RefereeAnswer() {
  // An existing document at the answer's path means this caller has already answered, so any
  // earlier state is refused before the game is read.
  return [](const RuleContext& ctx) {
    if (ctx.before) return Decision::Deny("Permission denied: already answered.");
    // The game is the path up to its responses segment:
    // "orgs/o1/addons/blindtest/games/g1/responses/3_u1" gives
    // "orgs/o1/addons/blindtest/games/g1".
    const std::string game_path = ctx.path.substr(0, ctx.path.rfind("/responses/"));
    const auto* game = ctx.Read(game_path);
    const auto* player = ctx.Read(game_path + "/players/" + ctx.auth.uid);
    if (!game || !player) return Decision::Deny("Permission denied: not a player of this game.");
    const auto* left = Field(player, "hasLeftGame");
    // Only a boolean true blocks the answer; a missing or non-boolean hasLeftGame lets the player
    // answer.
    if (left && left->type() == Value::Type::kBool && left->as_bool()) {
      return Decision::Deny("Permission denied: left the game.");
    }
    const std::string status = FieldString(game, "status");
    // The fallbacks differ, so a missing index on either side never matches: an answer without
    // questionIndex gives -1, and a game without its index gives -2.
    const int64_t question = IntOf(Field(ctx.after, "questionIndex"), -1);
    bool open = false;
    // Only these two statuses can open a question; any other status leaves open false, and the
    // answer is refused.
    if (status == "playing") {
      open = question == IntOf(Field(game, "currentQuestionIndex"), -2);
    } else if (status == "tiebreaker_playing") {
      const auto* ids = Field(game, "tiebreakerPlayerIds");
      bool listed = false;
      if (ids && ids->type() == Value::Type::kArray) {
        // A tiebreaker answer needs the caller in tiebreakerPlayerIds; a missing or non-array list
        // leaves listed false.
        for (const auto& id : ids->as_array()) listed |= id == Value(ctx.auth.uid);
      }
      open = listed && question == IntOf(Field(game, "tiebreakerQuestionIndex"), -2);
    }
    if (!open) return Decision::Deny("Permission denied: the question is not open.");
    // Answers get 1.5 s past the stated end. With questionEndsAt at 10,000,000 µs, an answer at
    // 11,500,000 still passes and one at 11,500,001 is refused.
    constexpr int64_t kGraceMicros = 1'500'000;
    // MicrosOf gives 0 for a missing or non-timestamp field, so a game with no end time skips the
    // time check entirely.
    const int64_t ends = MicrosOf(Field(game, "questionEndsAt"));
    if (ends && ctx.now_micros > ends + kGraceMicros) {
      return Decision::Deny("Permission denied: time is up for this question.");
    }
    return Decision::Allow();
  };
}

// Lobby reactions are direct writes, so the pace of one player is kept here: the screen
// sends at most one every 400 ms, a script flooding the lobby is refused. Put it last in
// an All() so that only reactions otherwise accepted count.
Rule ReactionPace() {
  // A reaction is accepted only if 300 ms have passed since the caller's last accepted one and
  // fewer than 30 were accepted in the last 60 s.
  constexpr int64_t kMinGapMicros = 300'000;
  constexpr int64_t kWindowMicros = 60'000'000;
  constexpr std::size_t kPerWindow = 30;
  struct Pace {
    std::mutex mutex;
    std::map<std::string, std::deque<int64_t>> sent;  // "{org}/{uid}" → accepted times.
  };
  // The table lives in the returned closure, so every call of this Rule shares it, while each
  // ReactionPace() call starts its own table.
  auto pace = std::make_shared<Pace>();
  return [pace](const RuleContext& c) {
    const int64_t now = c.now_micros;
    std::lock_guard lock(pace->mutex);
    // Pruning runs only when the table holds more than 10,000 callers. It drops callers with no
    // accepted time inside the window and stops as soon as the count is back to 10,000.
    for (auto it = pace->sent.begin(); pace->sent.size() > 10'000 && it != pace->sent.end();) {
      it = !it->second.empty() && it->second.back() > now - kWindowMicros ? std::next(it)
                                                                          : pace->sent.erase(it);
    }
    // The key joins organisation and uid, so a user is paced separately in each organisation;
    // operator[] creates an empty history for a new caller.
    auto& times = pace->sent[c.Var("orgId") + "/" + c.auth.uid];
    while (!times.empty() && times.front() <= now - kWindowMicros) times.pop_front();
    // For example, after an accepted reaction at 0, a try at 200,000 µs is refused, and a 31st
    // reaction inside one minute is refused.
    if ((!times.empty() && now - times.back() < kMinGapMicros) || times.size() >= kPerWindow) {
      return Decision::Deny("Permission denied: too many reactions, wait a moment.");
    }
    // Only accepted reactions are recorded, so refused tries do not push the next allowed time
    // further away.
    times.push_back(now);
    return Decision::Allow();
  };
}

}  // namespace

std::vector<PathRules> GameRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

  // clang-format off
  const Schema leaving{{
      // field         type          presence   source
      {"hasLeftGame",  Const(true),  kRequired},
  }};
  const Schema answer{{
      // field              type                 presence            source
      {"id",                Text(1, 200),        kFixed,             PathVar("id")},
      {"questionIndex",     Int(0, 1'000),       kRequired | kFixed},
      {"uid",               Text(1, 128),        kRequired | kFixed, Caller()},
      {"answer",            Text(0, 300).OrNull(), kFixed},
      {"answerIndex",       Int(0, 3),           kRequired | kFixed},
      {"submittedAt",       Time(),              kFixed,             ServerTime()},
      {"clientSubmittedAt", Number(0),           kFixed},
      {"isCorrect",         Const(nullptr),      kFixed},
      {"pointsAwarded",     Const(nullptr),      kFixed},
      {"wasBlocked",        Const(false),        kFixed},
      {"processed",         Const(false),        kRequired | kFixed},
  }};
  const Schema lobby_reaction{{
      // field          type                    presence            source
      {"emoji",         Text(1, 16),            kRequired | kFixed},
      {"uid",           Text(1, 128),           kRequired | kFixed, Caller()},
      {"displayName",   Text(0, 100),           kFixed},
      {"text",          Text(0, 120).OrNull(),  kFixed},
      {"createdAt",     Time(),                 kFixed,             ServerTime()},
  }};
  // clang-format on

  // ---- Duels: only their two players. Their answer keys (challengeKeys) have no rule:
  // the server alone reads them. ----
  r.push_back(
      {"orgs/{orgId}/challenges/{id}",
       All({member, Any({DocFieldIsCaller("creatorUid"), DocFieldIsCaller("opponentUid"),
                         [](const RuleContext& c) {
                           // With no stored challenge there is no player field to compare, so a
                           // member may read a missing id.
                           return c.before ? Decision::Deny() : Decision::Allow();
                         }})}),
       All({member, Any({QueryFiltersCaller("creatorUid"), QueryFiltersCaller("opponentUid")})}),
       nullptr, nullptr, nullptr});

  // ---- Live games ----
  r.push_back({"orgs/{orgId}/addons/{addon}", member, member, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/addons/blindtest/games/{gid}", member, member, nullptr, nullptr, nullptr});
  // A player may change only their own record, and only to set hasLeftGame to true, so leaving
  // cannot be undone from the client.
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/players/{uid}", member, member, nullptr,
               All({self_uid, OnlyChanges({"hasLeftGame"}), AfterEquals("hasLeftGame", true)}),
               nullptr, nullptr, leaving});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/questions/{id}", member, member, nullptr,
               nullptr, nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/registrations/{id}", member, member,
               nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/addons/blindtest/games/{gid}/responses/{id}",
       All({member, Any({DocFieldIsCaller("uid"),
                         [](const RuleContext& c) {
                           // A missing response may be read when its id ends in "_" plus the
                           // caller's uid, such as "3_u1" for u1; a stored one needs a matching
                           // uid field instead.
                           return !c.before && c.Var("id").size() > c.auth.uid.size() &&
                                          c.Var("id").ends_with("_" + c.auth.uid)
                                      ? Decision::Allow()
                                      : Decision::Deny();
                         }})}),
       All({member, QueryFiltersCaller("uid")}),
       All({member, AfterIsCaller("uid"), RefereeAnswer(),
            [](const RuleContext& c) {
              // The id must be "{questionIndex}_{uid}": question 3 from u1 gives "3_u1", so each
              // player has one document per question. answerIndex must lie in 0..3.
              const int64_t q = IntOf(Field(c.after, "questionIndex"), -1);
              const int64_t a = IntOf(Field(c.after, "answerIndex"), -1);
              return c.Var("id") == std::to_string(q) + "_" + c.auth.uid && a >= 0 && a <= 3
                         ? Decision::Allow()
                         : Decision::Deny("Permission denied: malformed answer.");
            },
            AfterEquals("processed", false),
            // After the referee, so that its "already" and "time" come first.
            OnlyFields({"id", "questionIndex", "uid", "answer", "answerIndex", "submittedAt",
                        "clientSubmittedAt", "isCorrect", "pointsAwarded", "wasBlocked",
                        "processed"}),
            AfterEqualsVar("id", "id"), AfterIsNullOrString("answer", 300),
            AfterEquals("isCorrect", nullptr), AfterEquals("pointsAwarded", nullptr),
            AfterEquals("wasBlocked", false)}),
       // A second write of an answer (a "set" over the first) is a duplicate.
       [](const RuleContext&) { return Decision::Deny("Permission denied: already answered."); },
       nullptr, nullptr, answer});
  // Reactions are created only while the parent game's status is "lobby".
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/reactions/{id}", member, member,
               All({member, OnlyFields({"emoji", "uid", "displayName", "createdAt", "text"}),
                    AfterIsCaller("uid"), AfterString("emoji", 1, 16),
                    AfterString("displayName", 1, 100), AfterIsTimestamp("createdAt"),
                    AfterIsNullOrString("text", 120), ParentStatusIn({"lobby"}), ReactionPace()}),
               nullptr, nullptr, nullptr, lobby_reaction});

  // ---- Prediction leagues and contests (written by the server) ----
  const Rule signed_in = SignedIn();
  // Leagues are read by any signed-in user without an organisation check, while their assignments
  // require membership.
  r.push_back({"pronosticLeagues/{id}", signed_in, signed_in, nullptr, nullptr, nullptr});
  r.push_back(
      {"pronosticLeagues/{lid}/assignedOrgs/{orgId}", member, member, nullptr, nullptr, nullptr});
  r.push_back(
      {"pronosticLeagues/{lid}/pronostics/{id}", signed_in, signed_in, nullptr, nullptr, nullptr});
  for (const char* sub : {"participants", "leaderboard", "cycleLedger"}) {
    r.push_back({std::string("orgs/{orgId}/addons/pronostics/leagues/{lid}/") + sub + "/{id}",
                 member, member, nullptr, nullptr, nullptr});
  }
  r.push_back({"orgs/{orgId}/addons/pronostics/leagues/{lid}/responses/{id}",
               All({member,
                    [](const RuleContext& c) {
                      // The empty-uid test is needed because an empty uid makes the suffix just
                      // "_", which any id ending in "_" would match.
                      return c.Var("id").ends_with("_" + c.auth.uid) && !c.auth.uid.empty()
                                 ? Decision::Allow()
                                 : Decision::Deny("Missing or insufficient permissions.");
                    }}),
               nullptr, nullptr, nullptr, nullptr});
  r.push_back({"concours/{id}", signed_in, signed_in, nullptr, nullptr, nullptr});
  r.push_back({"concours/{cid}/assignedOrgs/{orgId}", member, member, nullptr, nullptr, nullptr});
  for (const char* sub : {"submissions", "comments"}) {
    r.push_back({std::string("orgs/{orgId}/addons/concours/concours/{cid}/") + sub + "/{id}",
                 member, member, nullptr, nullptr, nullptr});
  }
  // A vote is read only by the member named in its userId, and a listing must filter userId on the
  // caller.
  r.push_back({"orgs/{orgId}/addons/concours/concours/{cid}/votes/{id}",
               All({member, DocFieldIsCaller("userId")}),
               All({member, QueryFiltersCaller("userId")}), nullptr, nullptr, nullptr});

  return r;
}

}  // namespace tessiv::rules
