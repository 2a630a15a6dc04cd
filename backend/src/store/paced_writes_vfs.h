#pragma once

// A SQLite VFS that sends a file's writes to the disk a little at a time.
//
// A checkpoint writes and syncs megabytes at once, and on a shared disk each sync the
// commit log makes behind it waits for all of that data. Through this VFS a file starts
// writeback every few hundred kilobytes, waits for it and pauses briefly, so each of
// the log's syncs carries only a little of the database's data, and the database's own
// syncs find almost nothing left to write.

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace tessiv::store {

// At most one slice is in flight, and the pauses hold a file near 128 MB/s: far more
// than the database takes in, yet little enough per commit-log sync to stay invisible
// in its latency.
inline constexpr std::size_t kPacedSliceBytes = 256 << 10;

// Writes back the file's dirty pages in [offset, offset + length) (to its end when
// `length` is 0), waits for them, then leaves the disk to the log for a moment. Returns
// false when writeback failed; the sync that must follow reports it too.
bool WriteBackPaced(int fd, off_t offset, off_t length);

// The name to pass to sqlite3_open_v2; registers the VFS on first use. Null when there
// is no default VFS to wrap, and SQLite then uses its default as it is.
const char* PacedWritesVfsName();

// Writes a thread makes through the VFS are paced only inside this scope, and only
// while `pace` holds true: a store turns it off when its database falls behind, and
// then catching up matters more than the log's latency.
class ScopedWritePacing {
 public:
  explicit ScopedWritePacing(const std::atomic<bool>& pace);
  ~ScopedWritePacing();
  ScopedWritePacing(const ScopedWritePacing&) = delete;
  ScopedWritePacing& operator=(const ScopedWritePacing&) = delete;

 private:
  const std::atomic<bool>* outer_;
};

}  // namespace tessiv::store
