/*
 * Works out which services a member may read statistics for, and extracts the scope key from
 * statistics document ids. LoadScopeAccess reads the member record, the optional manager scope
 * record and every service of the organisation, then hands them to ScopeAccessOf. ScopeAccessOf
 * decides from the role: admins get everything, scoped managers their listed services, and other
 * manager-like members a walk down the service tree from their primary service.
 */
#include "rules/manager_scope.h"

#include <cctype>
#include <map>

namespace tessiv::rules {

using store::Value;

namespace {

std::string Text(const store::Map& m, const std::string& key) {
  auto it = m.find(key);
  return it != m.end() && it->second.type() == Value::Type::kString ? it->second.as_string()
                                                                    : std::string();
}

// The fallback also covers a value of another type, so an `isActive` stored as a string counts as
// true.
bool Flag(const store::Map& m, const std::string& key, bool fallback) {
  auto it = m.find(key);
  return it != m.end() && it->second.type() == Value::Type::kBool ? it->second.as_bool() : fallback;
}

// Accepts only the shape dddd-Wdd: eight characters with digits at positions 0–3, 6 and 7. The
// digits' values are not checked.
bool IsWeekId(const std::string& s) {
  if (s.size() != 8 || s[4] != '-' || s[5] != 'W') return false;
  for (std::size_t i : {0, 1, 2, 3, 6, 7}) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

ScopeAccess ScopeAccessOf(const store::Map& user, const store::Map* record,
                          const std::vector<store::Document>& services) {
  ScopeAccess access;
  // A member without `isActive` counts as active. Only an explicit false removes all access, even
  // for an admin.
  if (!Flag(user, "isActive", true)) return access;
  const std::string role = Text(user, "role");
  if (role == "admin") {
    access.admin = true;
    return access;
  }
  if (role != "manager" && !Flag(user, "isManager", false)) return access;
  // Only the role "manager" uses the scope record, and non-string ids in it are skipped. A member
  // with just the `isManager` flag, a manager without a record, or a record that yields no ids all
  // fall through to the tree walk.
  if (role == "manager" && record) {
    auto it = record->find("allServiceIds");
    if (it != record->end() && it->second.type() == Value::Type::kArray) {
      for (const auto& v : it->second.as_array()) {
        if (v.type() == Value::Type::kString) access.services.insert(v.as_string());
      }
    }
    if (!access.services.empty()) return access;
  }
  // The primary service and everything below it, among the active services.
  std::multimap<std::string, std::string> children;
  std::set<std::string> active;
  // Inactive services are left out of both the set and the child map, so the walk never enters
  // them or anything below them. Services without `parentId` are filed under the empty key, which
  // the walk never reaches.
  for (const auto& s : services) {
    if (!Flag(s.fields, "isActive", true)) continue;
    active.insert(s.path.id());
    children.emplace(Text(s.fields, "parentId"), s.path.id());
  }
  const std::string primary = Text(user, "primaryServiceId");
  // A primary service that is unset, unknown or inactive gives no services at all.
  if (primary.empty() || !active.count(primary)) return access;
  std::vector<std::string> todo = {primary};
  while (!todo.empty()) {
    std::string id = std::move(todo.back());
    todo.pop_back();
    if (!access.services.insert(id).second) continue;  // Also stops at a loop.
    auto [from, to] = children.equal_range(id);
    for (auto it = from; it != to; ++it) todo.push_back(it->second);
  }
  return access;
}

store::Status LoadScopeAccess(store::Store& store, const std::string& org_id,
                              const std::string& uid, ScopeAccess* out) {
  *out = ScopeAccess{};
  // A uid containing '/' would build a path into another collection, so it gets no access. *out
  // was reset first, so every early return, including store errors, leaves no access.
  if (uid.empty() || uid.find('/') != std::string::npos) return store::Status::Ok();
  auto path = [](const std::string& text) {
    store::ResourcePath p;
    store::ResourcePath::Parse(text, &p);
    return p;
  };
  std::optional<store::Document> user, record;
  if (auto s = store.Get(path("orgs/" + org_id + "/users/" + uid), &user); !s.ok()) return s;
  if (!user) return store::Status::Ok();
  if (auto s = store.Get(path("orgs/" + org_id + "/managerScopes/" + uid), &record); !s.ok()) {
    return s;
  }
  store::Query q;
  q.collection = path("orgs/" + org_id + "/services");
  std::vector<store::Document> services;
  if (auto s = store.RunQuery(q, &services); !s.ok()) return s;
  *out = ScopeAccessOf(user->fields, record ? &record->fields : nullptr, services);
  return store::Status::Ok();
}

// Prefixes are tried first, so "pulse_x" yields "x". For "weekly_abc_1234-W56" (19 chars), the
// week is the last 8 characters, position 10 must be '_', and the key is the 3 characters from
// position 7: "abc".
std::string StatsScopeKey(const std::string& id) {
  for (const char* prefix : {"pulse_", "analytics_"}) {
    if (id.rfind(prefix, 0) == 0) return id.substr(std::string(prefix).size());
  }
  const std::string weekly = "weekly_";
  if (id.rfind(weekly, 0) != 0 || id.size() < weekly.size() + 10) return {};
  const std::string week = id.substr(id.size() - 8);
  if (id[id.size() - 9] != '_' || !IsWeekId(week)) return {};
  return id.substr(weekly.size(), id.size() - 9 - weekly.size());
}

}  // namespace tessiv::rules
