// Access rules for the manager space: statistics and reports.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

std::vector<PathRules> ManagerRules() {
  const Rule member = Member();
  std::vector<PathRules> r;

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
