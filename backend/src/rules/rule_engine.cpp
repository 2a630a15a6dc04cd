/*
 * Matches request paths to pattern rule sets and runs their rules to decide gets, lists,
 * per-document list filtering and writes. Each request takes the first pattern that fits and binds
 * its {name} segments to path values. It then builds a RuleContext holding the caller, those
 * variables, the store and the time. Creates and updates a rule allows must then pass the path's
 * schema.
 */
#include "rules/rule_engine.h"

#include "clock/process_clock.h"

namespace tessiv::rules {
namespace {

// Keeps empty segments, so the result is never empty: "a/b" gives {"a","b"}, "a/" gives {"a",""}
// and "" gives {""}.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// A rule left unset in PathRules refuses rather than allows.
Decision Run(const Rule& rule, const RuleContext& ctx) {
  if (!rule) return Decision::Deny();
  return rule(ctx);
}

}  // namespace

RuleContext::RuleContext(const live::AuthContext& auth, const Vars& vars, store::Store& store,
                         int64_t now_micros)
    : auth(auth), vars(vars), store(store), now_micros(now_micros) {}

const std::string& RuleContext::Var(const std::string& name) const {
  static const std::string kEmpty;
  auto it = vars.find(name);
  return it == vars.end() ? kEmpty : it->second;
}

std::string RuleContext::OrgClaim() const {
  const auto* org = auth.claims.if_contains("orgId");
  return org && org->is_string() ? std::string(org->as_string()) : std::string();
}

// Absent documents are cached too, as empty optionals, so a repeated check does not go back to the
// store; an unparsable path is cached as absent. Pointers stay valid for the context's life
// because map nodes do not move.
const store::Document* RuleContext::Read(const std::string& doc_path) const {
  auto it = cache_.find(doc_path);
  if (it == cache_.end()) {
    std::optional<store::Document> doc;
    store::ResourcePath parsed;
    if (store::ResourcePath::ParseDocument(doc_path, &parsed).ok()) store.Get(parsed, &doc);
    it = cache_.emplace(doc_path, std::move(doc)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// The organisation comes from the caller's claim, not from the request path.
const store::Map* RuleContext::CallerUser() const {
  const std::string org = OrgClaim();
  if (org.empty() || auth.uid.empty()) return nullptr;
  const auto* doc = Read("orgs/" + org + "/users/" + auth.uid);
  return doc ? &doc->fields : nullptr;
}

// Only a segment longer than "{}" binds a variable; "{}" itself must match literally. On a
// mismatch midway, `vars` keeps the bindings made so far.
bool MatchPattern(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
                  Vars* vars) {
  if (pattern.size() != path.size()) return false;
  vars->clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto& p = pattern[i];
    if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
      (*vars)[p.substr(1, p.size() - 2)] = path[i];
    } else if (p != path[i]) {
      return false;
    }
  }
  return true;
}

RulesPolicy::RulesPolicy(store::Store& store, std::vector<PathRules> rules,
                         std::function<int64_t()> now_micros)
    : store_(store), now_micros_(std::move(now_micros)) {
  for (auto& r : rules) rules_.push_back({Split(r.pattern), std::move(r)});
}

int64_t RulesPolicy::Now() const {
  if (now_micros_) return now_micros_();
  return clock::NowMicros();
}

// Patterns are tried in the order given and the first match wins. For collections the pattern's
// last segment is dropped, so "orgs/{orgId}/users/{uid}" matches "orgs/o1/users" with orgId bound
// to "o1".
const RulesPolicy::Compiled* RulesPolicy::Find(const std::vector<std::string>& segments,
                                               bool collection, Vars* vars) const {
  for (const auto& compiled : rules_) {
    if (collection) {
      std::vector<std::string> parent(compiled.segments.begin(), compiled.segments.end() - 1);
      if (MatchPattern(parent, segments, vars)) return &compiled;
    } else if (MatchPattern(compiled.segments, segments, vars)) {
      return &compiled;
    }
  }
  return nullptr;
}

Decision RulesPolicy::CanGet(const live::AuthContext& auth, const store::ResourcePath& path,
                             const store::Document* current) {
  Vars vars;
  const auto* compiled = Find(path.segments(), false, &vars);
  if (!compiled) return Decision::Deny();
  RuleContext ctx(auth, vars, store_, Now());
  ctx.before = current;
  ctx.path = path.str();
  return Run(compiled->rules.get, ctx);
}

Decision RulesPolicy::CanList(const live::AuthContext& auth, const store::Query& query) {
  Vars vars;
  const auto* compiled = Find(query.collection.segments(), true, &vars);
  if (!compiled) return Decision::Deny();
  RuleContext ctx(auth, vars, store_, Now());
  ctx.query = &query;
  ctx.path = query.collection.str();
  return Run(compiled->rules.list, ctx);
}

live::RowFilter RulesPolicy::ListFilter(const live::AuthContext& auth, const store::Query& query) {
  Vars vars;
  const auto* compiled = Find(query.collection.segments(), true, &vars);
  if (!compiled || !compiled->rules.visible) return {};
  // The filter copies the caller, the bindings, the rule and the path, but holds `this`, so the
  // policy must outlive it. Each document gets a fresh context, so nothing is cached across
  // documents.
  return [this, auth, vars = std::move(vars), rule = compiled->rules.visible,
          path = query.collection.str()](const store::Document& doc) {
    RuleContext ctx(auth, vars, store_, Now());
    ctx.before = &doc;
    ctx.path = path;
    return rule(ctx).allowed;
  };
}

Decision RulesPolicy::CanWrite(const live::AuthContext& auth, const store::ResourcePath& path,
                               const store::Document* before, const store::Document* after,
                               live::WriteKind kind) {
  Vars vars;
  const auto* compiled = Find(path.segments(), false, &vars);
  if (!compiled) return Decision::Deny();
  RuleContext ctx(auth, vars, store_, Now());
  // The store stamps the document a write leaves with the commit's time before asking.
  ctx.commit_micros =
      after && after->update_time.micros ? after->update_time.micros : ctx.now_micros;
  ctx.before = before;
  ctx.after = after;
  ctx.path = path.str();
  // The create rule sees an existing document too, so it can say "already" — but only to
  // a caller it would let create the document, so that nobody else learns it exists.
  auto create = [&] {
    // With no stored document the rule runs once. Otherwise it first runs as if creating fresh,
    // and only if that passes does it run again seeing the stored document.
    if (!before) return Run(compiled->rules.create, ctx);
    ctx.before = nullptr;
    if (Decision d = Run(compiled->rules.create, ctx); !d.allowed) return d;
    ctx.before = before;
    return Run(compiled->rules.create, ctx);
  };
  Decision decision;
  switch (kind) {
    case live::WriteKind::kCreate:
      decision = create();
      break;
    // Without a stored document, or without an update rule, an update is judged by the create
    // rule.
    case live::WriteKind::kUpdate:
      // A path that is only ever created lets its create rule explain the refusal of a
      // second write ("already answered").
      decision = before && compiled->rules.update ? Run(compiled->rules.update, ctx) : create();
      break;
    case live::WriteKind::kDelete:
      // Deletes return here and skip the schema check.
      return Run(compiled->rules.remove, ctx);
  }
  if (!decision.allowed) return decision;
  // A path whose rule allows a create or update but declares no schema refuses every such write.
  if (compiled->rules.schema.empty()) {
    return Decision::Deny("Missing or insufficient permissions: no schema for " +
                          compiled->rules.pattern + ".");
  }
  SchemaContext check;
  check.before = before ? &before->fields : nullptr;
  check.after = after ? &after->fields : nullptr;
  // An unauthenticated caller's uid is dropped, so fields sourced from the caller fail.
  check.caller = auth.authenticated ? auth.uid : std::string();
  check.vars = &vars;
  check.commit_micros = ctx.commit_micros;
  return CheckSchema(compiled->rules.schema, check);
}

}  // namespace tessiv::rules
