// The protocol's JSON shapes (docs/protocol.md) to and from store types.
#ifndef TESSIV_LIVE_WIRE_H_
#define TESSIV_LIVE_WIRE_H_

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"

namespace tessiv::live {

// {"collection": ..., "where": [...], "orderBy": {...}, "limit": n, "startAfter": {...}}
store::Status ParseQuery(const boost::json::value& json, store::Query* out);
// {"kind": "create" | "set" | "update" | "delete" | "verify", ...}; `index` names the
// write in error messages.
store::Status ParseWrite(const boost::json::value& json, std::size_t index, store::Write* out);
// The top-level "id" of a frame that is an object but could not be parsed whole (for
// example nested too deep), when it is a plain positive integer.
std::optional<int64_t> TopLevelId(std::string_view text);
// {"path": ..., "fields": {...}, "version": n, "createTime": µs, "updateTime": µs}
std::string DocumentJson(const store::Document& doc);

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_WIRE_H_
