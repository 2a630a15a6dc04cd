/*
 * Builds the store writes for two per-user records, an activity log entry and an in-app
 * notification, as single Set writes that callers put into their own batches; nothing here
 * commits. Paths are composed from UserPath and checked with MustPath.
 */
#include "wellbeing/records.h"

#include "wellbeing/fields.h"
#include "wellbeing/zidaz.h"

namespace tessiv::wellbeing {

store::Value ServerTimestamp() {
  return store::ServerValue{store::ServerValue::Kind::kServerTimestamp, {}};
}

std::string ActivityPath(const std::string& org_id, const std::string& uid) {
  return UserPath(org_id, uid) + "/activity";
}

store::Write ActivityWrite(const std::string& org_id, const std::string& uid,
                           const std::string& key, const std::string& kind,
                           std::optional<int64_t> at_micros) {
  // A known action time is stored as a plain Timestamp. With no time, the store fills in its
  // commit time, so a replayed trigger with no time stamps the document afresh.
  store::Value at = at_micros ? store::Value(store::Timestamp{*at_micros}) : ServerTimestamp();
  // The path ends in the caller's key, so writing again with the same key addresses the same
  // document instead of adding one.
  return store::Write::Set(MustPath(ActivityPath(org_id, uid) + "/" + key),
                           {{"kind", kind}, {"at", std::move(at)}});
}

store::Write NotificationWrite(const std::string& org_id, const std::string& uid,
                               const std::string& id, const std::string& type,
                               const std::string& title, const std::string& body) {
  // The caller picks the id, so reusing an id addresses the same notification. Each one starts
  // unread, with an empty data map and a server creation time.
  return store::Write::Set(MustPath(UserPath(org_id, uid) + "/notifications/" + id),
                           {{"type", type},
                            {"title", title},
                            {"body", body},
                            {"data", store::Map{}},
                            {"isRead", false},
                            {"createdAt", ServerTimestamp()}});
}

}  // namespace tessiv::wellbeing
