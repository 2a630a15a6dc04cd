// Access rules for the manager space: statistics and reports.
#include "rules/catalogue_parts.h"
#include "rules/manager_scope.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

std::vector<PathRules> ManagerRules() {
  const Rule member = Member();
  std::vector<PathRules> r;

  // ---- Manager space ----
  // Statistics: a manager reads the scopes of their own list, administrators every
  // scope and "global". Nobody lists the collection, so no query can reach a document
  // its reader may not get.
  r.push_back({"orgs/{orgId}/managerStats/{id}",
               All({member,
                    [](const RuleContext& c) {
                      const std::string scope = StatsScopeKey(c.Var("id"));
                      const Decision refused =
                          Decision::Deny("Missing or insufficient permissions: not in your scope.");
                      if (scope.empty()) return refused;
                      ScopeAccess access;
                      if (!LoadScopeAccess(c.store, c.Var("orgId"), c.auth.uid, &access).ok()) {
                        return refused;
                      }
                      if (scope == "global") return access.admin ? Decision::Allow() : refused;
                      return access.Allows(scope) ? Decision::Allow() : refused;
                    }}),
               nullptr, nullptr, nullptr, nullptr});
  // clang-format off
  const Schema report_sharing{{
      // field               type                     presence   source
      {"sharePasswordHash",  Text(64, 64),            kRequired},
      {"orgId",              Text(1, 128),            kRequired, PathVar("orgId")},
      {"orgName",            Text(0, 200)},
      {"orgLogoUrl",         Text(0, 2048).OrNull()},
      {"updatedAt",          Time(),                  kOptional, ServerTime()},
  }};
  // clang-format on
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
       All({member, Admin()}), nullptr, report_sharing});
  return r;
}

}  // namespace tessiv::rules
