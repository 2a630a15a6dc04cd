// Slows down password guessing: each account gets a growing lock-out after repeated
// failures, and each client address a fixed number of attempts per window. Both
// answer "auth/too-many-requests" before any hashing is spent. Thread-safe.
#ifndef TESSIV_AUTH_SIGN_IN_LIMITER_H_
#define TESSIV_AUTH_SIGN_IN_LIMITER_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tessiv::auth {

struct LimiterOptions {
  int free_failures = 5;  // Failures in a row before the first lock-out.
  int64_t first_lockout_ms = 30'000;
  int64_t max_lockout_ms = 15 * 60'000;
  int address_attempts = 30;  // Per address and window, successes included.
  int64_t address_window_ms = 60'000;
  std::size_t max_tracked = 100'000;  // Oldest entries are dropped beyond this.
};

class SignInLimiter {
 public:
  explicit SignInLimiter(LimiterOptions options = {}) : options_(options) {}

  // Counts the attempt against the address; false when the account or the address
  // must wait.
  bool Admit(const std::string& account, const std::string& address, int64_t now_ms);
  void RecordFailure(const std::string& account, int64_t now_ms);
  void RecordSuccess(const std::string& account);

 private:
  struct AccountState {
    int failures = 0;
    int64_t locked_until_ms = 0;
  };
  struct AddressState {
    int64_t window_start_ms = 0;
    int attempts = 0;
  };
  LimiterOptions options_;
  std::mutex mutex_;
  std::unordered_map<std::string, AccountState> accounts_;   // Guarded by mutex_.
  std::unordered_map<std::string, AddressState> addresses_;  // Guarded by mutex_.
};

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_SIGN_IN_LIMITER_H_
