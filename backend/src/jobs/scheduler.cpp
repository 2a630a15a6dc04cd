#include "jobs/scheduler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

namespace tessiv::jobs {

namespace {
// The worker looks at the clock at least this often, so a clock that jumps (or a job
// added by a test clock) is noticed without a wake-up.
constexpr int64_t kMaxSleepMicros = kMicrosPerSecond;
}  // namespace

Scheduler::Scheduler(Clock clock) : clock_(std::move(clock)) {}

Scheduler::~Scheduler() { Stop(); }

void Scheduler::Every(std::string name, int64_t interval_micros, JobFunction run) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(
      {std::move(name), std::max<int64_t>(interval_micros, 1), std::move(run), clock_()});
}

int Scheduler::RunDue() {
  int ran = 0;
  for (std::size_t i = 0;; ++i) {
    JobFunction run;
    std::string name;
    int64_t now = clock_();
    {
      std::lock_guard lock(mutex_);
      if (i >= jobs_.size() || stopping_) break;
      Job& job = jobs_[i];
      if (job.next_due > now) continue;
      // Schedule from now, not from the missed due time: a stalled server runs a
      // late job once, not once per missed interval.
      job.next_due = now + job.interval;
      run = job.run;
      name = job.name;
    }
    try {
      run(now);
    } catch (const std::exception& e) {
      std::cerr << "[jobs] " << name << " failed: " << e.what() << "\n";
    }
    ++ran;
  }
  return ran;
}

void Scheduler::Start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scheduler::Loop() {
  for (;;) {
    RunDue();
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    int64_t next = clock_() + kMaxSleepMicros;
    for (const Job& job : jobs_) next = std::min(next, job.next_due);
    const int64_t wait = std::max<int64_t>(next - clock_(), 1000);
    // The wait is in process time, which a test server may run faster than real time.
    wake_.wait_for(lock, std::chrono::microseconds(clock::RealMicrosFor(wait)),
                   [this] { return stopping_; });
    if (stopping_) return;
  }
}

}  // namespace tessiv::jobs
