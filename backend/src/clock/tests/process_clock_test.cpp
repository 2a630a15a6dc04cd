#include "clock/process_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tessiv::clock {
namespace {

constexpr int64_t kSecond = 1'000'000;

// Puts the process clock back to the system time whatever the test did.
class ProcessClockTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSpeed({}); }
};

TEST_F(ProcessClockTest, ScalesFromTheOrigin) {
  const int64_t origin = 1'700'000'000 * kSecond;
  struct Case {
    double rate;
    int64_t system;
    int64_t expected;
  };
  const Case cases[] = {
      {1, origin + 5 * kSecond, origin + 5 * kSecond},
      {1, 42, 42},  // Rate 1 is the system time, whatever the origin.
      {8, origin, origin},
      {8, origin + 10 * kSecond, origin + 80 * kSecond},
      {2.5, origin + 2 * kSecond + 1, origin + 5 * kSecond + 2},
      {1000, origin + kSecond, origin + 1000 * kSecond},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledMicros(c.system, {c.rate, origin}), c.expected)
        << "rate " << c.rate << " at +" << c.system - origin;
  }
}

TEST_F(ProcessClockTest, ReadsTheSystemTimeUnlessSpedUp) {
  int64_t before = SystemMicros();
  int64_t now = NowMicros();
  EXPECT_GE(now, before);
  EXPECT_LE(now, SystemMicros());
  EXPECT_EQ(RealMicrosFor(3 * kSecond), 3 * kSecond);

  // Started ten seconds ago at rate 8: the clock is seventy seconds ahead.
  const int64_t origin = SystemMicros() - 10 * kSecond;
  SetSpeed({8, origin});
  before = SystemMicros();
  now = NowMicros();
  EXPECT_GE(now, ScaledMicros(before, {8, origin}));
  EXPECT_LE(now, ScaledMicros(SystemMicros(), {8, origin}));
  EXPECT_GE(now - before, 70 * kSecond);
  EXPECT_GE(NowMillis(), now / 1000);
  // Waits shrink by the rate, rounded up so that nobody wakes early.
  EXPECT_EQ(RealMicrosFor(8 * kSecond), kSecond);
  EXPECT_EQ(RealMicrosFor(9), 2);
}

TEST_F(ProcessClockTest, SpedUpReadingsNeverGoBackAcrossThreads) {
  SetSpeed({10, SystemMicros()});
  // Each thread reads after the previous reading it saw published: the next one it
  // takes may not be earlier, whichever thread published.
  std::atomic<int64_t> published{0};
  std::atomic<bool> went_back{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20'000; ++i) {
        const int64_t seen = published.load();
        const int64_t now = NowMicros();
        if (now < seen) went_back = true;
        int64_t old = seen;
        while (old < now && !published.compare_exchange_weak(old, now)) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(went_back);
}

TEST_F(ProcessClockTest, OptionValuesAreCheckedWithAReason) {
  std::string error;
  EXPECT_EQ(ParseRate("8", &error), 8);
  EXPECT_EQ(ParseRate("1", &error), 1);
  EXPECT_EQ(ParseRate("2.5", &error), 2.5);
  for (const char* bad : {"", "0", "0.5", "-8", "8x", "fast", "nan", "inf", "1001"}) {
    error.clear();
    EXPECT_FALSE(ParseRate(bad, &error)) << bad;
    EXPECT_NE(error.find("invalid clock rate '" + std::string(bad) + "'"), std::string::npos)
        << error;
    EXPECT_NE(error.find("from 1 to 1000"), std::string::npos) << error;
  }

  const int64_t now_ms = 1'765'000'000'000;
  EXPECT_EQ(ParseOriginMillis("1765000000000", now_ms, &error), now_ms);
  EXPECT_EQ(ParseOriginMillis("0", now_ms, &error), 0);
  const std::pair<const char*, const char*> bad_origins[] = {
      {"", "milliseconds since 1970"},     {"-1", "milliseconds since 1970"},
      {"12.5", "milliseconds since 1970"}, {"2026-12-16", "milliseconds since 1970"},
      {"1765000000001", "later than now"},
  };
  for (const auto& [bad, reason] : bad_origins) {
    error.clear();
    EXPECT_FALSE(ParseOriginMillis(bad, now_ms, &error)) << bad;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tessiv::clock
