/*
 * Converts document values between three forms and orders them: the JSON wire form read by
 * FromJson and MapFromJson and written by ToJson and MapToJson, the tagged binary form written by
 * EncodeValue and read back by DecodeValue, and the in-memory Value ordered by CompareValues and
 * operator==. JSON parsing recurses through ParseJson, ParseArray, ParseMap and ParseTagged. Along
 * the way it carries a depth counter checked against kMaxNestingDepth, a dotted and bracketed
 * location string for error messages, and flags that decide where server values and nested arrays
 * are allowed. Binary encoding recurses the same way with one tag byte per value, and decoding
 * rejects truncated, over-deep or trailing input.
 */
#include "store/value.h"

#include <boost/json.hpp>
#include <cmath>
#include <cstring>

#include "store/byte_codec.h"

namespace tessiv::store {
namespace {

// Ranks types for cross-type ordering. kInt and kDouble share rank 2, so CompareValues orders them
// together by numeric value rather than by type.
int TypeRank(const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull:
      return 0;
    case Value::Type::kBool:
      return 1;
    case Value::Type::kInt:
    case Value::Type::kDouble:
      return 2;
    case Value::Type::kTimestamp:
      return 3;
    case Value::Type::kString:
      return 4;
    case Value::Type::kArray:
      return 5;
    case Value::Type::kMap:
      return 6;
    case Value::Type::kServer:
      return 7;
  }
  return 7;
}

// Returns -1, 0 or 1. Two ints compare directly as int64; any pair that includes a double is
// widened to long double first.
int CompareNumbers(const Value& a, const Value& b) {
  if (a.type() == Value::Type::kInt && b.type() == Value::Type::kInt) {
    return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  }
  // long double holds every int64 exactly on this platform, so mixed pairs compare exactly.
  const long double x = a.type() == Value::Type::kInt ? static_cast<long double>(a.as_int())
                                                      : static_cast<long double>(a.as_double());
  const long double y = b.type() == Value::Type::kInt ? static_cast<long double>(b.as_int())
                                                      : static_cast<long double>(b.as_double());
  // NaN sorts below every other number and two NaNs compare equal, which keeps the order total:
  // NaN against -inf gives -1, and NaN against NaN gives 0.
  const bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn || yn) return xn && yn ? 0 : (xn ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Three-way compare built on operator< alone, giving -1, 0 or 1. It serves bools (false before
// true), timestamp micros and container sizes.
template <typename T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- JSON ----

Status Invalid(const std::string& where, const std::string& what) {
  // An empty location becomes "value", so a top-level error reads "value: numbers must be finite"
  // while a nested one reads like "a.b[1]: an array may not directly hold an array".
  return Status::InvalidArgument((where.empty() ? std::string("value") : where) + ": " + what);
}

// Declared ahead because ParseArray, ParseMap and ParseTagged all recurse back into it.
Status ParseJson(const boost::json::value& json, bool allow_server, bool in_array, int depth,
                 const std::string& where, Value* out);

// Parses each element one level deeper with in_array set, so an element that is itself a JSON
// array is rejected. Server values are always disallowed here, even inside a write. Locations
// append the index, so the third element of field tags reports as "tags[2]". On failure, out keeps
// the elements parsed so far.
Status ParseArray(const boost::json::array& arr, int depth, const std::string& where, Array* out) {
  out->reserve(arr.size());
  for (std::size_t i = 0; i < arr.size(); ++i) {
    Value element;
    if (auto s = ParseJson(arr[i], false, true, depth + 1, where + "[" + std::to_string(i) + "]",
                           &element);
        !s.ok()) {
      return s;
    }
    out->push_back(std::move(element));
  }
  return Status::Ok();
}

// Parses each field one level deeper and passes allow_server through, so server values may sit in
// nested map fields of a write. It resets in_array, so a map inside an array may hold an array
// again: [{"x": [1]}] is accepted. Keys join the location with ".", giving "a.b", or just the key
// at top level.
Status ParseMap(const boost::json::object& obj, bool allow_server, int depth,
                const std::string& where, Map* out) {
  for (const auto& [key, value] : obj) {
    std::string k(key);
    if (k.empty()) return Invalid(where, "map keys must not be empty");
    // Index keys and field paths use NUL as a separator.
    if (k.find('\0') != std::string::npos) return Invalid(where, "map keys may not contain NUL");
    Value v;
    if (auto s = ParseJson(value, allow_server, false, depth + 1,
                           where.empty() ? k : where + "." + k, &v);
        !s.ok()) {
      return s;
    }
    // emplace keeps any existing entry for the same key rather than replacing it.
    out->emplace(std::move(k), std::move(v));
  }
  return Status::Ok();
}

// Handles a one-key object whose key starts with "$". $time and $map are plain data and accepted
// anywhere. The five server tags are recognised first and only then refused when allow_server is
// off, so an unknown tag and a misplaced server value give different messages. The body of $map is
// parsed at the tag object's own depth, so its fields sit one level deeper, as an untagged map's
// would.
Status ParseTagged(const std::string& tag, const boost::json::value& body, bool allow_server,
                   int depth, const std::string& where, Value* out) {
  if (tag == "$time") {
    // Only a JSON int64 is taken; a body parsed as uint64 or as a double is rejected.
    if (!body.is_int64()) return Invalid(where, "$time needs an integer of microseconds");
    *out = Timestamp{body.as_int64()};
    return Status::Ok();
  }
  if (tag == "$map") {
    if (!body.is_object()) return Invalid(where, "$map needs an object");
    Map m;
    if (auto s = ParseMap(body.as_object(), allow_server, depth, where, &m); !s.ok()) return s;
    *out = std::move(m);
    return Status::Ok();
  }
  static const char* kServerTags[] = {"$serverTimestamp", "$increment", "$arrayUnion",
                                      "$arrayRemove", "$delete"};
  bool server_tag = false;
  // server_tag ends true when tag equals any one of the five server tags.
  for (const char* t : kServerTags) server_tag = server_tag || tag == t;
  if (!server_tag) return Invalid(where, "unknown tag '" + tag + "' (wrap such maps in $map)");
  if (!allow_server) return Invalid(where, tag + " is only allowed as a field value of a write");
  ServerValue sv;
  if (tag == "$serverTimestamp" || tag == "$delete") {
    // Both flag-like tags need the literal true; false or any other JSON type is rejected.
    if (!body.is_bool() || !body.as_bool()) return Invalid(where, tag + " needs the value true");
    sv.kind =
        tag == "$delete" ? ServerValue::Kind::kDeleteField : ServerValue::Kind::kServerTimestamp;
  } else if (tag == "$increment") {
    Value n;
    // The operand is parsed with server values off, so {"$increment": {"$increment": 1}} fails. It
    // must then be an int or a double, so {"$increment": {"$time": 5}} parses but fails the number
    // check.
    if (auto s = ParseJson(body, false, false, depth, where, &n); !s.ok()) return s;
    if (!n.is_number()) return Invalid(where, "$increment needs a number");
    sv.kind = ServerValue::Kind::kIncrement;
    sv.operand = std::make_shared<const Value>(std::move(n));
  } else {
    // Union and remove operands go straight through ParseArray, so their elements follow
    // array-element rules: no directly nested arrays and no server values.
    if (!body.is_array()) return Invalid(where, tag + " needs an array");
    Array elements;
    if (auto s = ParseArray(body.as_array(), depth, where, &elements); !s.ok()) return s;
    sv.kind =
        tag == "$arrayUnion" ? ServerValue::Kind::kArrayUnion : ServerValue::Kind::kArrayRemove;
    sv.operand = std::make_shared<const Value>(std::move(elements));
  }
  *out = std::move(sv);
  return Status::Ok();
}

Status ParseJson(const boost::json::value& json, bool allow_server, bool in_array, int depth,
                 const std::string& where, Value* out) {
  // Depth starts at 0 at the top and the check fires on entering depth 21, so levels 0 through 20
  // parse.
  if (depth > kMaxNestingDepth) {
    return Invalid(where, "nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  }
  switch (json.kind()) {
    case boost::json::kind::null:
      *out = Value();
      return Status::Ok();
    case boost::json::kind::bool_:
      *out = Value(json.get_bool());
      return Status::Ok();
    case boost::json::kind::int64:
      *out = Value(json.get_int64());
      return Status::Ok();
    case boost::json::kind::uint64:
      // A uint64 above INT64_MAX cannot fit the int64 Value and is rejected; any smaller one
      // converts unchanged.
      if (json.get_uint64() > static_cast<uint64_t>(INT64_MAX)) {
        return Invalid(where, "integer out of the 64-bit range");
      }
      *out = Value(static_cast<int64_t>(json.get_uint64()));
      return Status::Ok();
    case boost::json::kind::double_:
      // Infinity and NaN are refused, so doubles in a Value built by FromJson are always finite.
      if (!std::isfinite(json.get_double())) return Invalid(where, "numbers must be finite");
      *out = Value(json.get_double());
      return Status::Ok();
    case boost::json::kind::string: {
      std::string s(json.get_string());
      // Strings follow the same NUL rule as map keys.
      if (s.find('\0') != std::string::npos) return Invalid(where, "strings may not contain NUL");
      *out = Value(std::move(s));
      return Status::Ok();
    }
    case boost::json::kind::array: {
      // Only the direct child of an array is barred: [[1]] fails, but [{"a": [1]}] passes because
      // ParseMap clears in_array.
      if (in_array) return Invalid(where, "an array may not directly hold an array");
      Array a;
      if (auto s = ParseArray(json.get_array(), depth, where, &a); !s.ok()) return s;
      *out = Value(std::move(a));
      return Status::Ok();
    }
    case boost::json::kind::object: {
      const auto& obj = json.get_object();
      // Only a one-key object whose key starts with "$" is treated as a tag. Objects with more
      // keys are plain maps, which is why ToJson wraps only one-key "$" maps in $map.
      if (obj.size() == 1 && !obj.begin()->key().empty() && obj.begin()->key()[0] == '$') {
        return ParseTagged(std::string(obj.begin()->key()), obj.begin()->value(), allow_server,
                           depth, where, out);
      }
      Map m;
      if (auto s = ParseMap(obj, allow_server, depth, where, &m); !s.ok()) return s;
      *out = Value(std::move(m));
      return Status::Ok();
    }
  }
  return Invalid(where, "unsupported JSON value");
}

// ---- Binary form ----

enum Tag : uint8_t {
  // These byte values are the stored format. Each entry follows kTagNull in order, so reordering
  // or inserting one changes how existing bytes decode.
  kTagNull = 0,
  kTagFalse,
  kTagTrue,
  kTagInt,
  kTagDouble,
  kTagString,
  kTagTime,
  kTagArray,
  kTagMap
};

// Appends a tag byte, then the payload. Ints, doubles and timestamps are fixed 64-bit words and
// strings go through PutBytes. Arrays and maps write a varint count followed by their encoded
// elements, with map entries in std::map key order.
void Encode(const Value& v, std::string& out) {
  switch (v.type()) {
    case Value::Type::kNull:
      out.push_back(kTagNull);
      return;
    case Value::Type::kBool:
      out.push_back(v.as_bool() ? kTagTrue : kTagFalse);
      return;
    case Value::Type::kInt:
      out.push_back(kTagInt);
      // The int is stored as its two's-complement bit pattern, so -1 becomes all ones; Decode
      // casts it back.
      PutFixed64(out, static_cast<uint64_t>(v.as_int()));
      return;
    case Value::Type::kDouble: {
      out.push_back(kTagDouble);
      uint64_t bits;
      double d = v.as_double();
      // Copying the raw bits keeps -0.0 and any NaN payload exactly.
      std::memcpy(&bits, &d, 8);
      PutFixed64(out, bits);
      return;
    }
    case Value::Type::kString:
      out.push_back(kTagString);
      PutBytes(out, v.as_string());
      return;
    case Value::Type::kTimestamp:
      out.push_back(kTagTime);
      PutFixed64(out, static_cast<uint64_t>(v.as_timestamp().micros));
      return;
    case Value::Type::kArray:
      out.push_back(kTagArray);
      PutVarint(out, v.as_array().size());
      for (const auto& e : v.as_array()) Encode(e, out);
      return;
    case Value::Type::kMap:
      out.push_back(kTagMap);
      PutVarint(out, v.as_map().size());
      for (const auto& [k, e] : v.as_map()) {
        PutBytes(out, k);
        Encode(e, out);
      }
      return;
    case Value::Type::kServer:
      // A server value takes the null tag, so it would decode as null.
      out.push_back(kTagNull);
      return;  // Never stored.
  }
}

// Reads one tagged value. It returns false on truncation, an unknown tag or excess depth, which
// DecodeValue turns into a corrupt-value status. Its depth limit sits one level above the parse
// limit.
bool Decode(ByteReader& r, int depth, Value* out) {
  if (depth > kMaxNestingDepth + 1) return false;
  uint8_t tag;
  if (!r.Byte(&tag)) return false;
  uint64_t bits;
  switch (tag) {
    case kTagNull:
      *out = Value();
      return true;
    case kTagFalse:
      *out = Value(false);
      return true;
    case kTagTrue:
      *out = Value(true);
      return true;
    case kTagInt:
      if (!r.Fixed64(&bits)) return false;
      *out = Value(static_cast<int64_t>(bits));
      return true;
    case kTagDouble: {
      if (!r.Fixed64(&bits)) return false;
      double d;
      std::memcpy(&d, &bits, 8);
      *out = Value(d);
      return true;
    }
    case kTagString: {
      std::string s;
      if (!r.Bytes(&s)) return false;
      *out = Value(std::move(s));
      return true;
    }
    case kTagTime:
      if (!r.Fixed64(&bits)) return false;
      *out = Value(Timestamp{static_cast<int64_t>(bits)});
      return true;
    case kTagArray: {
      uint64_t n;
      // Each element takes at least its one tag byte, so a count larger than the bytes left must
      // be corrupt. The check also keeps Array a(n) from allocating for a forged huge count.
      if (!r.Varint(&n) || n > r.Remaining()) return false;
      Array a(n);
      for (auto& e : a) {
        if (!Decode(r, depth + 1, &e)) return false;
      }
      *out = Value(std::move(a));
      return true;
    }
    case kTagMap: {
      uint64_t n;
      if (!r.Varint(&n) || n > r.Remaining()) return false;
      Map m;
      for (uint64_t i = 0; i < n; ++i) {
        std::string k;
        Value e;
        if (!r.Bytes(&k) || !Decode(r, depth + 1, &e)) return false;
        // Entries were written in key order, so hinting at the end lets each insert append
        // directly; a repeated key is dropped.
        m.emplace_hint(m.end(), std::move(k), std::move(e));
      }
      *out = Value(std::move(m));
      return true;
    }
  }
  // Any tag byte outside the enum ends up here.
  return false;
}

}  // namespace

// The int-to-double conversion rounds above 2^53, e.g. 9007199254740993 becomes 9007199254740992;
// ordering uses CompareNumbers instead to stay exact.
double Value::as_number() const {
  return type() == Type::kInt ? static_cast<double>(as_int()) : as_double();
}

// Numbers compare across int and double, so Value(1) == Value(1.0), and two NaNs are equal through
// CompareNumbers. Other values need the same type. A server value is never equal to anything,
// itself included.
bool operator==(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return CompareNumbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.type() == Value::Type::kServer) return false;
  return CompareValues(a, b) == 0;
}

// Orders by TypeRank first, then within the type. Once ranks match, a.type() picks the case; the
// only rank shared by two types is the number rank, and CompareNumbers handles either mix.
int CompareValues(const Value& a, const Value& b) {
  const int ra = TypeRank(a), rb = TypeRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a.type()) {
    case Value::Type::kNull:
      return 0;
    case Value::Type::kBool:
      return Cmp(a.as_bool(), b.as_bool());
    case Value::Type::kInt:
    case Value::Type::kDouble:
      return CompareNumbers(a, b);
    case Value::Type::kTimestamp:
      return Cmp(a.as_timestamp().micros, b.as_timestamp().micros);
    case Value::Type::kString: {
      const int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Value::Type::kArray: {
      // Elements compare pairwise and a strict prefix sorts first: [1, 2] < [1, 3], and [1] < [1,
      // 0].
      const auto &x = a.as_array(), &y = b.as_array();
      for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (int c = CompareValues(x[i], y[i]); c != 0) return c;
      }
      return Cmp(x.size(), y.size());
    }
    case Value::Type::kMap: {
      // Both maps are walked in key order, comparing key and then value at each step, then size.
      // So {a: 1} < {a: 1, b: 0} as a prefix, while {a: 2} > {a: 1, b: 0} on the first value.
      const auto &x = a.as_map(), &y = b.as_map();
      auto i = x.begin();
      auto j = y.begin();
      for (; i != x.end() && j != y.end(); ++i, ++j) {
        if (int c = i->first.compare(j->first); c != 0) return c < 0 ? -1 : 1;
        if (int c = CompareValues(i->second, j->second); c != 0) return c;
      }
      return Cmp(x.size(), y.size());
    }
    case Value::Type::kServer:
      // Server values all tie here, although operator== reports them unequal.
      return 0;
  }
  return 0;
}

boost::json::value ToJson(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull:
      return nullptr;
    case Value::Type::kBool:
      return value.as_bool();
    case Value::Type::kInt:
      return value.as_int();
    case Value::Type::kDouble:
      return value.as_double();
    case Value::Type::kString:
      return boost::json::string(value.as_string());
    case Value::Type::kTimestamp:
      // ParseJson reads this object back as a Timestamp.
      return {{"$time", value.as_timestamp().micros}};
    case Value::Type::kArray: {
      boost::json::array arr;
      arr.reserve(value.as_array().size());
      for (const auto& e : value.as_array()) arr.push_back(ToJson(e));
      return arr;
    }
    case Value::Type::kMap: {
      auto obj = MapToJson(value.as_map());
      // Mirrors the tag test in ParseJson: a one-key map whose key starts with "$" would be read
      // back as a tag, so it is wrapped as {"$map": {...}} to round-trip.
      if (obj.size() == 1 && !obj.begin()->key().empty() && obj.begin()->key()[0] == '$') {
        boost::json::object wrapped;
        wrapped["$map"] = std::move(obj);
        return wrapped;
      }
      return obj;
    }
    case Value::Type::kServer: {
      const auto& sv = value.as_server();
      switch (sv.kind) {
        case ServerValue::Kind::kServerTimestamp:
          return {{"$serverTimestamp", true}};
        case ServerValue::Kind::kDeleteField:
          return {{"$delete", true}};
        case ServerValue::Kind::kIncrement:
          // Operands serialize recursively. An Array operand becomes a JSON array, which is what
          // ParseTagged requires for union and remove.
          return {{"$increment", ToJson(*sv.operand)}};
        case ServerValue::Kind::kArrayUnion:
          return {{"$arrayUnion", ToJson(*sv.operand)}};
        case ServerValue::Kind::kArrayRemove:
          return {{"$arrayRemove", ToJson(*sv.operand)}};
      }
    }
  }
  return nullptr;
}

boost::json::object MapToJson(const Map& map) {
  boost::json::object obj;
  obj.reserve(map.size());
  for (const auto& [k, v] : map) obj[k] = ToJson(v);
  return obj;
}

Status FromJson(const boost::json::value& json, bool allow_server_values, Value* out) {
  // The top level starts with in_array false, so the value may itself be an array; only its
  // elements may not be.
  return ParseJson(json, allow_server_values, false, 0, "", out);
}

Status MapFromJson(const boost::json::object& json, bool allow_server_values, Map* out) {
  // out is cleared first because ParseMap's emplace never overwrites: fields already in out would
  // otherwise survive and shadow parsed ones.
  out->clear();
  return ParseMap(json, allow_server_values, 0, "", out);
}

std::string EncodeValue(const Value& value) {
  std::string out;
  Encode(value, out);
  return out;
}

Status DecodeValue(std::string_view bytes, Value* out) {
  ByteReader r(bytes);
  // Trailing bytes after a complete value also count as corruption.
  if (!Decode(r, 0, out) || !r.Done()) return Status::Internal("stored value is corrupt");
  return Status::Ok();
}

std::size_t EncodedSize(const Map& fields) {
  std::size_t total = 0;
  // Per field it counts the key bytes, one extra byte, and the full binary encoding of the value
  // including its tag. Each value is encoded in full just to measure it.
  for (const auto& [k, v] : fields) total += k.size() + 1 + EncodeValue(v).size();
  return total;
}

// Searches depth-first through array elements and map values.
bool ContainsServerValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::kServer:
      return true;
    case Value::Type::kArray:
      for (const auto& e : value.as_array()) {
        if (ContainsServerValue(e)) return true;
      }
      return false;
    case Value::Type::kMap:
      for (const auto& [k, e] : value.as_map()) {
        if (ContainsServerValue(e)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace tessiv::store
