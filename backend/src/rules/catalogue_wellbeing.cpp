// Access rules for check-ins and flash moods.
#include "common/checkin_rules.h"
#include "rules/catalogue_parts.h"
#include "rules/manager_scope.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

// Builds the access rules for three paths: a check-in per member and week, a flash mood per
// organisation, and one response per flash mood and path uid. Each entry pairs a path pattern with
// up to three rule slots, three empty slots and a schema, and every non-empty rule starts with the
// membership or self-uid check before anything that reads the store.
std::vector<PathRules> WellbeingRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

  // ---- Check-ins: private to their author ----
  // clang-format off
  const Schema checkin{{
      // field         type                                         presence           source
      {"id",           Text(1, 200),                                kRequired | kFixed, PathVar("id")},
      {"orgId",        Text(1, 128),                                kRequired | kFixed, PathVar("orgId")},
      {"userId",       Text(1, 128),                                kRequired | kFixed, Caller()},
      {"weekKey",      Text(8, 8),                                  kRequired | kFixed},
      {"year",         Int(2000, 9999),                             kRequired | kFixed},
      {"week",         Int(1, 53),                                  kRequired | kFixed},
      {"weekStart",    Time(),                                      kRequired | kFixed},
      {"submittedAt",  Time(),                                      kRequired | kFixed, ServerTime()},
      {"status",       OneOf({"working", "on_leave", "sick"}),      kRequired | kFixed},
      {"teamId",       Text(1, 128),                                kFixed},
      {"serviceId",    Text(1, 128),                                kFixed},
      {"version",      Const(1),                                    kFixed},
      {"answers",      Record({{
                           {"charge",           Int(1, 5), kRequired},
                           {"collaboration",    Int(1, 5), kRequired},
                           {"management",       Int(1, 5), kRequired},
                           {"engagement",       Int(1, 5), kRequired},
                           {"clarteAutonomie",  Int(1, 5), kRequired},
                       }}),                                         kFixed},
      {"score",        Number(1, 5),                                kFixed},
  }};
  // clang-format on
  r.push_back(
      {"orgs/{orgId}/checkins/{id}",
       All({member, Any({DocFieldIsCaller("userId"),
                         [](const RuleContext& c) {
                           // Without this branch, a check-in that does not exist yet could only be
                           // denied, since DocFieldIsCaller finds no stored userId. Here the
                           // caller is admitted when nothing is stored and the id starts with
                           // their uid and an underscore (rfind at position 0 is a prefix test):
                           // uid "u1" passes for "u1_" plus any week key, while "u10_…" fails for
                           // "u1" only if the underscore is missing. Inside Any, this message is
                           // the one reported when both branches refuse.
                           return !c.before && c.Var("id").rfind(c.auth.uid + "_", 0) == 0
                                      ? Decision::Allow()
                                      : Decision::Deny("Missing or insufficient permissions.");
                         }})}),
       All({member, QueryFiltersCaller("userId")}),
       All({member,
            [](const RuleContext& c) {
              // Refusing any write over an existing document makes a check-in final; together with
              // the id rule below, a member gets at most one check-in per weekKey.
              return c.before ? Decision::Deny("Already checked in this week.") : Decision::Allow();
            },
            [](const RuleContext& c) {
              // The id must be exactly uid, an underscore and the stored weekKey, so uid "u1" with
              // weekKey W writes only to "u1_" followed by W. A missing or non-string weekKey
              // reads as an empty string here, so only the id "u1_" would match.
              return c.Var("id") == c.auth.uid + "_" + FieldString(c.after, "weekKey")
                         ? Decision::Allow()
                         : Decision::Deny("Invalid check-in id.");
            },
            [](const RuleContext& c) {
              // The week is the server's: the one of the commit, wherever the member is.
              const std::string problem = common::CheckinProblem(c.after->fields, c.commit_micros);
              // The fields are judged against the commit time rather than any time the client
              // sends; an empty result means the check-in is accepted, and any other text becomes
              // the refusal message.
              return problem.empty() ? Decision::Allow() : Decision::Deny(problem);
            }}),
       nullptr, nullptr, nullptr, checkin});

  // ---- Flash moods ----
  // clang-format off
  const Schema flash_mood{{
      // field                type                                      presence            source
      {"orgId",               Text(1, 128),                             kRequired | kFixed, PathVar("orgId")},
      {"createdBy",           Text(1, 128),                             kRequired | kFixed, Caller()},
      {"createdByName",       Text(0, 100),                             kFixed},
      {"question",            Text(1, 200),                             kRequired | kFixed},
      {"questionType",        OneOf({"yes_no", "rating"}),              kRequired | kFixed},
      {"audienceType",        OneOf({"organization", "services"}),      kRequired | kFixed},
      {"audienceServiceIds",  ArrayOf(Text(1, 128), 500),               kFixed},
      {"targetCount",         Const(0),                                 kFixed},
      {"responseCount",       Const(0),                                 kFixed},
      {"yesCount",            Const(0),                                 kFixed},
      {"noCount",             Const(0),                                 kFixed},
      {"noOpinionCount",      Const(0),                                 kFixed},
      {"ratingCount",         Const(0),                                 kFixed},
      {"ratingSum",           Const(0),                                 kFixed},
      {"status",              Const("active"),                          kRequired | kFixed},
      {"expiresAt",           Time(),                                   kRequired | kFixed},
      {"createdAt",           Time(),                                   kFixed,             ServerTime()},
      {"updatedAt",           Time(),                                   kOptional,          ServerTime()},
  }};
  // Answers accept any value type at schema level; the response rule below narrows the answer to
  // the mood's question type.
  const Schema flash_answer{{
      // field          type           presence            source
      {"uid",           Text(1, 128),  kRequired | kFixed, Caller()},
      {"answer",        Any(),         kRequired | kFixed},
      {"serviceId",     Text(1, 128),  kFixed},
      {"respondedAt",   Time(),        kRequired | kFixed, ServerTime()},
  }};
  // clang-format on
  // The client offers 12, 24, 48 or 72 hours from its own clock: a quarter of an hour
  // either way absorbs a device clock that is a little off.
  const Rule flash_mood_duration = [](const RuleContext& c) {
    // Timestamps are compared in microseconds, so one hour is 3,600,000,000.
    constexpr int64_t kHour = int64_t{3'600} * 1'000'000;
    // A quarter of an hour, 900,000,000 microseconds.
    constexpr int64_t kSkew = kHour / 4;
    // Measured from the commit time, not the device's clock; a missing or malformed expiresAt is
    // whatever MicrosOf returns for it.
    const int64_t left = MicrosOf(Field(c.after, "expiresAt")) - c.commit_micros;
    // The accepted window runs from 11h45 to 72h15 after the commit: an expiry 11h50 ahead passes,
    // 11h40 ahead or 72h30 ahead is refused.
    return left >= 12 * kHour - kSkew && left <= 72 * kHour + kSkew
               ? Decision::Allow()
               : Decision::Deny("Invalid 'expiresAt': 12 to 72 hours from now are expected.");
  };
  // Members may use the first two slots; the third additionally requires a manager-like caller who
  // writes themself as createdBy, matches orgId to the path, keeps the expiry window and stays
  // within their scope.
  r.push_back(
      {"orgs/{orgId}/flashmoods/{id}", member, member,
       All({member, ManagerLike(), flash_mood_duration, AfterIsCaller("createdBy"),
            AfterEqualsVar("orgId", "orgId"), AfterString("question", 1, 200),
            AfterIn("questionType", {"yes_no", "rating"}),
            AfterIn("audienceType", {"organization", "services"}), AfterEquals("status", "active"),
            // A manager asks their own scope only; the server narrows "the whole
            // organisation" to it (wellbeing/flash_moods.h).
            [](const RuleContext& c) {
              // The caller's scope is loaded from the store for this organisation; a failed load
              // is treated like having no scope at all.
              ScopeAccess access;
              if (!LoadScopeAccess(c.store, c.Var("orgId"), c.auth.uid, &access).ok() ||
                  (!access.admin && access.services.empty())) {
                // An administrator passes even with no services; anyone else needs at least one
                // service in scope.
                return Decision::Deny("Missing or insufficient permissions: no team to ask.");
              }
              const auto* ids = Field(c.after, "audienceServiceIds");
              // Without audienceServiceIds there is nothing to check against the scope, whatever
              // the audienceType.
              if (!ids) return Decision::Allow();
              // The schema also bounds this array, but the rule repeats the type and 500-element
              // checks because it walks the elements itself.
              if (ids->type() != Value::Type::kArray || ids->as_array().size() > 500) {
                return Decision::Deny("Invalid 'audienceServiceIds'.");
              }
              for (const auto& id : ids->as_array()) {
                if (id.type() != Value::Type::kString) {
                  return Decision::Deny("Invalid 'audienceServiceIds'.");
                }
                // Only a "services" audience is checked against the scope; with "organization" the
                // ids must still be strings but may lie outside it.
                if (FieldString(c.after, "audienceType") == "services" &&
                    !access.Allows(id.as_string())) {
                  return Decision::Deny("Missing or insufficient permissions: '" + id.as_string() +
                                        "' is outside your scope.");
                }
              }
              return Decision::Allow();
            }}),
       nullptr, nullptr, nullptr, flash_mood});
  // A response may be written only once and only while its parent flash mood is still open; the
  // second slot is empty, unlike the flash mood path.
  r.push_back({"orgs/{orgId}/flashmoods/{fid}/responses/{uid}", self_uid, nullptr,
               All({self_uid,
                    [](const RuleContext& c) {
                      // An existing response is never overwritten, so an answer cannot be changed.
                      return c.before ? Decision::Deny("Already answered.") : Decision::Allow();
                    },
                    [](const RuleContext& c) {
                      // The parent mood is read through the context so the answer can be judged by
                      // its status, expiry and question type.
                      const auto* mood =
                          c.Read("orgs/" + c.Var("orgId") + "/flashmoods/" + c.Var("fid"));
                      // A missing mood, any status other than "active", or an expiry at or before
                      // now all count as closed; this uses now_micros, not the commit time used
                      // for the check-in week and the mood's creation window.
                      if (!mood || FieldString(mood, "status") != "active" ||
                          MicrosOf(Field(mood, "expiresAt")) <= c.now_micros) {
                        return Decision::Deny("This flash mood is closed.");
                      }
                      const auto* answer = Field(c.after, "answer");
                      // A rating must be a whole number from 1 to 5, so 3 passes while "3" as text
                      // or 3.5 is refused.
                      if (FieldString(mood, "questionType") == "rating") {
                        return answer && answer->type() == Value::Type::kInt &&
                                       answer->as_int() >= 1 && answer->as_int() <= 5
                                   ? Decision::Allow()
                                   : Decision::Deny("Invalid 'answer'.");
                      }
                      // Any question type other than "rating" expects one of the three word
                      // answers; AfterIn builds a rule and it is applied at once to this context.
                      return AfterIn("answer", {"yes", "no", "no_opinion"})(c);
                    }}),
               nullptr, nullptr, nullptr, flash_answer});

  // The caller receives the entries in the order they were pushed: check-ins, flash moods,
  // responses.
  return r;
}

}  // namespace tessiv::rules
