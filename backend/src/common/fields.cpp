/*
 * Reads typed values out of a stored field map, turning a missing or mistyped entry into an empty
 * result or the caller's fallback. On those readers it builds the organisation helpers: listing
 * organisations with plain ids, running a job over the active ones, and resolving each one's time
 * zone and anonymity threshold. Every reader goes through Find, so a lookup never inserts into the
 * map.
 */
#include "common/fields.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "jobs/time_zone.h"

namespace tessiv::common {

using store::Value;

namespace {
const Value* Find(const store::Map& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}
}  // namespace

std::string StringField(const store::Map& fields, const std::string& key) {
  const Value* v = Find(fields, key);
  return v && v->type() == Value::Type::kString ? v->as_string() : std::string();
}

std::optional<int64_t> IntField(const store::Map& fields, const std::string& key) {
  const Value* v = Find(fields, key);
  if (!v) return std::nullopt;
  // An integral double such as 3.0 reads as 3; 3.5 reads as nothing.
  if (v->type() == Value::Type::kInt) return v->as_int();
  if (v->type() == Value::Type::kDouble) {
    const double d = v->as_double();
    if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> NumberField(const store::Map& fields, const std::string& key) {
  const Value* v = Find(fields, key);
  // Accepts either numeric type, unlike IntField.
  if (!v || !v->is_number()) return std::nullopt;
  return v->as_number();
}

std::optional<int64_t> TimeField(const store::Map& fields, const std::string& key) {
  const Value* v = Find(fields, key);
  if (!v || v->type() != Value::Type::kTimestamp) return std::nullopt;
  return v->as_timestamp().micros;
}

const store::Map* MapField(const store::Map& fields, const std::string& key) {
  const Value* v = Find(fields, key);
  return v && v->type() == Value::Type::kMap ? &v->as_map() : nullptr;
}

std::vector<std::string> StringList(const store::Map& fields, const std::string& key) {
  std::vector<std::string> out;
  const Value* v = Find(fields, key);
  if (!v || v->type() != Value::Type::kArray) return out;
  for (const auto& e : v->as_array()) {
    // Non-string elements are skipped rather than failing the whole list.
    if (e.type() == Value::Type::kString) out.push_back(e.as_string());
  }
  return out;
}

bool BoolField(const store::Map& fields, const std::string& key, bool fallback) {
  const Value* v = Find(fields, key);
  return v && v->type() == Value::Type::kBool ? v->as_bool() : fallback;
}

store::ResourcePath MustPath(const std::string& text) {
  store::ResourcePath path;
  if (auto s = store::ResourcePath::Parse(text, &path); !s.ok()) {
    // Meant for paths the code builds itself; a malformed one throws instead of returning a
    // status.
    throw std::invalid_argument(s.ToString());
  }
  return path;
}

store::Filter MakeFilter(const std::string& field, store::FilterOp op, store::Value value) {
  store::Filter filter;
  filter.field = store::FieldPath({field});
  filter.op = op;
  filter.value = std::move(value);
  return filter;
}

store::Status ListOrganisations(store::Store& store, std::vector<store::Document>* out) {
  store::Query q;
  q.collection = MustPath("orgs");
  std::vector<store::Document> all;
  if (auto s = store.RunQuery(q, &all); !s.ok()) return s;
  // `out` is cleared only after the query succeeds, so a failed query leaves it as it was.
  out->clear();
  for (auto& org : all) {
    if (IsPlainId(org.path.id())) out->push_back(std::move(org));
  }
  return store::Status::Ok();
}

store::Status ForEachActiveOrganisation(
    store::Store& store, const std::string& tag,
    const std::function<store::Status(const std::string& org_id)>& run) {
  std::vector<store::Document> orgs;
  if (auto s = ListOrganisations(store, &orgs); !s.ok()) return s;
  store::Status first_error;
  for (const auto& org : orgs) {
    // A missing or non-boolean isActive counts as active.
    if (!BoolField(org.fields, "isActive", true)) continue;
    if (store::Status s = run(org.path.id()); !s.ok()) {
      std::cerr << "[" << tag << "] " << org.path.id() << ": " << s.ToString() << "\n";
      // Later organisations still run; only the first failure is kept for the caller.
      if (first_error.ok()) first_error = s;
    }
  }
  return first_error;
}

bool IsPlainId(std::string_view id) {
  // Between 1 and 200 characters, ASCII only.
  if (id.empty() || id.size() > 200) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string OrgTimeZoneName(const store::Map& org_fields) {
  std::string name = StringField(org_fields, "timeZone");
  if (name.empty()) {
    if (const store::Map* settings = MapField(org_fields, "settings")) {
      name = StringField(*settings, "timeZone");
    }
  }
  // An empty top-level value falls through to settings, and an empty one there falls through to
  // the default.
  return name.empty() ? jobs::kDefaultTimeZone : name;
}

int AnonymityThreshold(std::optional<int64_t> setting) {
  if (!setting) return kDefaultAnonymityThreshold;
  // For example, 2 becomes 3 and 50 becomes 10.
  return static_cast<int>(
      std::clamp<int64_t>(*setting, kMinAnonymityThreshold, kMaxAnonymityThreshold));
}

int OrgAnonymityThreshold(const store::Map& org_fields) {
  const store::Map* settings = MapField(org_fields, "settings");
  // No settings map, or a non-integral value, gives the default of 5.
  return AnonymityThreshold(settings ? IntField(*settings, "anonymityThreshold") : std::nullopt);
}

}  // namespace tessiv::common
