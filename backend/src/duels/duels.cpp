/*
 * Wraps one Challenges object for the executable: its callables go into the function registry, and
 * a job named for reminders and expiry runs its sweep every minute.
 */
#include "duels/duels.h"

#include <iostream>

namespace tessiv::duels {

Duels::Duels(store::Store& store, jobs::TimeZoneCache& zones, games::GameContent& content,
             jobs::Clock clock)
    : challenges_(store, zones, content, std::move(clock)) {}

void Duels::RegisterFunctions(functions::FunctionRegistry& registry) {
  for (auto& f : challenges_.Functions()) registry.Register(std::move(f));
}

void Duels::Install(jobs::Scheduler& scheduler) {
  scheduler.Every("duel-reminders-and-expiry", jobs::kMicrosPerMinute, [this](int64_t now) {
    // A failed sweep is only logged here, to standard error.
    if (auto s = challenges_.Sweep(now); !s.ok()) {
      std::cerr << "[duels] sweep: " << s.ToString() << "\n";
    }
  });
}

}  // namespace tessiv::duels
