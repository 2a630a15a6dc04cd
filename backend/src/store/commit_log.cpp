/*
 * Keeps an append-only log of checksummed commit records in numbered segment files, guarded by an
 * exclusive lock on a ".lock" file beside them. Open takes the lock and lists existing segments.
 * Replay must follow: it scans them, reports or refuses damage, cuts torn ends, and feeds each
 * intact payload with its sequence to a callback. Only after that do the segments found at open
 * become trimmable. Append writes and syncs one record at a time, moving to a zero-filled spare
 * from PrepareSpare or a freshly created segment once the current one is full. mutex_ guards the
 * segment list and descriptors, and a failed write or sync sets broken_, after which every append
 * fails.
 */
#include "store/commit_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "store/paced_writes_vfs.h"

namespace tessiv::store {
namespace {

// Record: payload length (u32), checksum of the rest (u32), last sequence (i64), payload.
constexpr std::size_t kHeaderBytes = 16;
// Keeps header plus payload within what a u32 can count.
constexpr uint32_t kMaxPayloadBytes = 0xffffffffu - kHeaderBytes;

// The reflected CRC-32 table for polynomial 0xedb88320, built once on first use.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// Inverting before and after lets calls chain; Crc32(0, bytes) is the standard CRC-32.
uint32_t Crc32(uint32_t crc, std::string_view bytes) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// Header fields are little-endian byte by byte, so they read the same whatever the host's byte
// order.
void PutLe(char* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

uint64_t GetLe(const char* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  return v;
}

// Must run right after the failing call, before anything else changes errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Syncing the folder makes created or removed names survive a crash.
Status SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Internal(Errno("cannot open the folder '" + dir + "'"));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return Status::Internal(Errno("cannot sync the folder '" + dir + "'"));
  return Status::Ok();
}

// Reads in 64 KiB chunks and retries on EINTR. `out` is cleared only once the open has succeeded.
Status ReadWholeFile(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Internal(Errno("cannot open '" + path + "'"));
  out->clear();
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return Status::Internal(Errno("cannot read '" + path + "'"));
    }
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return Status::Ok();
}

// Whether a whole record starts at `at`; sets its payload's length.
bool IntactAt(const std::string& bytes, std::size_t at, uint64_t* length) {
  if (bytes.size() < at || bytes.size() - at < kHeaderBytes) return false;
  *length = GetLe(bytes.data() + at, 4);
  return *length <= bytes.size() - at - kHeaderBytes &&
         GetLe(bytes.data() + at + 4, 4) ==
             Crc32(0, std::string_view(bytes).substr(at + 8, 8 + *length));
}

// The caller must ensure 16 bytes follow `at`.
int64_t LastAt(const std::string& bytes, std::size_t at) {
  return static_cast<int64_t>(GetLe(bytes.data() + at + 8, 8));
}

// Past damage, bytes inside a payload may look like a header; a real record's
// sequence follows the last intact one closely.
constexpr int64_t kMaxSequenceGap = int64_t{1} << 32;

// Where the first intact record newer than `after` starts from `from` on, or npos.
std::size_t NextIntact(const std::string& bytes, std::size_t from, int64_t after) {
  // Tries every byte offset, testing the cheap sequence range before the checksum. With after =
  // 100, a header claiming 101 up to 100 + 2^32 is checked.
  for (std::size_t at = from; at < bytes.size() && bytes.size() - at >= kHeaderBytes; ++at) {
    const int64_t last = LastAt(bytes, at);
    uint64_t length = 0;
    if (last > after && last - after <= kMaxSequenceGap && IntactAt(bytes, at, &length)) return at;
  }
  return std::string::npos;
}

// Also true when `at` is the end.
bool ZeroFrom(const std::string& bytes, std::size_t at) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                     [](char c) { return c == '\0'; });
}

