// Typed document values. A document's fields form a Map; keys are any Unicode text
// (emoji, spaces and dots included), so nested fields are addressed by FieldPath
// segments, never by splitting a string on dots.
#ifndef TESSIV_STORE_VALUE_H_
#define TESSIV_STORE_VALUE_H_

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "store/status.h"

namespace tessiv::store {

class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;  // Keys compare by UTF-8 bytes.

// Microseconds since the Unix epoch, UTC.
struct Timestamp {
  int64_t micros = 0;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// A value computed by the store when the write commits. Legal only inside writes;
// stored documents never hold one.
struct ServerValue {
  enum class Kind { kServerTimestamp, kIncrement, kArrayUnion, kArrayRemove, kDeleteField };
  Kind kind = Kind::kServerTimestamp;
  std::shared_ptr<const Value> operand;  // The increment, or an Array for union/remove.
};

class Value {
 public:
  enum class Type { kNull, kBool, kInt, kDouble, kString, kTimestamp, kArray, kMap, kServer };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Timestamp t) : v_(t) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Map m) : v_(std::move(m)) {}
  Value(ServerValue s) : v_(std::move(s)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::kNull; }
  bool is_number() const { return type() == Type::kInt || type() == Type::kDouble; }

  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  // Int or double as a double.
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  Timestamp as_timestamp() const { return std::get<Timestamp>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Map& as_map() const { return std::get<Map>(v_); }
  Map& as_map() { return std::get<Map>(v_); }
  const ServerValue& as_server() const { return std::get<ServerValue>(v_); }

  // Equality as queries see it: 1 == 1.0, maps and arrays compare deeply.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Timestamp, Array, Map,
               ServerValue>
      v_;
};

// The total order used by orderBy and range filters: null < booleans < numbers
// (ints and doubles together, NaN first) < timestamps < strings (UTF-8 bytes)
// < arrays < maps. Returns <0, 0 or >0.
int CompareValues(const Value& a, const Value& b);

// Limits every stored value obeys.
inline constexpr int kMaxNestingDepth = 20;
inline constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;

// JSON form on the wire (docs/protocol.md): null, booleans and strings as themselves;
// integers as JSON integers; doubles as JSON numbers with a fraction or exponent;
// a timestamp as {"$time": micros}; server values as {"$serverTimestamp": true},
// {"$increment": n}, {"$arrayUnion": [...]}, {"$arrayRemove": [...]}, {"$delete": true};
// a map whose only key starts with "$" is wrapped as {"$map": {...}}.
boost::json::value ToJson(const Value& value);
boost::json::object MapToJson(const Map& map);

// Parses the JSON form. `allow_server_values` is true only for write payloads.
// Fails with invalid-argument naming the field when a value is malformed, nested
// deeper than kMaxNestingDepth, or a number is not finite.
Status FromJson(const boost::json::value& json, bool allow_server_values, Value* out);
Status MapFromJson(const boost::json::object& json, bool allow_server_values, Map* out);

// Compact binary form used for storage; Decode fails on corrupt input.
std::string EncodeValue(const Value& value);
Status DecodeValue(std::string_view bytes, Value* out);

// Approximate stored size in bytes, used to enforce kMaxDocumentBytes.
std::size_t EncodedSize(const Map& fields);

// True when the value holds a ServerValue anywhere inside it.
bool ContainsServerValue(const Value& value);

}  // namespace tessiv::store

#endif  // TESSIV_STORE_VALUE_H_
