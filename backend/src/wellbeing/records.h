// Records the well-being logic writes besides the Zidaz ones: the per-user activity log
// that feeds the pulse, and in-app notifications.
#ifndef TESSIV_WELLBEING_RECORDS_H_
#define TESSIV_WELLBEING_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "store/store.h"

namespace tessiv::wellbeing {

// orgs/{org}/users/{uid}/activity/{key}: {kind, at}. One document per action, keyed
// by what caused it, so a replayed trigger writes the same document again.
std::string ActivityPath(const std::string& org_id, const std::string& uid);
store::Write ActivityWrite(const std::string& org_id, const std::string& uid,
                           const std::string& key, const std::string& kind,
                           std::optional<int64_t> at_micros);

// orgs/{org}/users/{uid}/notifications/{id}, unread, with a server time.
store::Write NotificationWrite(const std::string& org_id, const std::string& uid,
                               const std::string& id, const std::string& type,
                               const std::string& title, const std::string& body);

store::Value ServerTimestamp();

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_RECORDS_H_
