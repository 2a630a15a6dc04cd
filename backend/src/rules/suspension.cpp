/*
 * Wraps another access policy and refuses callers whose organisation document holds a boolean
 * `isActive` of false, before the inner policy is asked. The constructor registers a store
 * listener that sees each commit to an `orgs/<id>` document. The listener records the new state in
 * a mutex-guarded cache and calls the OnChange callback when that state flips. Suspended() answers
 * from the cache and, on a miss, reads the organisation document from the store and caches the
 * result. For a suspended caller, only a get of the organisation document or of the caller's own
 * member record reaches the inner policy; every list and write is refused.
 */
#include "rules/suspension.h"

namespace tessiv::rules {
namespace {

constexpr const char* kSuspended =
    "Missing or insufficient permissions: the organisation is suspended.";

bool MarkedInactive(const store::Document* org) {
  if (!org) return false;
  auto it = org->fields.find("isActive");
  // Only an explicit boolean false counts: a missing field, a non-bool value or true all leave the
  // organisation active.
  return it != org->fields.end() && it->second.type() == store::Value::Type::kBool &&
         !it->second.as_bool();
}

// "orgs/<id>", or empty for any other path.
std::string OrgDocumentId(const store::ResourcePath& path) {
  const auto& segments = path.segments();
  return segments.size() == 2 && segments[0] == "orgs" ? segments[1] : std::string();
}

}  // namespace

std::string OrgOf(const live::AuthContext& ctx) {
  const auto* org = ctx.claims.if_contains("orgId");
  return org && org->is_string() ? std::string(org->as_string()) : std::string();
}

SuspensionPolicy::SuspensionPolicy(store::Store& store, live::AccessPolicy& inner)
    : store_(store), inner_(inner) {
  listener_ = store_.Listen([this](const store::CommitEvent& event) {
    for (const auto& change : event.changes) {
      const std::string org = OrgDocumentId(change.path);
      if (org.empty()) continue;
      const bool now = MarkedInactive(change.after ? &*change.after : nullptr);
      bool changed;
      {
        std::lock_guard lock(mutex_);
        // On the first sight of an organisation the cache had no entry, so the change counts only
        // if the new state differs from the before document. For example, creating an org with
        // isActive false fires the callback, and creating one without the field does not.
        auto [it, inserted] = suspended_.try_emplace(org, now);
        changed = !inserted && it->second != now;
        if (inserted) changed = now != MarkedInactive(change.before ? &*change.before : nullptr);
        it->second = now;
      }
      // The callback runs after the lock is released, so it may call Suspended() without
      // deadlocking on mutex_.
      if (changed && on_change_) on_change_(org);
    }
  });
}

bool SuspensionPolicy::Suspended(const std::string& org_id) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = suspended_.find(org_id); it != suspended_.end()) return it->second;
  }
  std::optional<store::Document> org;
  store::ResourcePath path;
  if (!store::ResourcePath::ParseDocument("orgs/" + org_id, &path).ok() ||
      !store_.Get(path, &org).ok()) {
    // A malformed id or a failed read counts as not suspended and is not cached, so the next call
    // reads the store again.
    return false;
  }
  std::lock_guard lock(mutex_);
  // A commit seen meanwhile knows better than this read.
  return suspended_.try_emplace(org_id, MarkedInactive(org ? &*org : nullptr)).first->second;
}

bool SuspensionPolicy::CallerSuspended(const live::AuthContext& ctx) {
  const std::string org = OrgOf(ctx);
  return ctx.authenticated && !org.empty() && Suspended(org);
}

live::Decision SuspensionPolicy::CanGet(const live::AuthContext& ctx,
                                        const store::ResourcePath& path,
                                        const store::Document* current) {
  if (CallerSuspended(ctx)) {
    const std::string org_path = "orgs/" + OrgOf(ctx);
    // The two allowed paths are exact string matches, so any subcollection under the organisation
    // or under the caller's record is still refused.
    if (path.str() != org_path && path.str() != org_path + "/users/" + ctx.uid) {
      return live::Decision::Deny(kSuspended);
    }
  }
  return inner_.CanGet(ctx, path, current);
}

live::Decision SuspensionPolicy::CanList(const live::AuthContext& ctx, const store::Query& query) {
  if (CallerSuspended(ctx)) return live::Decision::Deny(kSuspended);
  return inner_.CanList(ctx, query);
}

live::Decision SuspensionPolicy::CanWrite(const live::AuthContext& ctx,
                                          const store::ResourcePath& path,
                                          const store::Document* before,
                                          const store::Document* after, live::WriteKind kind) {
  if (CallerSuspended(ctx)) return live::Decision::Deny(kSuspended);
  return inner_.CanWrite(ctx, path, before, after, kind);
}

}  // namespace tessiv::rules