// A bare file name lives in ".".
std::string FolderOf(const std::string& base) {
  const auto parent = std::filesystem::path(base).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

// Polls the non-blocking lock every 50 ms until `lock_wait` has passed. The lock descriptor stays
// open for the log's lifetime and is closed only in the destructor.
Status CommitLog::Open(const std::string& base, std::unique_ptr<CommitLog>* out,
                       int64_t segment_bytes, std::chrono::milliseconds lock_wait) {
  const std::string lock_path = base + ".lock";
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return Status::Unavailable(Errno("cannot open '" + lock_path + "'"));
  // The admin tool may hold the store for a moment while the server starts.
  const auto give_up = std::chrono::steady_clock::now() + lock_wait;
  bool locked = ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0;
  while (!locked && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    locked = ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0;
  }
  if (!locked) {
    ::close(lock_fd);
    return Status::Unavailable("the store is in use by another process (lock '" + lock_path + "')");
  }
  std::unique_ptr<CommitLog> log(new CommitLog(base, lock_fd, segment_bytes));
  const std::string prefix = std::filesystem::path(base).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(FolderOf(base), ec)) {
    const std::string name = entry.path().filename().string();
    // Only "<base name>.<digits>" names count, so the lock file and ".damaged" copies are skipped.
    // The 18-digit cap keeps stoull in range.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 18) {
      continue;
    }
    // Not trimmable until replayed.
    log->closed_.push_back({std::stoull(digits), INT64_MAX});
  }
  if (ec) return Status::Unavailable("cannot list the folder of '" + base + "': " + ec.message());
  // Directory order is arbitrary; segments must be in number order for replay and trimming.
  std::sort(log->closed_.begin(), log->closed_.end(),
            [](const Segment& a, const Segment& b) { return a.number < b.number; });
  *out = std::move(log);
  return Status::Ok();
}

// An unused spare holds only zeros, so its file is removed along with its descriptor.
CommitLog::~CommitLog() {
  if (fd_ >= 0) ::close(fd_);
  if (spare_fd_ >= 0) {
    ::close(spare_fd_);
    ::unlink(SegmentPath(spare_number_).c_str());
  }
  ::close(lock_fd_);
}

// Zero-padded to six digits: base "data/log" and number 7 give "data/log.000007".
std::string CommitLog::SegmentPath(uint64_t number) const {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(number));
  return base_ + "." + digits;
}

// One closed segment as read by ScanLocked: where each intact record starts, its payload length
// and its sequence, plus each damaged region.
struct CommitLog::Scan {
  struct Record {
    std::size_t at;
    uint64_t length;
    int64_t last;
  };
  struct Damage {
    std::size_t at;
    int64_t after;        // The newest intact record before it, in any segment.
    int64_t header_last;  // What its header claims, when that is plausible; else 0.
  };
  std::string path;
  std::vector<Record> records;
  std::vector<Damage> damage;
};

// Runs with mutex_ held. `after` carries across segments, so damage at the start of a segment
// knows the newest intact record in any earlier one. After damage the walk resumes at the next
// plausible intact record; npos ends the loop, since it exceeds any size.
Status CommitLog::ScanLocked(std::vector<Scan>* scans) {
  int64_t after = 0;
  for (const Segment& segment : closed_) {
    Scan scan;
    scan.path = SegmentPath(segment.number);
    std::string bytes;
    if (auto s = ReadWholeFile(scan.path, &bytes); !s.ok()) return s;
    std::size_t at = 0;
    while (at < bytes.size()) {
      uint64_t length = 0;
      if (IntactAt(bytes, at, &length)) {
        const int64_t last = LastAt(bytes, at);
        scan.records.push_back({at, length, last});
        after = std::max(after, last);
        at += kHeaderBytes + length;
        continue;
      }
      if (ZeroFrom(bytes, at)) break;  // Space written ahead, never used.
      // A claimed sequence is kept only if it exceeds `after` and lies within the gap, else it
      // becomes 0.
      int64_t claimed = bytes.size() - at >= kHeaderBytes ? LastAt(bytes, at) : 0;
      if (claimed <= after || claimed - after > kMaxSequenceGap) claimed = 0;
      scan.damage.push_back({at, after, claimed});
      at = NextIntact(bytes, at + 1, after);
    }
    scans->push_back(std::move(scan));
  }
  return Status::Ok();
}

