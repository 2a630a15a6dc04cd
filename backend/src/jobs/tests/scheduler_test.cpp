/*
 * Drives Scheduler by hand on an injected clock to check due times, failure handling and late
 * catch-up, then runs the real worker once and stops it.
 */
#include "jobs/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tessiv::jobs {
namespace {

// Both jobs run at 1000 s and are next due at 1010 s. Nothing is due at 1005 s. At 1105 s each job
// runs once and is rescheduled for 1115 s, so the throwing job ran three times.
TEST(SchedulerTest, RunsDueJobsOnTheInjectedClock) {
  std::atomic<int64_t> now{1'000 * kMicrosPerSecond};
  Scheduler scheduler([&] { return now.load(); });
  std::vector<int64_t> runs;
  int failures = 0;
  scheduler.Every("tick", 10 * kMicrosPerSecond, [&](int64_t at) { runs.push_back(at); });
  scheduler.Every("broken", 10 * kMicrosPerSecond, [&](int64_t) {
    ++failures;
    throw std::runtime_error("boom");
  });

  EXPECT_EQ(scheduler.RunDue(), 2);  // Due at once.
  now += 5 * kMicrosPerSecond;
  EXPECT_EQ(scheduler.RunDue(), 0);
  now += 5 * kMicrosPerSecond;
  EXPECT_EQ(scheduler.RunDue(), 2);  // The failing job kept its schedule.
  now += 95 * kMicrosPerSecond;      // A stall runs a late job once, not nine times.
  EXPECT_EQ(scheduler.RunDue(), 2);
  EXPECT_EQ(runs, (std::vector<int64_t>{1'000 * kMicrosPerSecond, 1'010 * kMicrosPerSecond,
                                        1'105 * kMicrosPerSecond}));
  EXPECT_EQ(failures, 3);
}

// The hourly job is due at once, so the worker runs it a single time before Stop joins.
TEST(SchedulerTest, StopEndsTheWorker) {
  Scheduler scheduler;
  std::atomic<int> runs{0};
  scheduler.Every("tick", kMicrosPerHour, [&](int64_t) { ++runs; });
  scheduler.Start();
  while (runs.load() == 0) std::this_thread::yield();
  scheduler.Stop();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace tessiv::jobs
