/*
 * Rate-limits sign-in attempts per client address and per account under one mutex. Admit counts
 * each attempt against the address in a fixed window and refuses a locked account. RecordFailure
 * locks an account for a doubling time once failures reach free_failures, and RecordSuccess clears
 * its record.
 */
#include "auth/sign_in_limiter.h"

#include <algorithm>

namespace tessiv::auth {

bool SignInLimiter::Admit(const std::string& account, const std::string& address, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Expired entries are pruned only when the map is over max_tracked.
  if (addresses_.size() > options_.max_tracked) {
    std::erase_if(addresses_, [&](const auto& entry) {
      return now_ms - entry.second.window_start_ms >= options_.address_window_ms;
    });
  }
  auto& addr = addresses_[address];
  if (now_ms - addr.window_start_ms >= options_.address_window_ms) {
    addr.window_start_ms = now_ms;
    addr.attempts = 0;
  }
  // A refusal by address is not counted. Attempts on a locked account still are.
  if (addr.attempts >= options_.address_attempts) return false;
  ++addr.attempts;
  auto it = accounts_.find(account);
  return it == accounts_.end() || it->second.locked_until_ms <= now_ms;
}

void SignInLimiter::RecordFailure(const std::string& account, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (accounts_.size() > options_.max_tracked) {
    std::erase_if(accounts_,
                  [&](const auto& entry) { return entry.second.locked_until_ms <= now_ms; });
  }
  auto& state = accounts_[account];
  ++state.failures;
  const int over = state.failures - options_.free_failures;
  if (over >= 0) {
    int64_t lockout = options_.first_lockout_ms;
    // With the defaults, the 5th failure (over 0) locks for 30 s, the 6th for 60 s, and the 10th
    // (over 5) reaches 960 s, capped at 900 s.
    for (int i = 0; i < over && lockout < options_.max_lockout_ms; ++i) lockout *= 2;
    state.locked_until_ms = now_ms + std::min(lockout, options_.max_lockout_ms);
  }
}

void SignInLimiter::RecordSuccess(const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
}

}  // namespace tessiv::auth
