/*
 * Wraps SQLite's default VFS so that writes to the database and its WAL start writeback in slices.
 * Each file carries a small header followed by the wrapped VFS's own file object, and every method
 * but Open, Write and Close forwards to the wrapped one. Write counts the bytes it passes on. Once
 * a slice's worth has gone through, SendSlice writes back the whole file on a second descriptor
 * and pauses, but only on a thread inside a ScopedWritePacing whose flag is true. Registration
 * happens once, on the first call to PacedWritesVfsName.
 */
#include "store/paced_writes_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace tessiv::store {
namespace {

constexpr auto kPause = std::chrono::milliseconds(2);

// SQLite hands the VFS a block of szOsFile bytes. This header must come first so the sqlite3_file
// pointer can be cast to it, and the wrapped file lives right after it.
struct PacedFile {
  sqlite3_file base;
  int watch_fd;          // Our own descriptor on the file, for sync_file_range; -1 if none.
  sqlite3_int64 unsent;  // Bytes written since writeback last started.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// Set by ScopedWritePacing for the current thread; null means writes from this thread are never
// paced.
thread_local const std::atomic<bool>* thread_pace = nullptr;

sqlite3_vfs* wrapped = nullptr;
sqlite3_vfs paced_vfs;
// Slot 0 stays unused; slots 1 to 3 carry only the methods that their version defines.
sqlite3_io_methods paced_methods[4];  // Indexed by the wrapped methods' version.

PacedFile* Paced(sqlite3_file* file) { return reinterpret_cast<PacedFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Paced(file)->real(); }
const sqlite3_io_methods& RealMethods(sqlite3_file* file) { return *Real(file)->pMethods; }

void SendSlice(PacedFile* file) {
  // The count restarts even when pacing is off, so a file's next slice is measured from here.
  file->unsent = 0;
  if (file->watch_fd < 0 || thread_pace == nullptr || !thread_pace->load()) return;
  (void)WriteBackPaced(file->watch_fd, 0, 0);
}

int Close(sqlite3_file* file) {
  PacedFile* p = Paced(file);
  if (p->watch_fd >= 0) ::close(p->watch_fd);
  p->watch_fd = -1;
  const int rc = RealMethods(file).xClose(Real(file));
  file->pMethods = nullptr;
  return rc;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  const int rc = RealMethods(file).xWrite(Real(file), data, amount, offset);
  PacedFile* p = Paced(file);
  // Only writes the wrapped file accepted are counted. With 4096-byte pages, the 64th page written
  // since the last slice reaches 262144 bytes and sends one.
  if (rc == SQLITE_OK && (p->unsent += amount) >= static_cast<sqlite3_int64>(kPacedSliceBytes))
    SendSlice(p);
  return rc;
}

int Read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return RealMethods(f).xRead(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return RealMethods(f).xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) { return RealMethods(f).xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return RealMethods(f).xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) { return RealMethods(f).xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return RealMethods(f).xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return RealMethods(f).xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return RealMethods(f).xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return RealMethods(f).xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return RealMethods(f).xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return RealMethods(f).xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return RealMethods(f).xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { RealMethods(f).xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return RealMethods(f).xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return RealMethods(f).xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return RealMethods(f).xUnfetch(Real(f), offset, page);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  PacedFile* p = Paced(file);
  // Cleared first because, if the wrapped open fails without setting methods, SQLite will not call
  // Close on this file.
  p->base.pMethods = nullptr;
  p->watch_fd = -1;
  p->unsent = 0;
  const int rc = wrapped->xOpen(wrapped, name, p->real(), flags, out_flags);
  const sqlite3_io_methods* real = p->real()->pMethods;
  if (real == nullptr) return rc;
  // The log only competes with files that are synced: the database and its WAL.
  if (name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0) {
    // If this open fails, the descriptor stays -1 and the file is never written back early.
    p->watch_fd = ::open(name, O_RDONLY | O_CLOEXEC);
  }
  // The table's version never exceeds the wrapped file's (capped at 3), so SQLite never calls a
  // method the wrapped file lacks.
  p->base.pMethods = &paced_methods[real->iVersion < 3 ? real->iVersion : 3];
  return rc;
}

void Register() {
  wrapped = sqlite3_vfs_find(nullptr);
  if (wrapped == nullptr) return;
  paced_vfs = *wrapped;
  paced_vfs.zName = "tessiv-paced-writes";
  // Room for the header plus the wrapped VFS's own file object, which real() finds right after it.
  paced_vfs.szOsFile = static_cast<int>(sizeof(PacedFile)) + wrapped->szOsFile;
  paced_vfs.xOpen = Open;
  paced_vfs.pNext = nullptr;
  for (int version = 1; version <= 3; ++version) {
    sqlite3_io_methods& m = paced_methods[version];
    m = {version,
         Close,
         Read,
         Write,
         Truncate,
         Sync,
         FileSize,
         Lock,
         Unlock,
         CheckReservedLock,
         FileControl,
         SectorSize,
         DeviceCharacteristics,
         version >= 2 ? ShmMap : nullptr,
         version >= 2 ? ShmLock : nullptr,
         version >= 2 ? ShmBarrier : nullptr,
         version >= 2 ? ShmUnmap : nullptr,
         version >= 3 ? Fetch : nullptr,
         version >= 3 ? Unfetch : nullptr};
  }
  // Failure leaves wrapped null, so PacedWritesVfsName returns null and callers open with the
  // default VFS.
  if (sqlite3_vfs_register(&paced_vfs, 0) != SQLITE_OK) wrapped = nullptr;
}

}  // namespace

bool WriteBackPaced(int fd, off_t offset, off_t length) {
  const bool ok = ::sync_file_range(fd, offset, length,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                        SYNC_FILE_RANGE_WAIT_AFTER) == 0;
  std::this_thread::sleep_for(kPause);
  return ok;
}

// Saves the enclosing scope's flag so that nested scopes restore it in turn.
ScopedWritePacing::ScopedWritePacing(const std::atomic<bool>& pace) : outer_(thread_pace) {
  thread_pace = &pace;
}

ScopedWritePacing::~ScopedWritePacing() { thread_pace = outer_; }

const char* PacedWritesVfsName() {
  static std::once_flag once;
  std::call_once(once, Register);
  return wrapped != nullptr ? paced_vfs.zName : nullptr;
}

}  // namespace tessiv::store
