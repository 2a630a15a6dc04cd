// Records the well-being logic writes besides the Zidaz ones: the per-user activity log
// that feeds the pulse, and in-app notifications.
#ifndef TESSIV_COMMON_RECORDS_H_
#define TESSIV_COMMON_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::common {

// orgs/{org}/users/{uid}: the member's record.
std::string UserPath(const std::string& org_id, const std::string& uid);

// orgs/{org}/users/{uid}/activity/{key}: {kind, at}. One document per action, keyed
// by what caused it, so a replayed trigger writes the same document again.
std::string ActivityPath(const std::string& org_id, const std::string& uid);
store::Write ActivityWrite(const std::string& org_id, const std::string& uid,
                           const std::string& key, const std::string& kind,
                           std::optional<int64_t> at_micros);

// An in-app notification for orgs/{org}/users/{uid}/notifications/{id}. The id is the
// business key of what caused it ("gift_{giftId}", "checkin_reminder_{date}" ...).
struct Notification {
  std::string org_id, uid, id;
  std::string type, title, body;     // French texts, shown unchanged.
  store::Map data;                   // Routing data: gameId, eventId, challengeId, parentId.
  std::optional<int64_t> at_micros;  // Imported history; otherwise the server time.
};

std::string NotificationsPath(const std::string& org_id, const std::string& uid);

// Stages `note`, unread and with a server time, unless a notification with its id
// exists: a cause handled twice (triggers deliver at least once, jobs re-run after a
// crash) then neither makes a read notification unread again nor moves it up the list.
store::Status StageNotification(store::Transaction& tx, const Notification& note);

// StageNotification for many, in transactions of a bounded size.
store::Status WriteNotifications(store::Store& store, const std::vector<Notification>& notes);

store::Value ServerTimestamp();

}  // namespace tessiv::common

#endif  // TESSIV_COMMON_RECORDS_H_
