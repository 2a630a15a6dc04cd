// An append-only log of commit groups, kept in numbered segment files beside the
// database. A group is acknowledged once its record is on disk; the database takes it
// in later, without an fsync of its own, and the log is replayed on open to recover
// whatever the database had not yet kept. One process at a time owns a log.
#ifndef TESSIV_STORE_COMMIT_LOG_H_
#define TESSIV_STORE_COMMIT_LOG_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/status.h"

namespace tessiv::store {

class CommitLog {
 public:
  // A segment is closed and a new one started once it holds this many bytes.
  static constexpr int64_t kDefaultSegmentBytes = 8 << 20;

  // Locks and opens the log whose files are `<base>.<n>` (waiting a few seconds for
  // another process to let go), then lists its segments.
  static Status Open(const std::string& base, std::unique_ptr<CommitLog>* out,
                     int64_t segment_bytes = kDefaultSegmentBytes,
                     std::chrono::milliseconds lock_wait = std::chrono::seconds(5));
  ~CommitLog();
  CommitLog(const CommitLog&) = delete;
  CommitLog& operator=(const CommitLog&) = delete;

  // What Replay does with damage before the last intact record.
  enum class Damage {
    kRefuse,  // Stops with an error naming the file, the byte and the commits at risk.
    kSkip,    // Keeps every intact record around it (copying the segment aside first).
  };
  using Notice = std::function<void(const std::string&)>;

  // Calls `fn` with each intact record, oldest first. A torn or damaged last record is
  // cut off, reported through `notice` with the commits dropped. Damage before it is
  // handled as `damage` says, unless the database already holds every commit it could
  // contain (up to `kept`). Appends start in a new segment afterwards.
  Status Replay(const std::function<Status(int64_t last, std::string_view payload)>& fn,
                int64_t kept = 0, Damage damage = Damage::kRefuse, const Notice& notice = {});

  // Appends one record holding commits up to sequence `last`, and returns once it is
  // on disk. A failed append leaves the log as it was, or refuses every later append.
  Status Append(std::string_view payload, int64_t last);

  // Whether some closed segment holds only records up to `kept`.
  bool HasTrimmable(int64_t kept);
  // Deletes the closed segments that hold only records up to `kept`: the database
  // has made those commits durable on its own. `with_current` closes the segment
  // being appended to first, when it qualifies too.
  void Trim(int64_t kept, bool with_current = false);

  // Writes the next segment ahead of time, unless one is ready. Appends into it then
  // sync only data. Slow: call it away from appends.
  void PrepareSpare();

  // Segment files present, oldest first (for tests and diagnostics).
  std::vector<std::string> SegmentFiles();

 private:
  struct Segment {
    uint64_t number = 0;
    int64_t last = 0;  // Newest sequence in it; 0 when empty.
  };
  CommitLog(std::string base, int lock_fd, int64_t segment_bytes)
      : base_(std::move(base)), lock_fd_(lock_fd), segment_bytes_(segment_bytes) {}
  std::string SegmentPath(uint64_t number) const;
  struct Scan;
  // Finds the intact records and the damage in every segment, oldest first.
  Status ScanLocked(std::vector<Scan>* scans);
  // Above every segment present or being written ahead.
  uint64_t NextNumberLocked() const;
  Status StartSegmentLocked();

  const std::string base_;
  const int lock_fd_;
  const int64_t segment_bytes_;
  std::mutex mutex_;
  std::vector<Segment> closed_;  // Oldest first.
  Segment current_;
  int fd_ = -1;  // Open for appends once started.
  int64_t size_ = 0;
  int64_t allocated_ = 0;  // Bytes written ahead in the current segment.
  int spare_fd_ = -1;      // The next segment, written ahead, when ready.
  uint64_t spare_number_ = 0;
  uint64_t preparing_ = 0;  // The number a spare is being written under.
  std::string broken_;      // Set when a failed append could not be undone.
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_COMMIT_LOG_H_
