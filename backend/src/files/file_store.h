// Stored files: contents as blobs named by random ids (never by the client's path),
// and an index of path → type, cache directive, size and download token.
#ifndef TESSIV_FILES_FILE_STORE_H_
#define TESSIV_FILES_FILE_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::files {

struct FileMeta {
  std::string path;
  std::string content_type;
  std::string cache_control;
  std::string token;  // Unguessable; part of the download address.
  std::string blob;
  std::string owner_uid;
  int64_t size = 0;
  int64_t created_ms = 0;
};

class FileStore {
 public:
  // Creates `folder` (mode 0700) with its index. Fails with a sentence naming it.
  static std::unique_ptr<FileStore> Open(const std::string& folder, std::string* error);
  ~FileStore();

  // Writes the contents durably, then points `path` at them (replacing any earlier file).
  bool Put(const std::string& path, const std::string& content_type,
           const std::string& cache_control, std::string_view bytes, const std::string& owner_uid,
           int64_t now_ms, FileMeta* out, std::string* error);
  // The same for contents already in `source_file` (an upload streamed to disk), which
  // is moved into the store: renamed when it lies in SpoolDir(), copied otherwise.
  bool PutFile(const std::string& path, const std::string& content_type,
               const std::string& cache_control, const std::string& source_file,
               const std::string& owner_uid, int64_t now_ms, FileMeta* out, std::string* error);
  // Where uploads should be streamed to: on the store's own disk.
  std::string SpoolDir() const { return folder_ + "/spool"; }
  std::optional<FileMeta> Find(const std::string& path);
  bool Read(const FileMeta& meta, std::string* bytes);
  bool Remove(const std::string& path);
  // Every file uploaded by `owner_uid` or stored under the folder `prefix` (ending in
  // "/"): what goes when that member's account is erased.
  std::vector<FileMeta> FindOwnedOrUnder(const std::string& owner_uid, const std::string& prefix);

 private:
  FileStore(std::string folder, sqlite3* db) : folder_(std::move(folder)), db_(db) {}
  FileMeta NewMeta(const std::string& path, const std::string& content_type,
                   const std::string& cache_control, const std::string& owner_uid, int64_t size,
                   int64_t now_ms) const;
  // Points `meta.path` at its blob, written already, and drops the blob it replaces.
  bool Index(FileMeta meta, FileMeta* out, std::string* error);
  std::string folder_;
  std::mutex mutex_;
  sqlite3* db_;  // Guarded by mutex_.
};

}  // namespace tessiv::files

#endif  // TESSIV_FILES_FILE_STORE_H_
