/*
 * Builds reusable access-rule predicates, each a function from a RuleContext to a Decision that
 * either allows or denies with a message. All and Any compose them: All returns the first denial,
 * Any the first allowance, so rules placed earlier decide which message the caller sees. The other
 * builders read the stored document before the write, the incoming one after it, the caller's
 * identity and user record, path variables or the query's filters. The only shared state is the
 * empty map used wherever a document or map is absent, so every check can iterate without null
 * tests.
 */
#include "rules/conditions.h"

#include <algorithm>

namespace tessiv::rules {
namespace {

using store::Value;
// Shared empty map that stands in for a missing document or a missing nested map; it is never
// modified.
const store::Map kEmpty;

// Lets callers treat a null document as one with no fields.
const store::Map& FieldsOf(const store::Document* doc) { return doc ? doc->fields : kEmpty; }

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes, 0xC3 0xA9,
// and counts as one character.
std::size_t Utf8Length(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Two maps agree on a key when it is absent from both, or present in both with the same type and
// an equal value; present in only one counts as a difference.
bool SameValue(const store::Map& a, const store::Map& b, const std::string& key) {
  auto ia = a.find(key);
  auto ib = b.find(key);
  if (ia == a.end() || ib == b.end()) return (ia == a.end()) == (ib == b.end());
  return ia->second.type() == ib->second.type() && ia->second == ib->second;
}

// Returns null both when the key is absent and when its value is not a map, so callers cannot tell
// the two apart.
const store::Map* MapField(const store::Map& fields, const std::string& key) {
  auto it = fields.find(key);
  return it != fields.end() && it->second.type() == Value::Type::kMap ? &it->second.as_map()
                                                                      : nullptr;
}

}  // namespace

// Null for a null document as well as for a missing field.
const store::Value* Field(const store::Document* doc, const std::string& field) {
  if (!doc) return nullptr;
  auto it = doc->fields.find(field);
  return it == doc->fields.end() ? nullptr : &it->second;
}

// A missing field and a non-string field both yield an empty string, so comparisons treat them
// alike.
std::string FieldString(const store::Document* doc, const std::string& field) {
  const auto* value = Field(doc, field);
  return value && value->type() == Value::Type::kString ? value->as_string() : std::string();
}

// An empty list allows; otherwise rules run in order and the first denial is returned with its own
// message, so later rules never run.
Rule All(std::vector<Rule> rules) {
  return [rules = std::move(rules)](const RuleContext& ctx) {
    for (const auto& rule : rules) {
      auto decision = rule(ctx);
      if (!decision.allowed) return decision;
    }
    return Decision::Allow();
  };
}

// An empty list denies with the default message; when every rule denies, the last rule's denial is
// returned, so its message is the one the caller sees.
Rule Any(std::vector<Rule> rules) {
  return [rules = std::move(rules)](const RuleContext& ctx) {
    Decision last = Decision::Deny();
    for (const auto& rule : rules) {
      last = rule(ctx);
      if (last.allowed) return last;
    }
    return last;
  };
}

Rule Allow() {
  return [](const RuleContext&) { return Decision::Allow(); };
}

Rule Deny(std::string message) {
  return [message = std::move(message)](const RuleContext&) { return Decision::Deny(message); };
}

// Requires both the authenticated flag and a non-empty uid.
Rule SignedIn() {
  return [](const RuleContext& ctx) {
    return ctx.auth.authenticated && !ctx.auth.uid.empty() ? Decision::Allow()
                                                           : Decision::Deny("Sign in first.");
  };
}

// An empty organisation claim is refused even when the orgId path variable is also empty.
Rule InOrg() {
  return [](const RuleContext& ctx) {
    if (!ctx.auth.authenticated) return Decision::Deny("Sign in first.");
    const std::string org = ctx.OrgClaim();
    return !org.empty() && org == ctx.Var("orgId")
               ? Decision::Allow()
               : Decision::Deny("Missing or insufficient permissions: another organisation.");
  };
}

// Compares the caller's uid with the named path variable; unlike SignedIn, it does not check that
// the uid is non-empty.
Rule IsSelf(const std::string& var) {
  return [var](const RuleContext& ctx) {
    return ctx.auth.authenticated && ctx.auth.uid == ctx.Var(var)
               ? Decision::Allow()
               : Decision::Deny("Missing or insufficient permissions: not yours.");
  };
}

// Passes on a string role of "manager" or "admin", or on an isManager field that is the boolean
// true; a caller with no user record, or with values of other types, is refused.
Rule ManagerLike() {
  return [](const RuleContext& ctx) {
    const auto* user = ctx.CallerUser();
    if (user) {
      auto role = user->find("role");
      auto is_manager = user->find("isManager");
      const bool by_role =
          role != user->end() && role->second.type() == Value::Type::kString &&
          (role->second.as_string() == "manager" || role->second.as_string() == "admin");
      const bool flag = is_manager != user->end() &&
                        is_manager->second.type() == Value::Type::kBool &&
                        is_manager->second.as_bool();
      if (by_role || flag) return Decision::Allow();
    }
    return Decision::Deny("Missing or insufficient permissions: managers only.");
  };
}

// Stricter than ManagerLike: only the string role "admin" passes, and isManager is ignored.
Rule Admin() {
  return [](const RuleContext& ctx) {
    const auto* user = ctx.CallerUser();
    if (user) {
      auto role = user->find("role");
      if (role != user->end() && role->second.type() == Value::Type::kString &&
          role->second.as_string() == "admin") {
        return Decision::Allow();
      }
    }
    return Decision::Deny("Missing or insufficient permissions: administrators only.");
  };
}

// Checks the incoming document when there is one, otherwise the stored one; an empty uid is
// refused so it can never match a missing field, which reads as an empty string.
Rule DocFieldIsCaller(const std::string& field) {
  return [field](const RuleContext& ctx) {
    const auto* doc = ctx.after ? ctx.after : ctx.before;
    return ctx.auth.authenticated && !ctx.auth.uid.empty() &&
                   FieldString(doc, field) == ctx.auth.uid
               ? Decision::Allow()
               : Decision::Deny("Missing or insufficient permissions: not yours.");
  };
}

// The query must carry an equality filter on this top-level field with exactly this value; nested
// field paths, other operators and other filters do not count, and a context without a query is
// refused.
Rule QueryFiltersValue(const std::string& field, const store::Value& value) {
  return [field, value](const RuleContext& ctx) {
    if (ctx.query) {
      for (const auto& filter : ctx.query->filters) {
        if (filter.op == store::FilterOp::kEqual && filter.field.segments().size() == 1 &&
            filter.field.segments()[0] == field && filter.value == value) {
          return Decision::Allow();
        }
      }
    }
    return Decision::Deny("Missing or insufficient permissions: the query must filter on " + field +
                          ".");
  };
}

// A fresh value rule is built for each call because the expected value is the caller's uid.
Rule QueryFiltersCaller(const std::string& field) {
  return [field](const RuleContext& ctx) {
    if (!ctx.auth.authenticated || ctx.auth.uid.empty()) return Decision::Deny("Sign in first.");
    return QueryFiltersValue(field, ctx.auth.uid)(ctx);
  };
}

// Compares every key present in either version, so adding or removing a field also counts as a
// change; with both documents absent nothing differs and the rule allows.
Rule OnlyChanges(std::set<std::string> fields) {
  return [fields = std::move(fields)](const RuleContext& ctx) {
    const auto& before = FieldsOf(ctx.before);
    const auto& after = FieldsOf(ctx.after);
    std::set<std::string> keys;
    for (const auto& [k, v] : before) keys.insert(k);
    for (const auto& [k, v] : after) keys.insert(k);
    for (const auto& key : keys) {
      if (!fields.count(key) && !SameValue(before, after, key)) {
        return Decision::Deny("Missing or insufficient permissions: '" + key +
                              "' may not be changed.");
      }
    }
    return Decision::Allow();
  };
}

// Only the incoming document is checked, so fields already stored are not judged, and a null
// incoming document allows.
Rule OnlyFields(std::set<std::string> fields) {
  return [fields = std::move(fields)](const RuleContext& ctx) {
    for (const auto& [key, value] : FieldsOf(ctx.after)) {
      if (!fields.count(key)) {
        return Decision::Deny("Missing or insufficient permissions: unexpected field '" + key +
                              "'.");
      }
    }
    return Decision::Allow();
  };
}

// Length is counted in code points, so a limit of 200 admits 200 accented letters even though they
// take 400 bytes; a missing or non-string field is refused.
Rule AfterString(const std::string& field, std::size_t min_chars, std::size_t max_chars) {
  return [=](const RuleContext& ctx) {
    const auto* value = Field(ctx.after, field);
    if (value && value->type() == Value::Type::kString) {
      const auto length = Utf8Length(value->as_string());
      if (length >= min_chars && length <= max_chars) return Decision::Allow();
    }
    return Decision::Deny("Invalid '" + field + "': a text of " + std::to_string(min_chars) +
                          " to " + std::to_string(max_chars) + " characters is expected.");
  };
}

// A missing field or an explicit null passes; anything else must be a string of at most max_chars
// characters.
Rule AfterIsNullOrString(const std::string& field, std::size_t max_chars) {
  return [=](const RuleContext& ctx) {
    const auto* value = Field(ctx.after, field);
    if (!value || value->is_null()) return Decision::Allow();
    return AfterString(field, 0, max_chars)(ctx);
  };
}

// The type must match as well as the value, so the string "1" never equals the number 1.
Rule AfterEquals(const std::string& field, const store::Value& expected) {
  return [field, expected](const RuleContext& ctx) {
    const auto* value = Field(ctx.after, field);
    return value && value->type() == expected.type() && *value == expected
               ? Decision::Allow()
               : Decision::Deny("Invalid '" + field + "'.");
  };
}

Rule AfterIsCaller(const std::string& field) {
  return [field](const RuleContext& ctx) {
    return ctx.auth.authenticated && !ctx.auth.uid.empty() &&
                   FieldString(ctx.after, field) == ctx.auth.uid
               ? Decision::Allow()
               : Decision::Deny("Invalid '" + field + "': it must be the caller.");
  };
}

// A missing or non-string field is compared as an empty string against the path variable.
Rule AfterEqualsVar(const std::string& field, const std::string& var) {
  return [field, var](const RuleContext& ctx) {
    return FieldString(ctx.after, field) == ctx.Var(var)
               ? Decision::Allow()
               : Decision::Deny("Invalid '" + field + "'.");
  };
}

// A missing or non-string field is looked up as the empty string, so it passes only if the set
// holds "".
Rule AfterIn(const std::string& field, std::set<std::string> values) {
  return [field, values = std::move(values)](const RuleContext& ctx) {
    return values.count(FieldString(ctx.after, field)) ? Decision::Allow()
                                                       : Decision::Deny("Invalid '" + field + "'.");
  };
}

Rule AfterIsTimestamp(const std::string& field) {
  return [field](const RuleContext& ctx) {
    const auto* value = Field(ctx.after, field);
    return value && value->type() == Value::Type::kTimestamp
               ? Decision::Allow()
               : Decision::Deny("Invalid '" + field + "': a timestamp is expected.");
  };
}

// Admits an update that adds or removes only the caller's own uid under a single reaction key,
// with that key's count moving by the same one step. Example: reactions {like: [a]} and counts
// {like: 1} becoming {like: [a, b]} and {like: 2} passes for caller b, but not for a, and not if
// the count becomes 3.
Rule ReactionToggle() {
  return [](const RuleContext& ctx) {
    const Decision refused =
        Decision::Deny("Missing or insufficient permissions: only your own reaction may change.");
    // Both versions and a caller uid are needed; this rule never admits a create or a delete.
    if (!ctx.before || !ctx.after || ctx.auth.uid.empty()) return refused;
    // Any field other than the reactions map and its counts is refused under this rule's own
    // message.
    if (!OnlyChanges({"reactions", "reactionCounts"})(ctx).allowed) return refused;
    const auto* before = MapField(ctx.before->fields, "reactions");
    const auto* after = MapField(ctx.after->fields, "reactions");
    const auto* counts_before = MapField(ctx.before->fields, "reactionCounts");
    const auto* counts_after = MapField(ctx.after->fields, "reactionCounts");
    // The stored reactions map may be missing, but the new one must be a map.
    if (!after) return refused;
    const store::Map& b = before ? *before : kEmpty;
    const store::Map& cb = counts_before ? *counts_before : kEmpty;
    const store::Map& ca = counts_after ? *counts_after : kEmpty;
    // Keys are gathered from all four maps so that a count changed without its list, or a list
    // without its count, is still caught.
    std::set<std::string> keys;
    for (const auto& [k, v] : b) keys.insert(k);
    for (const auto& [k, v] : *after) keys.insert(k);
    for (const auto& [k, v] : cb) keys.insert(k);
    for (const auto& [k, v] : ca) keys.insert(k);
    int changed = 0;
    for (const auto& key : keys) {
      if (SameValue(b, *after, key) && SameValue(cb, ca, key)) continue;
      // More than one changed key is refused, so each write toggles a single reaction.
      if (++changed > 1) return refused;
      // A missing or non-array entry reads as an empty list.
      auto uids = [&](const store::Map& m) {
        std::vector<Value> out;
        auto it = m.find(key);
        if (it != m.end() && it->second.type() == Value::Type::kArray) out = it->second.as_array();
        return out;
      };
      // A missing or non-integer count reads as zero.
      auto count = [&](const store::Map& m) -> int64_t {
        auto it = m.find(key);
        return it != m.end() && it->second.type() == Value::Type::kInt ? it->second.as_int() : 0;
      };
      auto old_uids = uids(b);
      auto new_uids = uids(*after);
      const Value me(ctx.auth.uid);
      const bool had = std::find(old_uids.begin(), old_uids.end(), me) != old_uids.end();
      const bool has = std::find(new_uids.begin(), new_uids.end(), me) != new_uids.end();
      auto without_me = [&](std::vector<Value> v) {
        // Removes every copy of the caller's uid, so the comparison below sees only the other
        // users.
        std::erase(v, me);
        return v;
      };
      // The other users' entries must be identical in both versions, order included.
      if (without_me(old_uids) != without_me(new_uids)) return refused;
      const int64_t step = count(ca) - count(cb);
      // Adding oneself must raise the count by exactly one and removing oneself must lower it by
      // one; no toggle, or a count moving alone, is refused.
      if (!((has && !had && step == 1) || (had && !has && step == -1))) return refused;
    }
    // A write that changes no reaction at all is refused as well.
    return changed == 1 ? Decision::Allow() : refused;
  };
}

// Admits an update that touches only this field and moves it by one. Before 3 and after 4 or 2
// passes; after 5 is refused; a missing stored value counts as zero, so a first value of 1 or -1
// passes.
Rule CounterStep(const std::string& field) {
  return [field](const RuleContext& ctx) {
    const Decision refused = Decision::Deny("Invalid '" + field + "': it moves by one.");
    // Creates and deletes are always refused under this rule.
    if (!ctx.before || !ctx.after) return refused;
    if (!OnlyChanges({field})(ctx).allowed) return refused;
    auto count = [&](const store::Document* doc) -> int64_t {
      const auto* v = Field(doc, field);
      return v && v->type() == Value::Type::kInt ? v->as_int() : 0;
    };
    const int64_t step = count(ctx.after) - count(ctx.before);
    const auto* after = Field(ctx.after, field);
    // The new value must itself be an integer; only the stored value may be missing or of another
    // type.
    return after && after->type() == Value::Type::kInt && (step == 1 || step == -1)
               ? Decision::Allow()
               : refused;
  };
}

}  // namespace tessiv::rules
