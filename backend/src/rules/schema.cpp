/*
 * Checks the document a create or update leaves against a table of field rules, and provides the
 * Type and Source constructors that build those tables. CheckSchema walks every top-level field
 * the write adds, changes or removes. For each one it refuses unknown and server-set fields, then
 * applies presence, type, starting value and source. CheckType recurses into lists and maps, while
 * CheckRecord checks a nested fixed-key map whole. A refusal names the field and only the first
 * problem found.
 */
#include "rules/schema.h"

#include <boost/json/serialize.hpp>
#include <cmath>
#include <sstream>

namespace tessiv::rules {
namespace {

using store::Value;

// Infinite bounds print as symbols. Others use default stream formatting, so 10000 prints as
// "10000" but 10000000 as "1e+07".
std::string Num(double v) {
  if (std::isinf(v)) return v > 0 ? "∞" : "-∞";
  std::ostringstream out;
  out << v;
  return out.str();
}

// An infinite bound is omitted, and so is a zero minimum when a unit is given. Text(0, 100) gives
// " of at most 100 characters", Text(8, 8) gives " of exactly 8 characters", and Int(0, 5) gives "
// of 0 to 5".
std::string RangeText(const Type& t, const std::string& unit) {
  // A size of at least zero says nothing.
  const bool low = !std::isinf(t.min) && !(t.min == 0 && !unit.empty());
  const bool high = !std::isinf(t.max);
  if (low && high && t.min == t.max) return " of exactly " + Num(t.min) + unit;
  if (low && high) return " of " + Num(t.min) + " to " + Num(t.max) + unit;
  if (low) return " of at least " + Num(t.min) + unit;
  if (high) return " of at most " + Num(t.max) + unit;
  return "";
}

bool InRange(const Type& t, double v) { return v >= t.min && v <= t.max; }

std::string Refusal(const std::string& field, const std::string& reason) {
  return "Invalid '" + field + "': " + reason + ".";
}

std::string CheckRecord(const Schema& schema, const store::Map& value, const std::string& prefix);

// Empty when `value` fits `type`, else the refusal naming `field`.
std::string CheckType(const Type& type, const Value& value, const std::string& field) {
  // A fixed value is checked before anything else, null included. It needs the same value type as
  // well as an equal value, and the kind and bounds are then ignored.
  if (type.equals) {
    return value.type() == type.equals->type() && value == *type.equals
               ? ""
               : Refusal(field,
                         boost::json::serialize(store::ToJson(*type.equals)) + " is expected");
  }
  // Null passes only for nullable types and kAny; every other kind refuses it before its own
  // checks.
  if (value.is_null()) {
    return type.nullable || type.kind == Type::Kind::kAny ? ""
                                                          : Refusal(field, "a value is required");
  }
  switch (type.kind) {
    case Type::Kind::kAny:
      return "";
    case Type::Kind::kText: {
      if (value.type() != Value::Type::kString) return Refusal(field, "a text is expected");
      // An allowed-values list replaces the length check. The message lists the values in the
      // set's sorted order.
      if (!type.one_of.empty()) {
        if (type.one_of.count(value.as_string())) return "";
        std::string allowed;
        for (const auto& v : type.one_of) allowed += (allowed.empty() ? "\"" : ", \"") + v + "\"";
        return Refusal(field, "one of " + allowed + " is expected");
      }
      if (!InRange(type, static_cast<double>(CountChars(value.as_string())))) {
        return Refusal(field, "a text" + RangeText(type, " characters") + " is expected");
      }
      return "";
    }
    case Type::Kind::kInt:
      if (value.type() != Value::Type::kInt) return Refusal(field, "an integer is expected");
      return InRange(type, static_cast<double>(value.as_int()))
                 ? ""
                 : Refusal(field, "an integer" + RangeText(type, "") + " is expected");
    case Type::Kind::kNumber:
      if (!value.is_number()) return Refusal(field, "a number is expected");
      return InRange(type, value.as_number())
                 ? ""
                 : Refusal(field, "a number" + RangeText(type, "") + " is expected");
    case Type::Kind::kBool:
      return value.type() == Value::Type::kBool ? "" : Refusal(field, "true or false is expected");
    case Type::Kind::kTime:
      return value.type() == Value::Type::kTimestamp ? ""
                                                     : Refusal(field, "a timestamp is expected");
    case Type::Kind::kArray: {
      if (value.type() != Value::Type::kArray) return Refusal(field, "a list is expected");
      const auto& items = value.as_array();
      // The size is checked before the elements. Element checks stop at the first problem, which
      // is named by index, as "tags[2]".
      if (!InRange(type, static_cast<double>(items.size()))) {
        return Refusal(field, "a list" + RangeText(type, " items") + " is expected");
      }
      for (std::size_t i = 0; type.each && i < items.size(); ++i) {
        auto problem = CheckType(*type.each, items[i], field + "[" + std::to_string(i) + "]");
        if (!problem.empty()) return problem;
      }
      return "";
    }
    case Type::Kind::kMap: {
      if (value.type() != Value::Type::kMap) return Refusal(field, "a map is expected");
      const auto& map = value.as_map();
      // A map with its own field table is checked as a record, so the size bounds and `each` do
      // not apply to it.
      if (type.fields) return CheckRecord(*type.fields, map, field + ".");
      if (!InRange(type, static_cast<double>(map.size()))) {
        return Refusal(field, "a map" + RangeText(type, " entries") + " is expected");
      }
      // Values are checked in key order and named "field.key"; with no `each`, only the size is
      // checked.
      for (const auto& [key, v] : map) {
        if (!type.each) break;
        auto problem = CheckType(*type.each, v, field + "." + key);
        if (!problem.empty()) return problem;
      }
      return "";
    }
  }
  return Refusal(field, "unexpected value");
}

// A nested map with fixed keys is checked whole: it is one value of its parent.
std::string CheckRecord(const Schema& schema, const store::Map& value, const std::string& prefix) {
  // Unlike CheckSchema, this checks every key whether changed or not, and a required key must be
  // present even on updates. Neither kFixed nor field sources apply here.
  for (const auto& [key, v] : value) {
    const FieldRule* rule = schema.Find(key);
    if (!rule) return Refusal(prefix + key, "unknown field");
    auto problem = CheckType(rule->type, v, prefix + key);
    if (!problem.empty()) return problem;
  }
  for (const auto& rule : schema.fields) {
    if ((rule.presence & kRequired) && !value.count(rule.name)) {
      return Refusal(prefix + rule.name, "a value is required");
    }
  }
  return "";
}

const Value* Find(const store::Map* map, const std::string& key) {
  if (!map) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// Absent and present differ, and values of different types are never the same, so changing a
// field's type counts as a change.
bool Same(const Value* a, const Value* b) {
  if (!a || !b) return !a && !b;
  return a->type() == b->type() && *a == *b;
}

std::string CheckSource(const FieldRule& rule, const Value& value, const SchemaContext& ctx) {
  switch (rule.source.kind) {
    case Source::Kind::kClient:
      return "";
    case Source::Kind::kCaller:
      // An empty caller, as for an unauthenticated write, matches nothing.
      return !ctx.caller.empty() && value.type() == Value::Type::kString &&
                     value.as_string() == ctx.caller
                 ? ""
                 : Refusal(rule.name, "it must be the caller");
    case Source::Kind::kPathVar: {
      // A path variable the pattern did not bind is expected as the empty string.
      std::string expected;
      if (ctx.vars) {
        auto it = ctx.vars->find(rule.source.var);
        if (it != ctx.vars->end()) expected = it->second;
      }
      return value.type() == Value::Type::kString && value.as_string() == expected
                 ? ""
                 : Refusal(rule.name, "it must equal the path's " + rule.source.var);
    }
    case Source::Kind::kServerTime:
      // The timestamp must equal the commit's time to the microsecond.
      return value.type() == Value::Type::kTimestamp &&
                     value.as_timestamp().micros == ctx.commit_micros
                 ? ""
                 : Refusal(rule.name, "it must be the server's time");
    case Source::Kind::kServer:
      return Refusal(rule.name, "the server sets it");
  }
  return "";
}

}  // namespace

Type Type::OrNull() const {
  Type copy = *this;
  copy.nullable = true;
  return copy;
}

Type Type::StartsAs(store::Value value) const {
  Type copy = *this;
  copy.starts_as = std::make_shared<const Value>(std::move(value));
  return copy;
}

namespace {

Type Bounded(Type::Kind kind, double min, double max) {
  Type t{kind};
  t.min = min;
  t.max = max;
  return t;
}

// Containers start at zero items: ArrayOf(Text(), 50) allows 0 to 50 elements, each a text of up
// to 10000 characters.
Type Container(Type::Kind kind, Type each, std::size_t max_size) {
  Type t = Bounded(kind, 0, static_cast<double>(max_size));
  t.each = std::make_shared<const Type>(std::move(each));
  return t;
}

}  // namespace

Type Any() { return {}; }
Type Text(std::size_t min_chars, std::size_t max_chars) {
  return Bounded(Type::Kind::kText, static_cast<double>(min_chars), static_cast<double>(max_chars));
}
Type OneOf(std::set<std::string> values) {
  Type t{Type::Kind::kText};
  t.one_of = std::move(values);
  return t;
}
Type Int(double min, double max) { return Bounded(Type::Kind::kInt, min, max); }
Type Number(double min, double max) { return Bounded(Type::Kind::kNumber, min, max); }
Type Bool() { return Type{Type::Kind::kBool}; }
Type Time() { return Type{Type::Kind::kTime}; }
Type ArrayOf(Type each, std::size_t max_items) {
  return Container(Type::Kind::kArray, std::move(each), max_items);
}
Type MapOf(Type each, std::size_t max_keys) {
  return Container(Type::Kind::kMap, std::move(each), max_keys);
}
Type Record(Schema fields) {
  Type t{Type::Kind::kMap};
  t.fields = std::make_shared<const Schema>(std::move(fields));
  return t;
}

// The kind stays kAny, but CheckType tests `equals` first, so only this exact value passes.
Type Const(store::Value value) {
  Type t;
  t.equals = std::make_shared<const Value>(std::move(value));
  return t;
}

Source Caller() { return {Source::Kind::kCaller, {}}; }
Source PathVar(std::string name) { return {Source::Kind::kPathVar, std::move(name)}; }
Source ServerTime() { return {Source::Kind::kServerTime, {}}; }
Source ByServer() { return {Source::Kind::kServer, {}}; }

// A linear search in declaration order; with duplicate names the first rule wins.
const FieldRule* Schema::Find(const std::string& name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", encoded in two
// bytes, counts as 1. Malformed input is counted the same way, without validation.
std::size_t CountChars(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

live::Decision CheckSchema(const Schema& schema, const SchemaContext& ctx) {
  // A missing `after` reads as an empty document, so every stored field counts as removed.
  static const store::Map kEmpty;
  const store::Map& after = ctx.after ? *ctx.after : kEmpty;
  auto deny = [](const std::string& message) { return live::Decision::Deny(message); };
  // Every field the write adds, changes or removes.
  std::set<std::string> keys;
  for (const auto& [k, v] : after) keys.insert(k);
  if (ctx.before) {
    for (const auto& [k, v] : *ctx.before) keys.insert(k);
  }
  for (const auto& key : keys) {
    const Value* old_value = Find(ctx.before, key);
    const Value* new_value = Find(&after, key);
    // Fields the write leaves unchanged are skipped entirely, so a server-set or fixed field may
    // already hold a value the schema would refuse. For before {userId: "u", text: "a"} and after
    // {userId: "u", text: "b"}, only `text` is checked.
    if (Same(old_value, new_value)) continue;
    const FieldRule* rule = schema.Find(key);
    if (!rule) return deny(Refusal(key, "unknown field"));
    if (rule->source.kind == Source::Kind::kServer) {
      return deny(Refusal(key, "the server sets it"));
    }
    // The fixed check applies only when a stored document exists, so a create may set fixed fields
    // freely.
    if (ctx.before && (rule->presence & kFixed)) {
      return deny(Refusal(key, "it cannot change once written"));
    }
    // Removing a field fails only when it is required; otherwise a removal skips the type and
    // source checks.
    if (!new_value) {
      if (rule->presence & kRequired) return deny(Refusal(key, "a value is required"));
      continue;
    }
    auto problem = CheckType(rule->type, *new_value, key);
    // The starting value is enforced only on a create, after the type check has passed; later
    // writes may move it.
    if (problem.empty() && !ctx.before && rule->type.starts_as &&
        !(new_value->type() == rule->type.starts_as->type() &&
          *new_value == *rule->type.starts_as)) {
      problem = Refusal(
          key, "it must start as " + boost::json::serialize(store::ToJson(*rule->type.starts_as)));
    }
    if (problem.empty()) problem = CheckSource(*rule, *new_value, ctx);
    if (!problem.empty()) return deny(problem);
  }
  // The loop already kept updates from removing required fields, so only a create has to check for
  // ones never given.
  if (!ctx.before) {
    for (const auto& rule : schema.fields) {
      if ((rule.presence & kRequired) && !after.count(rule.name)) {
        return deny(Refusal(rule.name, "a value is required"));
      }
    }
  }
  return live::Decision::Allow();
}

}  // namespace tessiv::rules
