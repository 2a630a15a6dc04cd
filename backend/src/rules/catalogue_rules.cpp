#include "rules/catalogue_rules.h"

#include "rules/conditions.h"

namespace tessiv::rules {
namespace {

using store::Value;

// A write that a member may do on a document carrying reactions and a comment count.
Rule SocialCounters() { return Any({ReactionToggle(), CounterStep("commentCount")}); }

int64_t IntOf(const store::Value* v, int64_t fallback) {
  return v && v->type() == Value::Type::kInt ? v->as_int() : fallback;
}
int64_t MicrosOf(const store::Value* v) {
  return v && v->type() == Value::Type::kTimestamp ? v->as_timestamp().micros : 0;
}

// The parent document of the written one ("…/events/e1" for "…/events/e1/rsvps/u1").
Rule ParentHas(std::function<bool(const store::Document&)> test, std::string message) {
  return [test = std::move(test), message = std::move(message)](const RuleContext& ctx) {
    const auto cut = ctx.path.rfind('/', ctx.path.rfind('/') - 1);
    const auto* parent = ctx.Read(ctx.path.substr(0, cut));
    return parent && test(*parent) ? Decision::Allow() : Decision::Deny(message);
  };
}

Rule ParentStatusIn(std::set<std::string> statuses) {
  return ParentHas(
      [statuses](const store::Document& d) {
        return statuses.count(FieldString(&d, "status")) > 0;
      },
      "Missing or insufficient permissions: not possible in this state.");
}

// A gift (or its comments) is seen by everybody when public, else by its two parties.
bool GiftVisible(const RuleContext& ctx, const store::Document* gift) {
  if (!gift) return true;  // A missing gift reads as null.
  const auto* pub = Field(gift, "isPublic");
  return (pub && pub->type() == Value::Type::kBool && pub->as_bool()) ||
         FieldString(gift, "senderUid") == ctx.auth.uid ||
         FieldString(gift, "receiverUid") == ctx.auth.uid;
}

Rule GiftReadable() {
  return [](const RuleContext& ctx) {
    return GiftVisible(ctx, ctx.before) ? Decision::Allow()
                                        : Decision::Deny("Missing or insufficient permissions.");
  };
}

Rule GiftParentReadable() {
  return [](const RuleContext& ctx) {
    if (ctx.Var("parentColl") != "gifts") return Decision::Allow();
    const auto* gift = ctx.Read("orgs/" + ctx.Var("orgId") + "/gifts/" + ctx.Var("parentId"));
    return gift && GiftVisible(ctx, gift) ? Decision::Allow()
                                          : Decision::Deny("Missing or insufficient permissions.");
  };
}

// The anti-cheat referee for live-game answers. The messages matter: the client treats
// "already" and "time" as final and retries anything else.
Rule RefereeAnswer() {
  return [](const RuleContext& ctx) {
    if (ctx.before) return Decision::Deny("Permission denied: already answered.");
    const std::string game_path = ctx.path.substr(0, ctx.path.rfind("/responses/"));
    const auto* game = ctx.Read(game_path);
    const auto* player = ctx.Read(game_path + "/players/" + ctx.auth.uid);
    if (!game || !player) return Decision::Deny("Permission denied: not a player of this game.");
    const auto* left = Field(player, "hasLeftGame");
    if (left && left->type() == Value::Type::kBool && left->as_bool()) {
      return Decision::Deny("Permission denied: left the game.");
    }
    const std::string status = FieldString(game, "status");
    const int64_t question = IntOf(Field(ctx.after, "questionIndex"), -1);
    bool open = false;
    if (status == "playing") {
      open = question == IntOf(Field(game, "currentQuestionIndex"), -2);
    } else if (status == "tiebreaker_playing") {
      const auto* ids = Field(game, "tiebreakerPlayerIds");
      bool listed = false;
      if (ids && ids->type() == Value::Type::kArray) {
        for (const auto& id : ids->as_array()) listed |= id == Value(ctx.auth.uid);
      }
      open = listed && question == IntOf(Field(game, "tiebreakerQuestionIndex"), -2);
    }
    if (!open) return Decision::Deny("Permission denied: the question is not open.");
    constexpr int64_t kGraceMicros = 1'500'000;
    const int64_t ends = MicrosOf(Field(game, "questionEndsAt"));
    if (ends && ctx.now_micros > ends + kGraceMicros) {
      return Decision::Deny("Permission denied: time is up for this question.");
    }
    return Decision::Allow();
  };
}

}  // namespace

std::vector<PathRules> CatalogueRules() {
  const Rule member = InOrg();
  const Rule self_uid = All({InOrg(), IsSelf("uid")});
  std::vector<PathRules> r;

  // ---- Organisation and members ----
  r.push_back({"orgs/{orgId}", member, nullptr, nullptr, nullptr, nullptr});
  r.push_back({"orgs/{orgId}/services/{id}", member, member, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/users/{uid}", member, member, nullptr,
       All({self_uid, OnlyChanges({"pseudo", "photoURL", "photoPath", "featuresSeen", "updatedAt"}),
            Any({AfterString("pseudo", 3, 50), AfterEquals("pseudo", nullptr),
                 [](const RuleContext& c) {
                   return Field(c.after, "pseudo") ? Decision::Deny("Invalid 'pseudo'.")
                                                   : Decision::Allow();
                 }}),
            AfterIsNullOrString("photoURL", 2048), AfterIsNullOrString("photoPath", 512),
            [](const RuleContext& c) {
              const auto* seen = Field(c.after, "featuresSeen");
              if (!seen) return Decision::Allow();
              if (seen->type() != Value::Type::kMap) {
                return Decision::Deny("Invalid 'featuresSeen'.");
              }
              for (const auto& [k, v] : seen->as_map()) {
                if (v.type() != Value::Type::kBool) {
                  return Decision::Deny("Invalid 'featuresSeen." + k + "'.");
                }
              }
              return Decision::Allow();
            }}),
       nullptr});
  r.push_back({"orgs/{orgId}/invitations/{id}", member, member, nullptr, nullptr, nullptr});
  r.push_back({"orgs/{orgId}/managerScopes/{uid}", All({member, Any({IsSelf("uid"), Admin()})}),
               All({member, Admin()}), nullptr, nullptr, nullptr});

  // ---- A member's own data ----
  r.push_back({"orgs/{orgId}/users/{uid}/notifications/{id}", self_uid, self_uid, nullptr,
               All({self_uid, OnlyChanges({"isRead", "readAt"}), AfterEquals("isRead", true)}),
               nullptr});
  r.push_back(
      {"orgs/{orgId}/users/{uid}/engagement/{id}", self_uid, self_uid, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/users/{uid}/ledger/{id}", self_uid, self_uid, nullptr, nullptr, nullptr});
  const Rule wall_read_status = All({
      self_uid,
      [](const RuleContext& c) {
        return c.Var("id") == "wallReadStatus" ? Decision::Allow() : Decision::Deny();
      },
      OnlyFields({"seen", "updatedAt"}),
      [](const RuleContext& c) {
        const auto* seen = Field(c.after, "seen");
        if (!seen || seen->type() != Value::Type::kMap) return Decision::Deny("Invalid 'seen'.");
        for (const auto& [k, v] : seen->as_map()) {
          if (v.type() != Value::Type::kInt || v.as_int() < 0) {
            return Decision::Deny("Invalid 'seen." + k + "': a count is expected.");
          }
        }
        return Decision::Allow();
      },
  });
  r.push_back({"orgs/{orgId}/users/{uid}/meta/{id}", self_uid, nullptr, wall_read_status,
               wall_read_status, nullptr});
  r.push_back({"orgs/{orgId}/wallets/{uid}", self_uid, nullptr, nullptr,
               All({self_uid, OnlyChanges({"pendingCelebration"}),
                    AfterEquals("pendingCelebration", nullptr)}),
               nullptr});

  // ---- Check-ins: private to their author ----
  r.push_back(
      {"orgs/{orgId}/checkins/{id}",
       All({member, Any({DocFieldIsCaller("userId"),
                         [](const RuleContext& c) {
                           return !c.before && c.Var("id").rfind(c.auth.uid + "_", 0) == 0
                                      ? Decision::Allow()
                                      : Decision::Deny("Missing or insufficient permissions.");
                         }})}),
       All({member, QueryFiltersCaller("userId")}),
       All({member,
            [](const RuleContext& c) {
              return c.before ? Decision::Deny("Already checked in this week.") : Decision::Allow();
            },
            AfterIsCaller("userId"), AfterEqualsVar("orgId", "orgId"), AfterEqualsVar("id", "id"),
            [](const RuleContext& c) {
              return c.Var("id") == c.auth.uid + "_" + FieldString(c.after, "weekKey")
                         ? Decision::Allow()
                         : Decision::Deny("Invalid check-in id.");
            },
            AfterIn("status", {"working", "on_leave", "sick"}),
            [](const RuleContext& c) {
              const auto* score = Field(c.after, "score");
              if (FieldString(c.after, "status") != "working") {
                return score ? Decision::Deny("Only a working week has a score.")
                             : Decision::Allow();
              }
              return score && score->is_number() && score->as_number() >= 1 &&
                             score->as_number() <= 5
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'score'.");
            }}),
       nullptr, nullptr});

  // ---- Flash moods ----
  r.push_back(
      {"orgs/{orgId}/flashmoods/{id}", member, member,
       All({member, ManagerLike(), AfterIsCaller("createdBy"), AfterEqualsVar("orgId", "orgId"),
            AfterString("question", 1, 200), AfterIn("questionType", {"yes_no", "rating"}),
            AfterIn("audienceType", {"organization", "services"}),
            AfterEquals("status", "active")}),
       nullptr, nullptr});
  r.push_back({"orgs/{orgId}/flashmoods/{fid}/responses/{uid}", self_uid, nullptr,
               All({self_uid,
                    [](const RuleContext& c) {
                      return c.before ? Decision::Deny("Already answered.") : Decision::Allow();
                    },
                    AfterIsCaller("uid"),
                    [](const RuleContext& c) {
                      const auto* mood =
                          c.Read("orgs/" + c.Var("orgId") + "/flashmoods/" + c.Var("fid"));
                      if (!mood || FieldString(mood, "status") != "active" ||
                          MicrosOf(Field(mood, "expiresAt")) <= c.now_micros) {
                        return Decision::Deny("This flash mood is closed.");
                      }
                      const auto* answer = Field(c.after, "answer");
                      if (FieldString(mood, "questionType") == "rating") {
                        return answer && answer->type() == Value::Type::kInt &&
                                       answer->as_int() >= 1 && answer->as_int() <= 5
                                   ? Decision::Allow()
                                   : Decision::Deny("Invalid 'answer'.");
                      }
                      return AfterIn("answer", {"yes", "no", "no_opinion"})(c);
                    }}),
               nullptr, nullptr});

  // ---- Zidaz: gifts are created by members; everything else moves on the server ----
  r.push_back(
      {"orgs/{orgId}/gifts/{id}", All({member, GiftReadable()}),
       All({member, Any({QueryFiltersValue("isPublic", true), QueryFiltersCaller("senderUid"),
                         QueryFiltersCaller("receiverUid")})}),
       All({member, AfterIsCaller("senderUid"), AfterEqualsVar("orgId", "orgId"),
            [](const RuleContext& c) {
              const auto* amount = Field(c.after, "amount");
              const std::string to = FieldString(c.after, "receiverUid");
              if (to.empty() || to == c.auth.uid) {
                return Decision::Deny("A gift goes to somebody else.");
              }
              return amount && amount->type() == Value::Type::kInt && amount->as_int() > 0
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'amount'.");
            },
            AfterString("message", 0, 500), AfterEquals("status", "pending"),
            AfterEquals("thanked", false)}),
       All({member, GiftReadable(), SocialCounters()}), nullptr});
  r.push_back({"orgs/{orgId}/leaderboards/{id}", member, member, nullptr, nullptr, nullptr});

  // ---- Wall ----
  const Rule post_content = [](const RuleContext& c) {
    const auto* image = Field(c.after, "imageURL");
    const bool has_image =
        image && image->type() == Value::Type::kString && !image->as_string().empty();
    return AfterString("content", has_image ? 0 : 1, 140)(c);
  };
  r.push_back(
      {"orgs/{orgId}/wallPosts/{id}", member, member,
       All({member, AfterEquals("type", "user_post"), AfterIsCaller("authorUid"),
            AfterEqualsVar("orgId", "orgId"), post_content}),
       All({member,
            Any({All({DocFieldIsCaller("authorUid"), AfterEquals("type", "user_post"),
                      OnlyChanges({"content", "updatedAt"}), AfterString("content", 1, 140)}),
                 SocialCounters()})}),
       All({member, DocFieldIsCaller("authorUid"), [](const RuleContext& c) {
              return FieldString(c.before, "type") == "user_post"
                         ? Decision::Allow()
                         : Decision::Deny("Only your own posts can be deleted.");
            }})});
  const Rule comment_read = All({member, GiftParentReadable()});
  r.push_back({"orgs/{orgId}/{parentColl}/{parentId}/comments/{id}", comment_read, comment_read,
               All({comment_read, AfterIsCaller("authorUid"), AfterString("content", 0, 140),
                    [](const RuleContext& c) {
                      const std::string coll = c.Var("parentColl");
                      return coll == "gifts" || coll == "wallPosts"
                                 ? Decision::Allow()
                                 : Decision::Deny("Missing or insufficient permissions.");
                    }}),
               All({comment_read,
                    Any({All({DocFieldIsCaller("authorUid"), OnlyChanges({"content", "updatedAt"}),
                              AfterString("content", 1, 140)}),
                         ReactionToggle()})}),
               All({comment_read, DocFieldIsCaller("authorUid")})});

  // ---- Team gifts ----
  r.push_back({"orgs/{orgId}/teamGifts/{id}", member, member,
               All({member, AfterIsCaller("organizerUid"), AfterEqualsVar("orgId", "orgId"),
                    AfterString("name", 1, 80), AfterEquals("status", "draft"),
                    AfterEquals("totalAmount", 0), AfterEquals("contributionCount", 0),
                    [](const RuleContext& c) {
                      const std::string to = FieldString(c.after, "beneficiaryUid");
                      return !to.empty() && to != c.auth.uid
                                 ? Decision::Allow()
                                 : Decision::Deny("The beneficiary must be somebody else.");
                    }}),
               nullptr, nullptr});
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/contributions/{id}", member, member, nullptr, nullptr,
               nullptr});
  const Rule thank_you = All(
      {member,
       [](const RuleContext& c) {
         return c.Var("id") == "message" ? Decision::Allow() : Decision::Deny();
       },
       AfterIsCaller("beneficiaryUid"), AfterString("message", 1, 500),
       ParentHas([](const store::Document& gift) { return FieldString(&gift, "status") == "sent"; },
                 "Only a sent team gift can be thanked."),
       [](const RuleContext& c) {
         const auto* gift = c.Read("orgs/" + c.Var("orgId") + "/teamGifts/" + c.Var("tid"));
         return FieldString(gift, "beneficiaryUid") == c.auth.uid
                    ? Decision::Allow()
                    : Decision::Deny("Only the beneficiary may thank.");
       }});
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/thankYou/{id}", member, member, thank_you, thank_you,
               nullptr});

  // ---- Events ----
  r.push_back(
      {"orgs/{orgId}/events/{id}", member, member,
       All({member, AfterIsCaller("organizerUid"), AfterEqualsVar("orgId", "orgId"),
            AfterString("title", 3, 100), AfterIn("status", {"upcoming", "polling"}),
            AfterEquals("goingCount", 0)}),
       All({member, DocFieldIsCaller("organizerUid"),
            OnlyChanges({"startAt", "status", "audienceUserIds", "pollingSentAt", "updatedAt"}),
            [](const RuleContext& c) {
              const std::string from = FieldString(c.before, "status");
              const std::string to = FieldString(c.after, "status");
              if (from == to) return Decision::Allow();
              if (to == "cancelled" && from != "past") return Decision::Allow();
              if (from == "polling" && to == "upcoming") return Decision::Allow();
              return Decision::Deny("This event cannot move from " + from + " to " + to + ".");
            }}),
       nullptr});
  const Rule rsvp = All({self_uid, AfterIsCaller("uid"), AfterIn("status", {"going", "cancelled"}),
                         ParentStatusIn({"upcoming"})});
  r.push_back({"orgs/{orgId}/events/{eid}/rsvps/{uid}", member, member, rsvp, rsvp, nullptr});
  const Rule vote =
      All({self_uid, AfterIsCaller("uid"), ParentStatusIn({"polling"}), [](const RuleContext& c) {
             const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
             const auto* dates = Field(event, "proposedDates");
             const auto* picked = Field(c.after, "votedDateIndexes");
             const int64_t n = dates && dates->type() == Value::Type::kArray
                                   ? static_cast<int64_t>(dates->as_array().size())
                                   : 0;
             if (!picked || picked->type() != Value::Type::kArray) {
               return Decision::Deny("Invalid 'votedDateIndexes'.");
             }
             for (const auto& i : picked->as_array()) {
               if (i.type() != Value::Type::kInt || i.as_int() < 0 || i.as_int() >= n) {
                 return Decision::Deny("Invalid 'votedDateIndexes'.");
               }
             }
             return Decision::Allow();
           }});
  r.push_back({"orgs/{orgId}/events/{eid}/votes/{uid}", member, member, vote, vote,
               All({self_uid, ParentStatusIn({"polling"})})});
  r.push_back(
      {"orgs/{orgId}/events/{eid}/feedback/{uid}", member, member,
       All({self_uid,
            [](const RuleContext& c) {
              return c.before ? Decision::Deny("Feedback was already given.") : Decision::Allow();
            },
            AfterIsCaller("uid"), ParentStatusIn({"past"}),
            [](const RuleContext& c) {
              const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
              if (FieldString(event, "organizerUid") == c.auth.uid) {
                return Decision::Deny("The organiser does not rate their own event.");
              }
              const int64_t deadline = MicrosOf(Field(event, "feedbackDeadline"));
              if (deadline && c.now_micros > deadline) {
                return Decision::Deny("The feedback period is over.");
              }
              const auto* present = Field(c.after, "wasPresent");
              const int64_t rating = IntOf(Field(c.after, "rating"), -1);
              const bool was =
                  present && present->type() == Value::Type::kBool && present->as_bool();
              return (was ? rating >= 1 && rating <= 5 : rating == 0)
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'rating'.");
            },
            AfterIsNullOrString("comment", 500)}),
       nullptr, nullptr});

  // ---- Duels: only their two players ----
  r.push_back(
      {"orgs/{orgId}/challenges/{id}",
       All({member, Any({DocFieldIsCaller("creatorUid"), DocFieldIsCaller("opponentUid"),
                         [](const RuleContext& c) {
                           return c.before ? Decision::Deny() : Decision::Allow();
                         }})}),
       All({member, Any({QueryFiltersCaller("creatorUid"), QueryFiltersCaller("opponentUid")})}),
       nullptr, nullptr, nullptr});

  // ---- Live games ----
  r.push_back({"orgs/{orgId}/addons/{addon}", member, member, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/addons/blindtest/games/{gid}", member, member, nullptr, nullptr, nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/players/{uid}", member, member, nullptr,
               All({self_uid, OnlyChanges({"hasLeftGame"}), AfterEquals("hasLeftGame", true)}),
               nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/questions/{id}", member, member, nullptr,
               nullptr, nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/registrations/{id}", member, member,
               nullptr, nullptr, nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/responses/{id}",
               All({member, Any({DocFieldIsCaller("uid"),
                                 [](const RuleContext& c) {
                                   return !c.before && c.Var("id").size() > c.auth.uid.size() &&
                                                  c.Var("id").ends_with("_" + c.auth.uid)
                                              ? Decision::Allow()
                                              : Decision::Deny();
                                 }})}),
               All({member, QueryFiltersCaller("uid")}),
               All({member, AfterIsCaller("uid"), RefereeAnswer(),
                    [](const RuleContext& c) {
                      const int64_t q = IntOf(Field(c.after, "questionIndex"), -1);
                      const int64_t a = IntOf(Field(c.after, "answerIndex"), -1);
                      return c.Var("id") == std::to_string(q) + "_" + c.auth.uid && a >= 0 && a <= 3
                                 ? Decision::Allow()
                                 : Decision::Deny("Permission denied: malformed answer.");
                    },
                    AfterEquals("processed", false)}),
               nullptr, nullptr});
  r.push_back({"orgs/{orgId}/addons/blindtest/games/{gid}/reactions/{id}", member, member,
               All({member, AfterIsCaller("uid"), AfterString("emoji", 1, 16),
                    AfterIsNullOrString("text", 120), ParentStatusIn({"lobby"})}),
               nullptr, nullptr});

  // ---- Prediction leagues and contests (written by the server) ----
  const Rule signed_in = SignedIn();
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
  r.push_back({"orgs/{orgId}/addons/concours/concours/{cid}/votes/{id}",
               All({member, DocFieldIsCaller("userId")}),
               All({member, QueryFiltersCaller("userId")}), nullptr, nullptr, nullptr});

  // ---- Manager space ----
  r.push_back({"orgs/{orgId}/managerStats/{id}",
               All({member, ManagerLike(),
                    [](const RuleContext& c) {
                      const std::string id = c.Var("id");
                      if (!id.ends_with("_global") && id.find("_global_") == std::string::npos) {
                        return Decision::Allow();
                      }
                      return Admin()(c);
                    }}),
               nullptr, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/reports/{id}", All({member, Admin()}), All({member, Admin()}), nullptr,
       All({member, Admin(),
            OnlyChanges({"sharePasswordHash", "orgId", "orgName", "orgLogoUrl", "updatedAt"}),
            [](const RuleContext& c) {
              const std::string hash = FieldString(c.after, "sharePasswordHash");
              const bool hex = hash.size() == 64 &&
                               hash.find_first_not_of("0123456789abcdef") == std::string::npos;
              return hex ? Decision::Allow() : Decision::Deny("Invalid 'sharePasswordHash'.");
            },
            AfterEqualsVar("orgId", "orgId")}),
       All({member, Admin()})});
  return r;
}

}  // namespace tessiv::rules
