/*
 * Keeps uploaded contents as files under "objects/", each named by a random blob id, and records
 * path-to-metadata rows in a SQLite index run in WAL mode with full sync. Every write follows the
 * same order. First the blob is made durable; then Index inserts or replaces the row for the path.
 * Only after that does it delete the blob the old row pointed at, so the index is not left naming
 * a blob that was never written. One mutex guards the database handle; Find locks it itself, so
 * code that needs Find's result must call it before locking.
 */
#include "files/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/token_signer.h"

namespace tessiv::files {
namespace {

// Applied on every Open, where CREATE TABLE IF NOT EXISTS keeps an existing index. `path` is the
// primary key, so there is one row per path, which INSERT OR REPLACE in Index relies on.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
CREATE TABLE IF NOT EXISTS files(
  path TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  cache_control TEXT NOT NULL,
  token TEXT NOT NULL,
  blob TEXT NOT NULL,
  owner_uid TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_ms INTEGER NOT NULL);
)sql";

bool WriteDurably(const std::string& file, std::string_view bytes, std::string* error) {
  const std::string temp = file + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create '" + temp + "': " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write returning zero or an error stops the loop, and the size check below then turns it
    // into a failure.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    *error = "cannot write '" + file + "': " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Creates `folder/objects` with any missing parents and restricts `folder` to its owner. It then
// opens or creates `folder/index.db` and applies the schema. Returns nullptr with `error` set if
// either step fails.
std::unique_ptr<FileStore> FileStore::Open(const std::string& folder, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder) / "objects", ec);
  if (ec) {
    *error = "cannot create the file folder '" + folder + "': " + ec.message();
    return nullptr;
  }
  ::chmod(folder.c_str(), 0700);
  sqlite3* db = nullptr;
  const std::string index = (std::filesystem::path(folder) / "index.db").string();
  if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = "cannot open the file index '" + index + "': " + sqlite3_errmsg(db);
    // Closed even when opening failed, since sqlite3_open_v2 may still return a handle.
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<FileStore>(new FileStore(folder, db));
}

FileStore::~FileStore() { sqlite3_close(db_); }

// Makes a fresh random token and blob id on each call. Replacing the file at a path therefore
// gives it a new download token and never overwrites the old blob in place.
FileMeta FileStore::NewMeta(const std::string& path, const std::string& content_type,
                            const std::string& cache_control, const std::string& owner_uid,
                            int64_t size, int64_t now_ms) const {
  return {path,      content_type, cache_control, auth::RandomToken(24), auth::RandomToken(18),
          owner_uid, size,         now_ms};
}

bool FileStore::Put(const std::string& path, const std::string& content_type,
                    const std::string& cache_control, std::string_view bytes,
                    const std::string& owner_uid, int64_t now_ms, FileMeta* out,
                    std::string* error) {
  FileMeta meta = NewMeta(path, content_type, cache_control, owner_uid,
                          static_cast<int64_t>(bytes.size()), now_ms);
  // The blob reaches disk before its index row exists, so a failed write leaves the index
  // unchanged.
  if (!WriteDurably((std::filesystem::path(folder_) / "objects" / meta.blob).string(), bytes,
                    error)) {
    return false;
  }
  return Index(std::move(meta), out, error);
}

bool FileStore::PutFile(const std::string& path, const std::string& content_type,
                        const std::string& cache_control, const std::string& source_file,
                        const std::string& owner_uid, int64_t now_ms, FileMeta* out,
                        std::string* error) {
  std::error_code ec;
  // Measured before the source file is moved away.
  const auto size = std::filesystem::file_size(source_file, ec);
  if (ec) {
    *error = "cannot read the upload '" + source_file + "': " + ec.message();
    return false;
  }
  FileMeta meta =
      NewMeta(path, content_type, cache_control, owner_uid, static_cast<int64_t>(size), now_ms);
  const std::string blob = (std::filesystem::path(folder_) / "objects" / meta.blob).string();
  // rename only succeeds within one filesystem, which is why SpoolDir lies inside the store's
  // folder. Across filesystems, copy_file is the fallback.
  if (::rename(source_file.c_str(), blob.c_str()) != 0 &&
      !std::filesystem::copy_file(source_file, blob, ec)) {
    *error = "cannot store the upload: " + ec.message();
    return false;
  }
  // Whether renamed or copied, the blob is reopened and fsynced before indexing. If that fails,
  // the blob is removed so no unindexed blob is left behind.
  const int fd = ::open(blob.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    *error = "cannot write '" + blob + "': " + std::strerror(errno);
    std::filesystem::remove(blob, ec);
    return false;
  }
  return Index(std::move(meta), out, error);
}

