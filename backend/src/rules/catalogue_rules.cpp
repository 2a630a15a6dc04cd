/*
 * Defines the helpers that the domain catalogues share and joins their rule lists. IntOf and
 * MicrosOf use a field only when its type matches, and otherwise return a fallback. ParentHas
 * reads the document two path segments up and passes it to a test, and ParentStatusIn builds on
 * ParentHas. CatalogueRules calls each domain function once and appends its rules in a fixed
 * order.
 */
#include "rules/catalogue_rules.h"

#include "rules/catalogue_parts.h"

namespace tessiv::rules {

using store::Value;

Rule SocialCounters() { return Any({ReactionToggle(), CounterStep("commentCount")}); }

int64_t IntOf(const store::Value* v, int64_t fallback) {
  return v && v->type() == Value::Type::kInt ? v->as_int() : fallback;
}
int64_t MicrosOf(const store::Value* v) {
  return v && v->type() == Value::Type::kTimestamp ? v->as_timestamp().micros : 0;
}

Rule ParentHas(std::function<bool(const store::Document&)> test, std::string message) {
  return [test = std::move(test), message = std::move(message)](const RuleContext& ctx) {
    // Cuts at the second-to-last '/', so "o/events/e1/rsvps/u1" keeps "o/events/e1".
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

std::vector<PathRules> CatalogueRules() {
  std::vector<PathRules> all;
  for (auto part :
       {MemberRules, WellbeingRules, SocialRules, CommunityRules, GameRules, ManagerRules}) {
    auto rules = part();
    for (auto& rule : rules) all.push_back(std::move(rule));
  }
  return all;
}

}  // namespace tessiv::rules
