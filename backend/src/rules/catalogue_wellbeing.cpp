// Access rules for check-ins and flash moods.
#include "rules/catalogue_parts.h"
#include "rules/manager_scope.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

std::vector<PathRules> WellbeingRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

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
            AfterIn("audienceType", {"organization", "services"}), AfterEquals("status", "active"),
            // A manager asks their own scope only; the server narrows "the whole
            // organisation" to it (wellbeing/flash_moods.h).
            [](const RuleContext& c) {
              ScopeAccess access;
              if (!LoadScopeAccess(c.store, c.Var("orgId"), c.auth.uid, &access).ok() ||
                  (!access.admin && access.services.empty())) {
                return Decision::Deny("Missing or insufficient permissions: no team to ask.");
              }
              const auto* ids = Field(c.after, "audienceServiceIds");
              if (!ids) return Decision::Allow();
              if (ids->type() != Value::Type::kArray || ids->as_array().size() > 500) {
                return Decision::Deny("Invalid 'audienceServiceIds'.");
              }
              for (const auto& id : ids->as_array()) {
                if (id.type() != Value::Type::kString) {
                  return Decision::Deny("Invalid 'audienceServiceIds'.");
                }
                if (FieldString(c.after, "audienceType") == "services" &&
                    !access.Allows(id.as_string())) {
                  return Decision::Deny("Missing or insufficient permissions: '" + id.as_string() +
                                        "' is outside your scope.");
                }
              }
              return Decision::Allow();
            }}),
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

  return r;
}

}  // namespace tessiv::rules
