// Reading fields of stored documents without repeating type checks everywhere.
#ifndef TESSIV_FUNCTIONS_STORE_UTIL_H_
#define TESSIV_FUNCTIONS_STORE_UTIL_H_

#include <cstdint>
#include <string>

#include "store/store.h"

namespace tessiv::functions {

std::string StringOf(const store::Map& fields, const std::string& key);
bool BoolOf(const store::Map& fields, const std::string& key, bool fallback);
// Milliseconds of a timestamp field, or 0.
int64_t MillisOf(const store::Map& fields, const std::string& key);
store::Timestamp AtMillis(int64_t ms);
store::ResourcePath DocPath(const std::string& text);
// Ids that callers send: letters, digits, "_" and "-", 1 to 128 of them. Anything else
// (a "/" above all) could make a path point elsewhere.
bool IsSafeId(std::string_view id);

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_STORE_UTIL_H_
