/*
 * Builds the paths and writes for per-user activity and notification documents under
 * orgs/{org}/users/{uid}. ActivityWrite overwrites one document per key. StageNotification reads
 * first and creates only when the document is absent. WriteNotifications spreads many
 * notifications over successive transactions of at most 200.
 */
#include "common/records.h"

#include <algorithm>

#include "common/fields.h"
#include "zidaz/zidaz.h"

namespace tessiv::common {

namespace {

// Each notification costs one read and at most one write.
constexpr std::size_t kNotificationsPerTransaction = 200;

}  // namespace

// A placeholder value of server-timestamp kind, used wherever no explicit time is given.
store::Value ServerTimestamp() {
  return store::ServerValue{store::ServerValue::Kind::kServerTimestamp, {}};
}

std::string UserPath(const std::string& org_id, const std::string& uid) {
  return "orgs/" + org_id + "/users/" + uid;
}

std::string ActivityPath(const std::string& org_id, const std::string& uid) {
  return UserPath(org_id, uid) + "/activity";
}

store::Write ActivityWrite(const std::string& org_id, const std::string& uid,
                           const std::string& key, const std::string& kind,
                           std::optional<int64_t> at_micros) {
  store::Value at = at_micros ? store::Value(store::Timestamp{*at_micros}) : ServerTimestamp();
  // A Set, so writing the same key again replaces the document rather than failing.
  return store::Write::Set(MustPath(ActivityPath(org_id, uid) + "/" + key),
                           {{"kind", kind}, {"at", std::move(at)}});
}

std::string NotificationsPath(const std::string& org_id, const std::string& uid) {
  return UserPath(org_id, uid) + "/notifications";
}

store::Status StageNotification(store::Transaction& tx, const Notification& note) {
  // Ids are checked before being joined into a path, where a slash would change which document is
  // addressed.
  if (!IsPlainId(note.org_id) || !IsPlainId(note.uid) || !IsPlainId(note.id)) {
    return store::Status::InvalidArgument("notification '" + note.id + "': ids must be plain");
  }
  const auto path = MustPath(NotificationsPath(note.org_id, note.uid) + "/" + note.id);
  std::optional<store::Document> existing;
  if (auto s = tx.Get(path, &existing); !s.ok()) return s;
  // An existing notification is left untouched and counts as success.
  if (existing) return store::Status::Ok();
  tx.Stage(store::Write::Create(
      path, {{"type", note.type},
             {"title", note.title},
             {"body", note.body},
             {"data", note.data},
             {"isRead", false},
             {"createdAt", note.at_micros ? store::Value(store::Timestamp{*note.at_micros})
                                          : ServerTimestamp()}}));
  return store::Status::Ok();
}

store::Status WriteNotifications(store::Store& store, const std::vector<Notification>& notes) {
  for (std::size_t first = 0; first < notes.size(); first += kNotificationsPerTransaction) {
    // 450 notes run as 0–199, 200–399 and 400–449. A failing chunk returns at once, and later
    // chunks are not attempted.
    const std::size_t last = std::min(notes.size(), first + kNotificationsPerTransaction);
    store::Status s = store.RunTransaction([&](store::Transaction& tx) {
      for (std::size_t i = first; i < last; ++i) {
        if (auto st = StageNotification(tx, notes[i]); !st.ok()) return st;
      }
      return store::Status::Ok();
    });
    if (!s.ok()) return s;
  }
  return store::Status::Ok();
}

}  // namespace tessiv::common
