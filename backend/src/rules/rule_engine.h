// A small access-rule engine: rule sets keyed by path patterns ("orgs/{orgId}/users/{uid}"),
// each with read, list, create, update and delete rules. Anything without a rule that
// allows it is refused. Implements the live layer's AccessPolicy.
#ifndef TESSIV_RULES_RULE_ENGINE_H_
#define TESSIV_RULES_RULE_ENGINE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "live/access.h"
#include "rules/schema.h"
#include "store/store.h"

namespace tessiv::rules {

using live::Decision;
using Vars = std::map<std::string, std::string>;

// What a rule sees about one request.
class RuleContext {
 public:
  RuleContext(const live::AuthContext& auth, const Vars& vars, store::Store& store,
              int64_t now_micros);

  const live::AuthContext& auth;
  const Vars& vars;
  store::Store& store;
  int64_t now_micros;
  // For writes, the time the commit records (what server-time fields hold): the clock
  // of the store, which rules about calendar periods follow.
  int64_t commit_micros = 0;
  const store::Document* before = nullptr;  // Stored document (reads: the document read).
  const store::Document* after = nullptr;   // Document a write would leave.
  const store::Query* query = nullptr;      // For list rules.
  std::string path;                         // The document or collection path.

  const std::string& Var(const std::string& name) const;
  // The caller's `orgId` claim, or empty.
  std::string OrgClaim() const;
  // The caller's member record in the organisation of the path (read once).
  const store::Map* CallerUser() const;
  // Any document, read once per request.
  const store::Document* Read(const std::string& path) const;

 private:
  mutable std::map<std::string, std::optional<store::Document>> cache_;
};

using Rule = std::function<Decision(const RuleContext&)>;

struct PathRules {
  std::string pattern;  // A document pattern; list rules apply to its collection.
  Rule get, list, create, update, remove;
  // For documents that name their own audience: each document of an allowed query is
  // answered or delivered only when this allows it (seen as `before`). It must not
  // read other documents. Empty: every document the list rule lets through.
  Rule visible = {};
  // Required wherever create or update may allow a write: the fields such a write may
  // leave, checked once the rule allowed the caller.
  Schema schema = {};
};

// Matches `path` segments against `pattern` segments ("{name}" binds one segment).
bool MatchPattern(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
                  Vars* vars);

class RulesPolicy final : public live::AccessPolicy {
 public:
  // `now_micros` may be empty: the system clock.
  RulesPolicy(store::Store& store, std::vector<PathRules> rules,
              std::function<int64_t()> now_micros = {});

  Decision CanGet(const live::AuthContext& ctx, const store::ResourcePath& path,
                  const store::Document* current) override;
  Decision CanList(const live::AuthContext& ctx, const store::Query& query) override;
  live::RowFilter ListFilter(const live::AuthContext& ctx, const store::Query& query) override;
  Decision CanWrite(const live::AuthContext& ctx, const store::ResourcePath& path,
                    const store::Document* before, const store::Document* after,
                    live::WriteKind kind) override;

 private:
  struct Compiled {
    std::vector<std::string> segments;
    PathRules rules;
  };
  const Compiled* Find(const std::vector<std::string>& segments, bool collection, Vars* vars) const;
  int64_t Now() const;

  store::Store& store_;
  std::vector<Compiled> rules_;
  std::function<int64_t()> now_micros_;
};

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_RULE_ENGINE_H_
