#include "manager/manager.h"

#include <iostream>

#include "manager/flash_mood_actions.h"

namespace tessiv::manager {

void Manager::Install(jobs::Scheduler& scheduler) {
  // Each organisation's midnight comes at its own instant; checking every minute finds
  // it within a minute.
  scheduler.Every("manager-stats", jobs::kMicrosPerMinute, [this](int64_t now) {
    if (auto s = stats_.Tick(now); !s.ok()) std::cerr << "[managerStats] " << s.ToString() << "\n";
  });
}

void Manager::RegisterFunctions(functions::FunctionRegistry& registry) {
  registry.Register(RemindFlashMoodFunction(store_));
}

}  // namespace tessiv::manager
