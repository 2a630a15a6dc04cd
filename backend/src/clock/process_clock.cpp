/*
 * Holds the process-wide clock speed in atomics and derives each reading from the system clock. At
 * rate 1 readings pass straight through. Otherwise ScaledMicros stretches the time since the
 * origin, and NowMicros keeps the result from falling below what any thread already got. SetSpeed
 * writes that shared state, RealMicrosFor turns process-time waits back into real time, and the
 * Parse functions check option text before a speed is set.
 */
#include "clock/process_clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>

namespace tessiv::clock {
namespace {

// Set once at start-up; atomics so that readers on any thread see whole values.
std::atomic<double> g_rate{1};
std::atomic<int64_t> g_origin{0};
// The latest reading handed out at a rate above 1: the system clock may step back
// (time synchronisation), and a scaled step back would be `rate` times larger.
std::atomic<int64_t> g_latest{0};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

int64_t SystemMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Rate 1 returns the input unchanged, whatever the origin. Otherwise the product is floored in
// long double: at rate 2.5, 2,000,001 µs past the origin gives 5,000,002.5, so 5,000,002 µs past
// it.
int64_t ScaledMicros(int64_t system_micros, Speed speed) {
  if (speed.rate == 1) return system_micros;
  const long double elapsed = static_cast<long double>(system_micros - speed.origin_micros);
  return speed.origin_micros + static_cast<int64_t>(std::floor(elapsed * speed.rate));
}

int64_t NowMicros() {
  const double rate = g_rate.load(std::memory_order_relaxed);
  if (rate == 1) return SystemMicros();
  const int64_t now =
      ScaledMicros(SystemMicros(), {rate, g_origin.load(std::memory_order_relaxed)});
  int64_t latest = g_latest.load(std::memory_order_relaxed);
  // Raises g_latest to this reading unless some thread already stored a later one. A failed
  // compare-exchange reloads `latest`, so the loop ends once `latest` is at least `now`, and
  // returning the larger keeps this reading from falling behind one already handed out.
  while (latest < now && !g_latest.compare_exchange_weak(latest, now, std::memory_order_relaxed)) {
  }
  return std::max(latest, now);
}

int64_t NowMillis() { return NowMicros() / 1000; }

void SetSpeed(Speed speed) {
  g_origin.store(speed.origin_micros, std::memory_order_relaxed);
  // Clearing the high-water mark lets readings at the new speed start below those taken at the old
  // one.
  g_latest.store(0, std::memory_order_relaxed);
  g_rate.store(speed.rate, std::memory_order_relaxed);
}

Speed CurrentSpeed() {
  return {g_rate.load(std::memory_order_relaxed), g_origin.load(std::memory_order_relaxed)};
}

int64_t RealMicrosFor(int64_t process_micros) {
  const double rate = g_rate.load(std::memory_order_relaxed);
  if (rate == 1 || process_micros <= 0) return process_micros;
  // Rounded up: 9 µs at rate 8 is 1.125 µs, so 2. Zero or negative waits are returned as given.
  return static_cast<int64_t>(std::ceil(static_cast<long double>(process_micros) / rate));
}

std::optional<double> ParseRate(std::string_view text, std::string* error) {
  double rate = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, rate);
  // from_chars accepts "nan" and "inf", and NaN passes both range comparisons, hence the isfinite
  // test. `ptr != end` refuses trailing text such as "8x".
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(rate) || rate < 1 ||
      rate > kMaxRate) {
    *error = "invalid clock rate " + Quoted(text) +
             ": how many times faster than real time the clock runs, a number from 1 to 1000";
    return std::nullopt;
  }
  return rate;
}

std::optional<int64_t> ParseOriginMillis(std::string_view text, int64_t now_ms,
                                         std::string* error) {
  int64_t origin = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, origin);
  if (text.empty() || ec != std::errc() || ptr != end || origin < 0) {
    *error = "invalid clock origin " + Quoted(text) + ": milliseconds since 1970-01-01 UTC";
    return std::nullopt;
  }
  // An origin equal to now_ms is accepted.
  if (origin > now_ms) {
    *error = "invalid clock origin " + Quoted(text) +
             ": it is later than now; the fast clock must start from a moment already past";
    return std::nullopt;
  }
  return origin;
}

}  // namespace tessiv::clock
