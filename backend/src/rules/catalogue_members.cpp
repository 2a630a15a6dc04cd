// Access rules for the organisation, its members and each member's own records.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

std::vector<PathRules> MemberRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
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

  return r;
}

}  // namespace tessiv::rules
