/*
 * Keeps the per-report and per-address failure counts behind one mutex. WaitMs reports how long a
 * caller must still wait, Failed charges one failure to both counts, and Succeeded forgets both. A
 * report's count belongs to the password digest it was recorded against, and it is dropped as soon
 * as a different digest is presented.
 */
#include "analysis/share_guard.h"

#include <algorithm>

namespace tessiv::analysis {

namespace {
// Counts idle this long are forgotten, so that the maps stay small.
constexpr int64_t kForgetAfterMs = 2 * 60 * 60'000;
// Below this many entries nothing is pruned, however old.
constexpr std::size_t kPruneAbove = 10'000;
}  // namespace

// A missing count, or one whose wait has passed, gives 0.
int64_t ShareGuard::Wait(const Count* count, int64_t now_ms) const {
  return count && count->next_ms > now_ms ? count->next_ms - now_ms : 0;
}

int64_t ShareGuard::WaitMs(const std::string& report, const std::string& digest,
                           const std::string& address, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto r = reports_.find(report);
  if (r != reports_.end() && r->second.digest != digest) {
    reports_.erase(r);  // A new password: the old guesses say nothing about it.
    r = reports_.end();
  }
  const auto a = addresses_.find(address);
  // The stricter of the two counts decides the wait.
  return std::max(Wait(r == reports_.end() ? nullptr : &r->second, now_ms),
                  Wait(a == addresses_.end() ? nullptr : &a->second, now_ms));
}

void ShareGuard::Record(Count& count, int lock_after, int64_t now_ms) {
  ++count.failures;
  count.last_ms = now_ms;
  // With the default policy, failures 1 to 3 set no wait, the 4th waits 1 s, the 5th 2 s, and so
  // on to 32 s at the 9th, and the 10th locks a report for an hour. For an address, the cap of 5
  // minutes is reached from the 13th failure (512 s before capping). The shift is bounded at 20
  // doublings to keep it from overflowing.
  if (count.failures >= lock_after) {
    count.next_ms = now_ms + policy_.lock_ms;
  } else if (count.failures > policy_.free_failures) {
    const int doublings = std::min(count.failures - policy_.free_failures - 1, 20);
    count.next_ms = now_ms + std::min<int64_t>(1000LL << doublings, policy_.max_delay_ms);
  }
}

void ShareGuard::Prune(std::map<std::string, Count>& counts, int64_t now_ms) {
  if (counts.size() < kPruneAbove) return;
  // Only entries whose wait has passed and which have been idle for over two hours are removed.
  std::erase_if(counts, [&](const auto& entry) {
    return entry.second.next_ms <= now_ms && now_ms - entry.second.last_ms > kForgetAfterMs;
  });
}

void ShareGuard::Failed(const std::string& report, const std::string& digest,
                        const std::string& address, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Count& r = reports_[report];
  // A failure against a different digest starts that report's count over.
  if (r.digest != digest) r = Count{digest};
  Record(r, policy_.report_lock_failures, now_ms);
  Record(addresses_[address], policy_.address_lock_failures, now_ms);
  Prune(reports_, now_ms);
  Prune(addresses_, now_ms);
}

void ShareGuard::Succeeded(const std::string& report, const std::string& address) {
  std::lock_guard lock(mutex_);
  reports_.erase(report);
  addresses_.erase(address);
}

}  // namespace tessiv::analysis
