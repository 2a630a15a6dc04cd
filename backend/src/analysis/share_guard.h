// Slows down and then stops the guessing of a shared report's password. A password has
// 32^6 values, so an unlimited public check would give it away in days. Failed checks
// are counted per report and per caller address: the first few are free, then each
// further attempt waits twice as long as the last, and after many failures the report
// (or the address) is locked for an hour. Sharing the report again, which replaces its
// password, starts its count afresh.
#ifndef TESSIV_ANALYSIS_SHARE_GUARD_H_
#define TESSIV_ANALYSIS_SHARE_GUARD_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tessiv::analysis {

struct ShareGuardPolicy {
  int free_failures = 3;
  int64_t max_delay_ms = 5 * 60'000;
  int report_lock_failures = 10;
  int address_lock_failures = 20;
  int64_t lock_ms = 60 * 60'000;
};

class ShareGuard {
 public:
  explicit ShareGuard(ShareGuardPolicy policy = {}) : policy_(policy) {}

  // Milliseconds before `address` may check `report` again; 0 when it may now.
  // `digest` is the report's current password digest (empty when not shared).
  int64_t WaitMs(const std::string& report, const std::string& digest, const std::string& address,
                 int64_t now_ms);
  void Failed(const std::string& report, const std::string& digest, const std::string& address,
              int64_t now_ms);
  void Succeeded(const std::string& report, const std::string& address);

 private:
  struct Count {
    std::string digest;  // Reports only: the password the failures were against.
    int failures = 0;
    int64_t next_ms = 0;  // No attempt before this instant.
    int64_t last_ms = 0;
  };
  int64_t Wait(const Count* count, int64_t now_ms) const;
  void Record(Count& count, int lock_after, int64_t now_ms);
  void Prune(std::map<std::string, Count>& counts, int64_t now_ms);

  const ShareGuardPolicy policy_;
  std::mutex mutex_;
  std::map<std::string, Count> reports_, addresses_;  // Guarded by mutex_.
};

}  // namespace tessiv::analysis

#endif  // TESSIV_ANALYSIS_SHARE_GUARD_H_
