// Time as milliseconds since the Unix epoch, passed in so tests move it by hand.
#ifndef TESSIV_AUTH_CLOCK_H_
#define TESSIV_AUTH_CLOCK_H_

#include <cstdint>
#include <functional>

#include "clock/process_clock.h"

namespace tessiv::auth {

using NowMs = std::function<int64_t()>;

// The process clock (see clock/process_clock.h): the system time unless sped up for tests.
inline int64_t SystemNowMs() { return clock::NowMillis(); }

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_CLOCK_H_
