#pragma once

// A SQLite VFS that sends a file's writes to the disk a little at a time.
//
// A checkpoint writes and syncs megabytes at once, and on a shared disk each sync the
// commit log makes behind it waits for all of that data. Through this VFS a file starts
// writeback every few hundred kilobytes, waits for it and pauses briefly, so each of
// the log's syncs carries only a little of the database's data, and the database's own
// syncs find almost nothing left to write.

#include <atomic>

namespace tessiv::store {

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
