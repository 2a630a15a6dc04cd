// The "checkin_reminder" notification: on the organisation's mood days, from the
// reminder hour of its time zone, every active member who has not checked in this
// ISO week is reminded once that day. The notification is keyed by the day, so a
// job run again (several times a minute, after a crash) reminds nobody twice.
#ifndef TESSIV_WELLBEING_CHECKIN_REMINDERS_H_
#define TESSIV_WELLBEING_CHECKIN_REMINDERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::wellbeing {

// Local hour from which mood days' reminders go out.
inline constexpr int kCheckinReminderHour = 10;

// `settings.moodDays` as the client reads it: the integers 1..7 found, sorted and
// without repeats; Monday to Friday when the setting is absent, malformed or empty.
std::vector<int> MoodDaysOf(const store::Map& org_fields);

// The reminder's text, naming the organisation's check-in reward when there is one.
std::string CheckinReminderBody(const store::Map& org_fields);

class CheckinReminders {
 public:
  CheckinReminders(store::Store& store, jobs::TimeZoneCache& zones)
      : store_(store), zones_(zones) {}

  // Every active organisation; safe to call every minute.
  store::Status Tick(int64_t now_micros);
  store::Status RunForOrg(const std::string& org_id, int64_t now_micros);

 private:
  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_CHECKIN_REMINDERS_H_
