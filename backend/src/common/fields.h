// Typed reads of stored fields: a missing or mistyped field reads as the fallback, so
// a hand-edited document never stops a trigger or a job.
#ifndef TESSIV_COMMON_FIELDS_H_
#define TESSIV_COMMON_FIELDS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::common {

std::string StringField(const store::Map& fields, const std::string& key);
std::optional<int64_t> IntField(const store::Map& fields, const std::string& key);
std::optional<double> NumberField(const store::Map& fields, const std::string& key);
std::optional<int64_t> TimeField(const store::Map& fields, const std::string& key);  // Micros.
const store::Map* MapField(const store::Map& fields, const std::string& key);
std::vector<std::string> StringList(const store::Map& fields, const std::string& key);
bool BoolField(const store::Map& fields, const std::string& key, bool fallback);

store::ResourcePath MustPath(const std::string& text);
store::Filter MakeFilter(const std::string& field, store::FilterOp op, store::Value value);
// Letters, digits, "_" and "-": safe inside a path segment and a link.
bool IsPlainId(std::string_view id);

// Every organisation document whose id is a plain id: what per-organisation jobs and
// trigger catch-ups walk.
store::Status ListOrganisations(store::Store& store, std::vector<store::Document>* out);

// Runs `run` for every active organisation. One organisation's fault is logged under
// `tag` and does not keep the others waiting; the first fault is returned.
store::Status ForEachActiveOrganisation(
    store::Store& store, const std::string& tag,
    const std::function<store::Status(const std::string& org_id)>& run);

inline constexpr int kDefaultAnonymityThreshold = 5;
inline constexpr int kMinAnonymityThreshold = 3;
inline constexpr int kMaxAnonymityThreshold = 10;

// The anonymity setting, brought within the allowed range; a missing setting gives the
// default. Fewer people than this never make a figure that a manager sees.
int AnonymityThreshold(std::optional<int64_t> setting);
// The organisation's own (`settings.anonymityThreshold`).
int OrgAnonymityThreshold(const store::Map& org_fields);

// The organisation's IANA time zone ("timeZone", or "settings.timeZone"), or the default.
std::string OrgTimeZoneName(const store::Map& org_fields);

}  // namespace tessiv::common

#endif  // TESSIV_COMMON_FIELDS_H_