// Reads any earlier row before locking, because Find takes the same non-recursive mutex and would
// deadlock inside this lock.
bool FileStore::Index(FileMeta meta, FileMeta* out, std::string* error) {
  auto previous = Find(meta.path);
  {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = nullptr;
    // INSERT OR REPLACE on the primary key swaps the row in one statement.
    sqlite3_prepare_v2(db_,
                       "INSERT OR REPLACE INTO files(path, content_type, cache_control, token, "
                       "blob, owner_uid, size, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    // Parameters 1 to 6 are the text columns in table order. The loop leaves `i` at 7 for size,
    // and created_ms takes 8.
    int i = 1;
    for (const std::string* text : {&meta.path, &meta.content_type, &meta.cache_control,
                                    &meta.token, &meta.blob, &meta.owner_uid}) {
      sqlite3_bind_text(stmt, i++, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(stmt, i++, meta.size);
    sqlite3_bind_int64(stmt, i, meta.created_ms);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      *error = std::string("cannot index the file: ") + sqlite3_errmsg(db_);
      return false;
    }
  }
  // The old blob is deleted only after the new row is committed, so a failed index keeps the
  // earlier file readable.
  if (previous)
    std::filesystem::remove(std::filesystem::path(folder_) / "objects" / previous->blob);
  *out = std::move(meta);
  return true;
}

namespace {

// RowToMeta reads these columns by position, so the two must change together.
constexpr const char* kMetaColumns =
    "path, content_type, cache_control, token, blob, owner_uid, size, created_ms";

// NULL text columns become empty strings.
FileMeta RowToMeta(sqlite3_stmt* stmt) {
  auto text = [&](int col) {
    const auto* t = sqlite3_column_text(stmt, col);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  return FileMeta{text(0),
                  text(1),
                  text(2),
                  text(3),
                  text(4),
                  text(5),
                  sqlite3_column_int64(stmt, 6),
                  sqlite3_column_int64(stmt, 7)};
}

}  // namespace

std::optional<FileMeta> FileStore::Find(const std::string& path) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT ") + kMetaColumns + " FROM files WHERE path = ?";
  sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  std::optional<FileMeta> meta;
  // At most one row can match, since path is the primary key; no row gives nullopt.
  if (sqlite3_step(stmt) == SQLITE_ROW) meta = RowToMeta(stmt);
  sqlite3_finalize(stmt);
  return meta;
}

std::vector<FileMeta> FileStore::FindOwnedOrUnder(const std::string& owner_uid,
                                                  const std::string& prefix) {
  std::vector<FileMeta> found;
  if (owner_uid.empty() || prefix.empty()) return found;  // Would match far too much.
  std::lock_guard lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  // The prefix compared as bytes: LIKE would read "%" and "_" in it as wildcards.
  const std::string sql = std::string("SELECT ") + kMetaColumns +
                          " FROM files WHERE owner_uid = ? OR substr(CAST(path AS BLOB), 1, ?) = ?";
  sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, owner_uid.data(), static_cast<int>(owner_uid.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(prefix.size()));
  sqlite3_bind_blob(stmt, 3, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) found.push_back(RowToMeta(stmt));
  sqlite3_finalize(stmt);
  return found;
}

// Loads the whole blob into memory. Returns false only when the blob file cannot be opened.
bool FileStore::Read(const FileMeta& meta, std::string* bytes) {
  std::ifstream in(std::filesystem::path(folder_) / "objects" / meta.blob, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *bytes = std::move(content).str();
  return true;
}

// Returns false for an unknown path. Otherwise it deletes the row first and the blob second, so no
// row is left naming a removed file.
bool FileStore::Remove(const std::string& path) {
  auto meta = Find(path);
  if (!meta) return false;
  {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "DELETE FROM files WHERE path = ?", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  std::filesystem::remove(std::filesystem::path(folder_) / "objects" / meta->blob);
  return true;
}

}  // namespace tessiv::files
