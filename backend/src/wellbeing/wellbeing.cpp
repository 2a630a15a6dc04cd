/*
 * Wires the well-being components into the process. Install registers the check-in credit trigger
 * and the flash-mood triggers with the runner. It then schedules the pulse, check-in reminder and
 * flash-mood jobs, each every minute, whose failures are only written to stderr.
 */
#include "wellbeing/wellbeing.h"

#include <iostream>

namespace tessiv::wellbeing {

void Wellbeing::Install(triggers::TriggerRunner& runner, jobs::Scheduler& scheduler) {
  runner.Register(checkin_.Definition());
  // Each definition is moved into the runner.
  for (auto& definition : flash_moods_.Definitions()) runner.Register(std::move(definition));
  // Each organisation's midnight comes at its own instant; checking every minute finds
  // it within a minute.
  scheduler.Every("pulse", jobs::kMicrosPerMinute, [this](int64_t now) {
    // The callback returns nothing, so a failed tick is reported only on stderr.
    if (auto s = pulse_.Tick(now); !s.ok()) std::cerr << "[pulse] " << s.ToString() << "\n";
  });
  scheduler.Every("checkin-reminders", jobs::kMicrosPerMinute, [this](int64_t now) {
    if (auto s = reminders_.Tick(now); !s.ok()) {
      std::cerr << "[checkin-reminders] " << s.ToString() << "\n";
    }
  });
  scheduler.Every("flashmoods", jobs::kMicrosPerMinute, [this](int64_t now) {
    if (auto s = flash_moods_.Tick(now); !s.ok()) {
      std::cerr << "[flashmoods] " << s.ToString() << "\n";
    }
  });
}

}  // namespace tessiv::wellbeing
