// The protocol's JSON shapes (docs/protocol.md) to and from store types.
#ifndef TESSIV_LIVE_WIRE_H_
#define TESSIV_LIVE_WIRE_H_

#include <boost/json/value.hpp>
#include <string>

#include "store/store.h"

namespace tessiv::live {

// {"collection": ..., "where": [...], "orderBy": {...}, "limit": n, "startAfter": {...}}
store::Status ParseQuery(const boost::json::value& json, store::Query* out);
// {"kind": "create" | "set" | "update" | "delete" | "verify", ...}; `index` names the
// write in error messages.
store::Status ParseWrite(const boost::json::value& json, std::size_t index, store::Write* out);
// {"path": ..., "fields": {...}, "version": n, "createTime": µs, "updateTime": µs}
std::string DocumentJson(const store::Document& doc);

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_WIRE_H_
