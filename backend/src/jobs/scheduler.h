// Timed server work: each job runs when it is due, then again after its interval, on
// one worker thread. Jobs read the time from the injected clock, and tests call RunDue
// themselves instead of starting the thread.
#ifndef TESSIV_JOBS_SCHEDULER_H_
#define TESSIV_JOBS_SCHEDULER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/clock.h"

namespace tessiv::jobs {

// A job receives the current time. It must be safe to run again after a crash: the
// work it records as done decides what the next run does, not the schedule.
using JobFunction = std::function<void(int64_t now_micros)>;

class Scheduler {
 public:
  explicit Scheduler(Clock clock = SystemClock());
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Due at once, then every `interval_micros`. Register before Start.
  void Every(std::string name, int64_t interval_micros, JobFunction run);

  // Runs, in registration order, every job whose time has come; returns how many ran.
  // A job that throws is logged and keeps its schedule.
  int RunDue();

  void Start();
  // Waits for the running job to finish; later jobs do not start.
  void Stop();

 private:
  struct Job {
    std::string name;
    int64_t interval = 0;
    JobFunction run;
    int64_t next_due = 0;
  };
  void Loop();

  Clock clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessiv::jobs

#endif  // TESSIV_JOBS_SCHEDULER_H_
