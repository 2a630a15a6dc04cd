/*
 * Turns scalar values into type-tagged byte keys, and turns documents and filters into the 'v'- or
 * 'e'-prefixed entries built from them. A document matching an equality, in or array-contains
 * filter thus holds one of that filter's keys. Arrays, maps and any other type get no key.
 */
#include "store/index_keys.h"

#include <cstring>

namespace tessiv::store {
namespace {

// Big-endian, so keys of one type sort as their values do.
void PutBigEndian(std::string& out, uint64_t v) {
  // The eight bytes are written most significant first: 258 gives 00 00 00 00 00 00 01 02.
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

bool IndexKey(const Value& v, std::string* out) {
  out->clear();
  switch (v.type()) {
    case Value::Type::kNull:
      out->push_back('z');
      return true;
    case Value::Type::kBool:
      out->append(v.as_bool() ? "b1" : "b0");
      return true;
    case Value::Type::kInt:
      out->push_back('i');
      PutBigEndian(*out, static_cast<uint64_t>(v.as_int()));
      return true;
    case Value::Type::kDouble: {
      const double d = v.as_double();
      // Integral doubles in range take the integer encoding, so 3.0 and 3 give equal keys; 2.5
      // keeps 'd' and its raw bits.
      if (d == static_cast<double>(static_cast<int64_t>(d)) && d >= -9.2e18 && d <= 9.2e18) {
        out->push_back('i');
        PutBigEndian(*out, static_cast<uint64_t>(static_cast<int64_t>(d)));
        return true;
      }
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      out->push_back('d');
      PutBigEndian(*out, bits);
      return true;
    }
    case Value::Type::kString:
      out->push_back('s');
      out->append(v.as_string());
      return true;
    case Value::Type::kTimestamp:
      out->push_back('t');
      PutBigEndian(*out, static_cast<uint64_t>(v.as_timestamp().micros));
      return true;
    default:
      return false;
  }
}

IndexEntries IndexEntriesOf(const Document& doc) {
  IndexEntries entries;
  std::string key;
  for (const auto& [field, value] : doc.fields) {
    // IndexKey clears key first, so one buffer serves every field.
    if (IndexKey(value, &key)) {
      entries.emplace(field, "v" + key);
    } else if (value.type() == Value::Type::kArray) {
      // Only scalar elements count; nested arrays and maps are skipped, and the set keeps one
      // entry for repeated elements.
      for (const auto& e : value.as_array()) {
        if (IndexKey(e, &key)) entries.emplace(field, "e" + key);
      }
    }
  }
  return entries;
}

bool KeysForFilter(const Filter& f, std::vector<std::string>* keys) {
  // Only top-level fields have entries, so a nested field path cannot use them.
  if (f.field.segments().size() != 1) return false;
  std::string key;
  switch (f.op) {
    case FilterOp::kEqual:
      if (!IndexKey(f.value, &key)) return false;
      keys->push_back("v" + key);
      return true;
    case FilterOp::kIn:
      for (const auto& v : f.value.as_array()) {
        // A single element without a key means the whole filter cannot be served.
        if (!IndexKey(v, &key)) return false;
        keys->push_back("v" + key);
      }
      return true;
    case FilterOp::kArrayContains:
      if (!IndexKey(f.value, &key)) return false;
      keys->push_back("e" + key);
      return true;
    default:
      return false;
  }
}

}  // namespace tessiv::store
