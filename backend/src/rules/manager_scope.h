// The services whose statistics a member may read, decided on the server the way the
// manager view lists them: administrators every service (and the whole organisation);
// a "manager" with a scope record its services; another manager-like member their
// primary service and every service below it; anybody else nothing.
#ifndef TESSIV_RULES_MANAGER_SCOPE_H_
#define TESSIV_RULES_MANAGER_SCOPE_H_

#include <set>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::rules {

struct ScopeAccess {
  bool admin = false;  // Every service and "global".
  std::set<std::string> services;

  bool Allows(const std::string& service_id) const {
    return admin || services.count(service_id) > 0;
  }
};

// Pure part: `user` is the member record, `record` the manager scope record (or null),
// `services` the organisation's services.
ScopeAccess ScopeAccessOf(const store::Map& user, const store::Map* record,
                          const std::vector<store::Document>& services);

// Reads what ScopeAccessOf needs for `uid` in `org_id`; a missing member has no access.
store::Status LoadScopeAccess(store::Store& store, const std::string& org_id,
                              const std::string& uid, ScopeAccess* out);

// The scope key of a statistics document id ("weekly_{scope}_{week}", "pulse_{scope}",
// "analytics_{scope}"), or empty when the id is of none of these forms.
std::string StatsScopeKey(const std::string& doc_id);

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_MANAGER_SCOPE_H_
