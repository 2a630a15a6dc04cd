// Time as milliseconds since the Unix epoch, passed in so tests move it by hand.
#ifndef TESSIV_AUTH_CLOCK_H_
#define TESSIV_AUTH_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>

namespace tessiv::auth {

using NowMs = std::function<int64_t()>;

inline int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_CLOCK_H_
