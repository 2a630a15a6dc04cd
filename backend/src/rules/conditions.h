// Building blocks for rules: who the caller is, and what a write changes.
#ifndef TESSIV_RULES_CONDITIONS_H_
#define TESSIV_RULES_CONDITIONS_H_

#include <initializer_list>
#include <set>
#include <string>

#include "rules/rule_engine.h"

namespace tessiv::rules {

// Allows only when every rule allows; the first refusal's message wins.
Rule All(std::vector<Rule> rules);
// Allows when any rule allows; otherwise the last refusal.
Rule Any(std::vector<Rule> rules);
Rule Allow();
Rule Deny(std::string message);

Rule SignedIn();
// Signed in with an `orgId` claim equal to the path's {orgId}.
Rule InOrg();
// The caller's uid equals the path variable `var`.
Rule IsSelf(const std::string& var);
// Role "manager" or "admin", or `isManager`, in the caller's member record.
Rule ManagerLike();
Rule Admin();
// The document read or written has `field` equal to the caller's uid.
Rule DocFieldIsCaller(const std::string& field);
// The query has an equality filter `field == caller's uid`.
Rule QueryFiltersCaller(const std::string& field);
// The query has an equality filter `field == value`.
Rule QueryFiltersValue(const std::string& field, const store::Value& value);

// Writes: only the listed top-level fields differ between the stored document and
// the result (a create compares with an empty document).
Rule OnlyChanges(std::set<std::string> fields);
// The resulting document has no fields besides these.
Rule OnlyFields(std::set<std::string> fields);
// A field of the resulting document.
Rule AfterString(const std::string& field, std::size_t min_chars, std::size_t max_chars);
Rule AfterEquals(const std::string& field, const store::Value& value);
Rule AfterIsCaller(const std::string& field);
Rule AfterIn(const std::string& field, std::set<std::string> values);
Rule AfterIsTimestamp(const std::string& field);
Rule AfterIsNullOrString(const std::string& field, std::size_t max_chars);
// The field of the resulting document equals the path variable.
Rule AfterEqualsVar(const std::string& field, const std::string& var);
// A reaction toggle: one key of `reactions` gains or loses exactly the caller's uid and
// the same key of `reactionCounts` moves by the matching one; nothing else changes.
Rule ReactionToggle();
// `commentCount` moves by exactly one; nothing else changes.
Rule CounterStep(const std::string& field);

const store::Value* Field(const store::Document* doc, const std::string& field);
std::string FieldString(const store::Document* doc, const std::string& field);

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_CONDITIONS_H_