// Works in three passes: scan every segment, judge each damaged region, then read the files again
// and hand every intact record to `fn` in order. `newest` is the highest sequence anywhere, used
// only in the refusal message.
Status CommitLog::Replay(const std::function<Status(int64_t, std::string_view)>& fn, int64_t kept,
                         Damage damage, const Notice& notice) {
  std::lock_guard lock(mutex_);
  auto say = [&](const std::string& line) {
    if (notice) {
      notice(line);
    } else {
      std::fprintf(stderr, "[store] %s\n", line.c_str());
    }
  };
  std::vector<Scan> scans;
  if (auto s = ScanLocked(&scans); !s.ok()) return s;
  int64_t newest = 0;
  for (const auto& scan : scans) {
    for (const auto& r : scan.records) newest = std::max(newest, r.last);
  }
  for (std::size_t i = 0; i < scans.size(); ++i) {
    Scan& scan = scans[i];
    bool copied = false;
    for (const auto& d : scan.damage) {
      // The first intact record after the damage, in this segment or a later one.
      std::optional<int64_t> next;
      // Searches this segment past the damage, then the first record of each later segment.
      for (std::size_t j = i; j < scans.size() && !next; ++j) {
        for (const auto& r : scans[j].records) {
          if (j > i || r.at > d.at) {
            next = r.last;
            break;
          }
        }
      }
      const std::string where =
          "the commit log '" + scan.path + "' is damaged at byte " + std::to_string(d.at);
      // The first commit that could be lost and that the database does not already hold. With
      // after = 40 and kept = 55, it is 56.
      const int64_t from = std::max(d.after, kept) + 1;
      if (!next) {
        // Nothing intact follows: an append a crash interrupted (never acknowledged), or
        // the last record damaged since. Appends go on in a new segment behind the cut.
        if (::truncate(scan.path.c_str(), static_cast<off_t>(d.at)) != 0) {
          return Status::Internal(Errno("cannot cut the damaged end of '" + scan.path + "'"));
        }
        // 0 means the header gave no plausible sequence. A claim below `from` means the cut record
        // is already held. With from = 56 and a claim of 60, the text is "commits 56 to 60".
        std::string dropped =
            d.header_last == 0 ? "commits from " + std::to_string(from) + " on, if any"
            : d.header_last < from
                ? "no commit the database lacks"
                : "commits " + std::to_string(from) + " to " + std::to_string(d.header_last);
        say(where + " (its last record, torn or damaged): cut there, dropping " + dropped);
        continue;
      }
      // The damaged bytes hold commits from d.after + 1 to at most *next - 1.
      if (*next - 1 <= kept) {
        say(where + ", inside commits the database already holds; skipped");
        continue;
      }
      const std::string lost = "commits " + std::to_string(from) + " to at most " +
                               std::to_string(*next - 1) + " cannot be read";
      // A damaged region with no later record can only be followed by others like it, so this
      // return always comes before any truncate in this loop.
      if (damage == Damage::kRefuse) {
        return Status::Internal(
            where + ": " + lost + ", and with them commits " + std::to_string(from) + " to " +
            std::to_string(newest) +
            " are at risk. Nothing was changed: restore the data folder from a backup, or "
            "run `tessiv-admin repair` to keep every commit that can be read");
      }
      // The segment is copied aside once, before its first reported loss, replacing any earlier
      // copy.
      if (!copied) {
        std::error_code ec;
        std::filesystem::copy_file(scan.path, scan.path + ".damaged",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
          return Status::Internal("cannot copy '" + scan.path + "' aside: " + ec.message());
        }
        copied = true;
      }
      say(where + ": " + lost +
          "; kept the intact records around it (the segment as it was is in '" + scan.path +
          ".damaged')");
    }
  }
  // closed_[i] matches scans[i] because ScanLocked adds one scan per closed segment in order. A
  // segment's last starts at 0 and rises to its highest replayed sequence, so an empty segment
  // becomes trimmable at once. Files are read again because truncation may have shortened them; an
  // error from `fn` stops the replay.
  for (std::size_t i = 0; i < scans.size(); ++i) {
    Segment& segment = closed_[i];
    segment.last = 0;
    if (scans[i].records.empty()) continue;
    std::string bytes;
    if (auto s = ReadWholeFile(scans[i].path, &bytes); !s.ok()) return s;
    for (const auto& r : scans[i].records) {
      if (r.at + kHeaderBytes + r.length > bytes.size()) {
        return Status::Internal("the commit log '" + scans[i].path + "' changed while it was read");
      }
      if (auto s = fn(r.last, std::string_view(bytes).substr(r.at + kHeaderBytes, r.length));
          !s.ok()) {
        return s;
      }
      segment.last = std::max(segment.last, r.last);
    }
  }
  return Status::Ok();
}

