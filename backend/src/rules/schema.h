// The shape of a document that clients may write, declared as a table of fields next
// to the path's access rule:
//
//   Schema{{
//       // field         type                      presence          source
//       {"userId",       Text(1, 128),             kRequired|kFixed, Caller()},
//       {"weekKey",      Text(8, 8),               kRequired},
//       {"submittedAt",  Time(),                   kRequired,        ServerTime()},
//       {"vodeRevus",    Any(),                    kOptional,        ByServer()},
//   }};
//
// The engine checks it inside the commit, on the exact document a create or update
// leaves, after the path's rule allowed the caller. A field the write does not change
// is not checked again, so documents the server wrote earlier stay editable. Anything a
// write adds or changes must be declared: unknown fields are refused.
#ifndef TESSIV_RULES_SCHEMA_H_
#define TESSIV_RULES_SCHEMA_H_

#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "live/access.h"
#include "store/value.h"

namespace tessiv::rules {

struct Schema;

// What a field may hold. `min`/`max` bound a text's length in characters (Unicode code
// points, as the client counts them), a number's value, or an array's or map's size.
struct Type {
  enum class Kind { kAny, kText, kInt, kNumber, kBool, kTime, kArray, kMap };
  Kind kind = Kind::kAny;
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  std::set<std::string> one_of = {};                // Texts: the allowed values, when not empty.
  bool nullable = false;                            // null is accepted besides the kind.
  std::shared_ptr<const Type> each = {};            // Arrays: every element; maps: every value.
  std::shared_ptr<const Schema> fields = {};        // Maps with fixed keys: their own table.
  std::shared_ptr<const store::Value> equals = {};  // The one value allowed, when set.

  std::shared_ptr<const store::Value> starts_as = {};  // What a create must give.

  Type OrNull() const;
  // A value the document is created with and clients move later (a counter at 0).
  Type StartsAs(store::Value value) const;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

Type Any();
Type Text(std::size_t min_chars = 0, std::size_t max_chars = 10'000);
Type OneOf(std::set<std::string> values);
Type Int(double min = -kUnbounded, double max = kUnbounded);
Type Number(double min = -kUnbounded, double max = kUnbounded);
Type Bool();
Type Time();
Type ArrayOf(Type each, std::size_t max_items = 1'000);
Type MapOf(Type each, std::size_t max_keys = 1'000);
Type Record(Schema fields);
// Exactly this value (a status a client may only start with, a counter at 0, null).
Type Const(store::Value value);

enum Presence : unsigned {
  kOptional = 0,
  kRequired = 1,  // Present in the document once written (a create must give it).
  kFixed = 2,     // Never changed by a client after the document exists.
};
constexpr Presence operator|(Presence a, Presence b) {
  return static_cast<Presence>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Where a field's value comes from. A field written with a source other than the
// client's must equal it; a field derived by the server may not be written at all.
struct Source {
  enum class Kind { kClient, kCaller, kPathVar, kServerTime, kServer };
  Kind kind = Kind::kClient;
  std::string var = {};  // kPathVar: the path variable's name.
};
Source Caller();
Source PathVar(std::string name);
Source ServerTime();
Source ByServer();

struct FieldRule {
  std::string name;
  Type type;
  Presence presence = kOptional;
  Source source = {};
};

struct Schema {
  std::vector<FieldRule> fields;
  bool empty() const { return fields.empty(); }
  const FieldRule* Find(const std::string& name) const;
};

// What a schema check knows about the write.
struct SchemaContext {
  const store::Map* before = nullptr;  // Null for a create.
  const store::Map* after = nullptr;
  std::string caller;                                        // The caller's uid.
  const std::map<std::string, std::string>* vars = nullptr;  // The path's variables.
  int64_t commit_micros = 0;                                 // The commit's server time.
};

// Allowed, or refused with a message naming the field and the reason
// ("Invalid 'weekKey': a text of 8 to 8 characters is expected.").
live::Decision CheckSchema(const Schema& schema, const SchemaContext& ctx);

// Counts characters the way both ends of the product do: Unicode code points.
std::size_t CountChars(const std::string& utf8);

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_SCHEMA_H_
