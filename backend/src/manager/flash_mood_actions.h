// The manager's "Relancer" on a running flash mood: its creator (or an administrator)
// reminds the members it asks who have not answered yet, at most once an hour. Callable
// "remindFlashMood" {orgId, flashMoodId} → {reminded}: how many were reminded.
#ifndef TESSIV_MANAGER_FLASH_MOOD_ACTIONS_H_
#define TESSIV_MANAGER_FLASH_MOOD_ACTIONS_H_

#include <cstdint>

#include "functions/callable.h"
#include "store/store.h"

namespace tessiv::manager {

inline constexpr int64_t kRemindIntervalMicros = 3600LL * 1'000'000;

functions::FunctionDefinition RemindFlashMoodFunction(store::Store& store);

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_FLASH_MOOD_ACTIONS_H_
