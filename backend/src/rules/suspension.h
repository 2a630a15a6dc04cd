// Suspended organisations (their document says `isActive: false`). Their members keep
// only what the client needs to show the suspended screen: reads of the organisation
// document and of their own member record. Every other read, query, live query and
// write is refused, whatever the rules below would say.
#ifndef TESSIV_RULES_SUSPENSION_H_
#define TESSIV_RULES_SUSPENSION_H_

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "live/access.h"
#include "store/store.h"

namespace tessiv::rules {

class SuspensionPolicy final : public live::AccessPolicy {
 public:
  // `store` and `inner` must outlive the policy.
  SuspensionPolicy(store::Store& store, live::AccessPolicy& inner);

  // Whether the organisation is suspended now (a missing organisation is not).
  bool Suspended(const std::string& org_id);
  // Called on the store's commit thread once an organisation was suspended or
  // reactivated, so that open live queries are decided again. Set before serving.
  void OnChange(std::function<void(const std::string& org_id)> listener) {
    on_change_ = std::move(listener);
  }

  live::Decision CanGet(const live::AuthContext& ctx, const store::ResourcePath& path,
                        const store::Document* current) override;
  live::Decision CanList(const live::AuthContext& ctx, const store::Query& query) override;
  live::RowFilter ListFilter(const live::AuthContext& ctx, const store::Query& query) override {
    return inner_.ListFilter(ctx, query);
  }
  live::Decision CanWrite(const live::AuthContext& ctx, const store::ResourcePath& path,
                          const store::Document* before, const store::Document* after,
                          live::WriteKind kind) override;

 private:
  bool CallerSuspended(const live::AuthContext& ctx);

  store::Store& store_;
  live::AccessPolicy& inner_;
  std::function<void(const std::string&)> on_change_;
  std::mutex mutex_;
  std::unordered_map<std::string, bool> suspended_;  // Organisations looked at; guarded.
  store::ListenerHandle listener_;                   // Last: stops before the rest goes.
};

// The caller's `orgId` claim, or empty.
std::string OrgOf(const live::AuthContext& ctx);

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_SUSPENSION_H_
