/*
 * Readers for stored field maps that fall back to a default when the key is missing or holds
 * another type, plus helpers for paths and ids.
 */
#include "functions/store_util.h"

namespace tessiv::functions {

std::string StringOf(const store::Map& fields, const std::string& key) {
  auto it = fields.find(key);
  return it != fields.end() && it->second.type() == store::Value::Type::kString
             ? it->second.as_string()
             : std::string();
}

bool BoolOf(const store::Map& fields, const std::string& key, bool fallback) {
  auto it = fields.find(key);
  return it != fields.end() && it->second.type() == store::Value::Type::kBool ? it->second.as_bool()
                                                                              : fallback;
}

// Timestamps are held in microseconds. 1,700,000,000,000,000 µs reads as 1,700,000,000,000 ms, and
// any sub-millisecond part is truncated.
int64_t MillisOf(const store::Map& fields, const std::string& key) {
  auto it = fields.find(key);
  return it != fields.end() && it->second.type() == store::Value::Type::kTimestamp
             ? it->second.as_timestamp().micros / 1000
             : 0;
}

// The inverse of MillisOf: 1,700,000,000,000 ms becomes 1,700,000,000,000,000 µs.
store::Timestamp AtMillis(int64_t ms) { return store::Timestamp{ms * 1000}; }

store::ResourcePath DocPath(const std::string& text) {
  store::ResourcePath path;
  store::ResourcePath::Parse(text, &path);
  return path;
}

// Length is checked first, so a 129-character id is refused without scanning. "a/../b" fails at
// its "/".
bool IsSafeId(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tessiv::functions