// One past the highest number in use, counting the current segment and a spare still being
// prepared.
uint64_t CommitLog::NextNumberLocked() const {
  uint64_t number = std::max(current_.number, preparing_);
  for (const auto& s : closed_) number = std::max(number, s.number);
  return number + 1;
}

// O_EXCL keeps an existing file from ever being reused. allocated_ = 0 means the file grows with
// each append.
Status CommitLog::StartSegmentLocked() {
  const uint64_t number = NextNumberLocked();
  const std::string path = SegmentPath(number);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Unavailable(Errno("cannot create the commit log '" + path + "'"));
  // The new file's name must survive a crash as well as what is written to it.
  if (auto s = SyncDirectory(FolderOf(base_)); !s.ok()) {
    ::close(fd);
    ::unlink(path.c_str());
    return Status::Unavailable(s.message());
  }
  fd_ = fd;
  size_ = 0;
  allocated_ = 0;
  current_ = {number, 0};
  return Status::Ok();
}

// The slow zero-filling runs outside the mutex. preparing_ reserves the number, so a segment
// started meanwhile gets a higher one.
void CommitLog::PrepareSpare() {
  uint64_t number;
  {
    std::lock_guard lock(mutex_);
    if (spare_fd_ >= 0 || preparing_ != 0 || !broken_.empty()) return;
    // Not before the current segment is half full, so it happens once per segment.
    if (fd_ >= 0 && size_ < segment_bytes_ / 2) return;
    number = preparing_ = NextNumberLocked();
  }
  // Overwriting blocks that are already written needs no change to the file's size or
  // extents, so an append's fdatasync does not wait for a journal commit.
  const std::string path = SegmentPath(number);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ready = fd >= 0;
  // Small pieces with pauses: the appends' syncs share the disk, and each should find
  // little of the spare's data queued ahead of it.
  const std::string zeros(kPacedSliceBytes, '\0');
  // Zero-fills segment_bytes_ in pieces of kPacedSliceBytes, with a shorter last piece, and hands
  // each piece to WriteBackPaced.
  for (int64_t at = 0; ready && at < segment_bytes_; at += static_cast<int64_t>(zeros.size())) {
    const auto piece = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(zeros.size()), segment_bytes_ - at));
    ready =
        ::pwrite(fd, zeros.data(), piece, static_cast<off_t>(at)) == static_cast<ssize_t>(piece) &&
        WriteBackPaced(fd, static_cast<off_t>(at), static_cast<off_t>(piece));
  }
  ready = ready && ::fdatasync(fd) == 0 && SyncDirectory(FolderOf(base_)).ok();
  std::lock_guard lock(mutex_);
  preparing_ = 0;
  // If a segment started meanwhile, it has a higher number than the spare. The spare is then
  // discarded, so segments stay in number order.
  if (ready && number > current_.number) {
    spare_fd_ = fd;
    spare_number_ = number;
    return;
  }
  // Without a spare, appends grow a fresh segment instead.
  if (fd >= 0) ::close(fd);
  ::unlink(path.c_str());
}

