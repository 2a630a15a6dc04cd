// The well-being server logic in one piece for the executable: registers the check-in
// credit and flash-mood triggers, and the pulse, flash-mood and check-in reminder jobs.
#ifndef TESSIV_WELLBEING_WELLBEING_H_
#define TESSIV_WELLBEING_WELLBEING_H_

#include "jobs/scheduler.h"
#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "wellbeing/checkin_credit.h"
#include "wellbeing/checkin_reminders.h"
#include "wellbeing/flash_moods.h"
#include "wellbeing/pulse.h"

namespace tessiv::wellbeing {

class Wellbeing {
 public:
  // `store` and `zones` must outlive this object, which must outlive the runner and
  // scheduler it is installed in (stop them first).
  Wellbeing(store::Store& store, jobs::TimeZoneCache& zones)
      : checkin_(store), flash_moods_(store), pulse_(store, zones), reminders_(store, zones) {}

  // Call before starting the runner and the scheduler.
  void Install(triggers::TriggerRunner& runner, jobs::Scheduler& scheduler);

 private:
  CheckinCredit checkin_;
  FlashMoods flash_moods_;
  PulseJob pulse_;
  CheckinReminders reminders_;
};

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_WELLBEING_H_
