// The process's one reading of "now". It is the system time, unless the server was
// started with a faster clock for tests (--clock-rate): then time runs `rate` times
// faster from an origin, so that flows measured in minutes (live games, reminders,
// expiries) play out in seconds, and a browser given the same rate and origin agrees
// with the server to the millisecond.
#ifndef TESSIV_CLOCK_PROCESS_CLOCK_H_
#define TESSIV_CLOCK_PROCESS_CLOCK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessiv::clock {

// How the process clock runs: now = origin + (system time − origin) × rate.
struct Speed {
  double rate = 1;
  int64_t origin_micros = 0;
};

inline constexpr double kMaxRate = 1000;

// Microseconds (or milliseconds) since the Unix epoch, UTC. With a rate above 1 the
// readings never go backwards, whichever thread takes them.
int64_t NowMicros();
int64_t NowMillis();

// The system clock itself, for the few readers that must ignore the rate.
int64_t SystemMicros();

// Switches the process clock. Call once at start-up, before other threads read it.
void SetSpeed(Speed speed);
Speed CurrentSpeed();

// What the clock running at `speed` reads at system time `system_micros`.
int64_t ScaledMicros(int64_t system_micros, Speed speed);

// The real time to wait for `process_micros` of process time to pass (never less than
// it takes, so a waiter does not wake before its time).
int64_t RealMicrosFor(int64_t process_micros);

// Option values: a rate from 1 to kMaxRate, and an origin in epoch milliseconds that is
// not after `now_ms`. On a bad value: nothing, and `error` says why.
std::optional<double> ParseRate(std::string_view text, std::string* error);
std::optional<int64_t> ParseOriginMillis(std::string_view text, int64_t now_ms, std::string* error);

}  // namespace tessiv::clock

#endif  // TESSIV_CLOCK_PROCESS_CLOCK_H_