// A freshly created segment has allocated_ = 0, so a record never "fits" there. Such a segment
// closes once it reaches segment_bytes_ or a spare is ready. A spare-backed segment closes when
// the next record would pass its zeroed end and a spare is ready, or once it has reached
// segment_bytes_.
Status CommitLog::Append(std::string_view payload, int64_t last) {
  if (payload.size() > kMaxPayloadBytes) {
    return Status::InvalidArgument("a commit group is too large for the commit log");
  }
  std::lock_guard lock(mutex_);
  if (!broken_.empty()) return Status::Unavailable(broken_);
  const bool fits = size_ + static_cast<int64_t>(kHeaderBytes + payload.size()) <= allocated_;
  if (fd_ >= 0 && !fits && (spare_fd_ >= 0 || size_ >= segment_bytes_)) {
    ::close(fd_);
    fd_ = -1;
    closed_.push_back(current_);
  }
  if (fd_ < 0 && spare_fd_ >= 0) {
    fd_ = spare_fd_;
    spare_fd_ = -1;
    current_ = {spare_number_, 0};
    size_ = 0;
    allocated_ = segment_bytes_;
  } else if (fd_ < 0) {
    if (auto s = StartSegmentLocked(); !s.ok()) return s;
  }
  // The checksum is computed last, over the sequence and payload, once both are in place.
  std::string record(kHeaderBytes, '\0');
  record.append(payload);
  PutLe(record.data(), payload.size(), 4);
  PutLe(record.data() + 8, static_cast<uint64_t>(last), 8);
  PutLe(record.data() + 4, Crc32(0, std::string_view(record).substr(8)), 4);

  std::size_t written = 0;
  // Writes at an explicit offset and loops over short writes. On failure the partial record is cut
  // off; if even that fails, the log is marked broken.
  while (written < record.size()) {
    const ssize_t n = ::pwrite(fd_, record.data() + written, record.size() - written,
                               static_cast<off_t>(size_ + static_cast<int64_t>(written)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string failure = Errno("cannot write the commit log");
      if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) broken_ = failure;
      return Status::Unavailable(failure);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd_) != 0) {
    // After a failed sync the kernel may have dropped the pages: nothing written from
    // here on can be trusted to reach the disk.
    broken_ = Errno("cannot sync the commit log");
    (void)::ftruncate(fd_, static_cast<off_t>(size_));
    return Status::Unavailable(broken_);
  }
  // Size and last sequence advance only after a successful sync.
  size_ += static_cast<int64_t>(record.size());
  current_.last = last;
  return Status::Ok();
}

// Looks only at the oldest segment, since Trim drops from the front.
bool CommitLog::HasTrimmable(int64_t kept) {
  std::lock_guard lock(mutex_);
  return !closed_.empty() && closed_.front().last <= kept;
}

// Dropping stops at the first segment that is not covered, even if later ones are.
void CommitLog::Trim(int64_t kept, bool with_current) {
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(mutex_);
    if (with_current && fd_ >= 0 && current_.last <= kept && broken_.empty()) {
      // Everything in it is kept elsewhere: the next append starts a fresh segment.
      ::close(fd_);
      fd_ = -1;
      closed_.push_back(current_);
    }
    while (!closed_.empty() && closed_.front().last <= kept) {
      dropped.push_back(SegmentPath(closed_.front().number));
      closed_.erase(closed_.begin());
    }
  }
  // Freeing a segment's blocks takes a while; appends need not wait for it.
  for (const auto& path : dropped) ::unlink(path.c_str());
}

// Closed segments come in number order, then the current one; a spare is not listed.
std::vector<std::string> CommitLog::SegmentFiles() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> files;
  for (const auto& s : closed_) files.push_back(SegmentPath(s.number));
  if (fd_ >= 0) files.push_back(SegmentPath(current_.number));
  return files;
}

}  // namespace tessiv::store
