// Time as microseconds since the Unix epoch (UTC), passed in so that tests move it by
// hand instead of sleeping.
#ifndef TESSIV_JOBS_CLOCK_H_
#define TESSIV_JOBS_CLOCK_H_

#include <cstdint>
#include <functional>

#include "clock/process_clock.h"

namespace tessiv::jobs {

using Clock = std::function<int64_t()>;

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
inline constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
inline constexpr int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// The process clock (see clock/process_clock.h): the system time unless sped up for tests.
inline int64_t SystemNowMicros() { return clock::NowMicros(); }

inline Clock SystemClock() { return &SystemNowMicros; }

}  // namespace tessiv::jobs

#endif  // TESSIV_JOBS_CLOCK_H_
