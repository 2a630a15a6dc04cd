/*
 * Builds gzip-compressed tar packages in memory with libarchive. PackFolder walks a folder with
 * lstat and turns each item into a TarEntry, in sorted path order and under the folder's own name.
 * It hands that list to WriteTarGz, which writes each entry's header and file bytes into one
 * string through a write callback. Both return a failure message rather than partial bytes.
 */
#include "updater/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace tessiv::host {

namespace fs = std::filesystem;

Result<std::string> WriteTarGz(const std::vector<TarEntry>& entries) {
  using R = Result<std::string>;
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(),
                                                              archive_write_free);
  archive_write_add_filter_gzip(out.get());
  archive_write_set_format_pax_restricted(out.get());
  archive_write_set_bytes_in_last_block(out.get(), 1);  // no zero padding after the gzip stream
  std::string bytes;
  // Appends each chunk libarchive produces to `bytes`, the client data given at open, and reports
  // the full length as written.
  auto write = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(out.get(), &bytes, nullptr, write, nullptr) != ARCHIVE_OK) {
    return R::Fail("cannot start the archive");
  }
  // Entries are written in the order given; no sorting, deduplication or path check happens here.
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // Every entry gets the same fixed modification time instead of a real one, so entry times do
    // not depend on when the package was built.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::kFile:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Only regular files carry a size; the other kinds keep a zero size and get no data below.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::kDirectory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TarEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link_target.c_str());
        break;
      case TarEntry::Kind::kFifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK) {
      return R::Fail("cannot add " + e.path + ": " + archive_error_string(out.get()));
    }
    // An empty file gets a header only, since there is nothing to write.
    if (e.kind == TarEntry::Kind::kFile && !e.content.empty() &&
        archive_write_data(out.get(), e.content.data(), e.content.size()) < 0) {
      return R::Fail("cannot add " + e.path + ": " + archive_error_string(out.get()));
    }
  }
  // Closing flushes the tar end marker and the gzip trailer into `bytes`, which is why the string
  // is only returned after this.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return R::Fail("cannot finish the archive");
  return bytes;
}

Result<std::string> PackFolder(const fs::path& folder) {
  using R = Result<std::string>;
  if (!fs::is_directory(folder)) return R::Fail("not a folder: " + folder.string());
  // A path ending in a separator, such as "out/app/", has an empty filename, so the parent's name
  // "app" is used instead.
  const fs::path top =
      folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  std::vector<TarEntry> entries{{top.string(), TarEntry::Kind::kDirectory, "", "", 0755}};
  std::vector<fs::path> paths;
  // recursive_directory_iterator does not follow directory symlinks by default, so a linked folder
  // is packed as a symlink and not as its contents.
  for (const auto& item : fs::recursive_directory_iterator(folder)) paths.push_back(item.path());
  // Sorting gives a fixed entry order and puts each folder before what it contains, since a parent
  // path compares less than any path under it.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    TarEntry e;
    e.path = (top / path.lexically_relative(folder)).generic_string();
    struct stat st {};
    // lstat describes a symlink itself rather than its target.
    if (lstat(path.c_str(), &st) != 0) return R::Fail("cannot read " + path.string());
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
    e.mode = static_cast<int>(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      e.kind = TarEntry::Kind::kSymlink;
      e.link_target = fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = TarEntry::Kind::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      e.content = content.str();
    } else {
      return R::Fail("cannot package the special file " + path.string());
    }
    entries.push_back(std::move(e));
  }
  return WriteTarGz(entries);
}

}  // namespace tessiv::host
