// Pieces shared by the access-rule catalogue's domain files. Each domain file lists the
// rules of the paths its feature owns; CatalogueRules() joins them.
#ifndef TESSIV_RULES_CATALOGUE_PARTS_H_
#define TESSIV_RULES_CATALOGUE_PARTS_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "rules/conditions.h"
#include "rules/rule_engine.h"

namespace tessiv::rules {

// The caller belongs to the path's organisation.
inline Rule Member() { return InOrg(); }
// The caller belongs to the organisation and is the path's {uid}.
inline Rule SelfUid() { return All({InOrg(), IsSelf("uid")}); }

// A write that a member may do on a document carrying reactions and a comment count.
Rule SocialCounters();
int64_t IntOf(const store::Value* v, int64_t fallback);
int64_t MicrosOf(const store::Value* v);
// The parent document of the written one ("…/events/e1" for "…/events/e1/rsvps/u1").
Rule ParentHas(std::function<bool(const store::Document&)> test, std::string message);
Rule ParentStatusIn(std::set<std::string> statuses);

std::vector<PathRules> MemberRules();
std::vector<PathRules> WellbeingRules();
std::vector<PathRules> SocialRules();
std::vector<PathRules> CommunityRules();
std::vector<PathRules> GameRules();
std::vector<PathRules> ManagerRules();

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_CATALOGUE_PARTS_H_
