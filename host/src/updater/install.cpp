/*
 * Unpacks a downloaded tar.gz package into a fresh folder and swaps it in for the installed
 * application folder. UnpackTarGz reads entries with libarchive straight from memory. It refuses
 * any entry whose name, link target or type could reach outside the destination, rewrites each
 * name to sit under `dest`, and streams the data to disk. MakeTempDirBeside gives a destination on
 * the same file system as the installed folder, so SwapApplication can move whole folders by
 * renaming. SwapApplication moves the old folder aside first and renames it back if the second
 * move fails; the rename step is passed in as a RenameFn, with PlainRename as the default.
 */
#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

namespace tessiv::host {

namespace fs = std::filesystem;

namespace {

// True when `relative` stays inside the folder it is resolved against.
bool StaysInside(const fs::path& relative) {
  // An empty path, an absolute one, or one carrying a root name such as a Windows drive letter is
  // refused before any counting.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
  // depth is folders entered minus folders left. It falling below zero means a ".." climbs above
  // the start: "a/../../b" normalizes to "../b", so the first part drops depth to -1 and the
  // result is false. "a/b/../c" normalizes to "a/c" and ends at depth 2.
  int depth = 0;
  for (const auto& part : relative.lexically_normal()) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      // Empty parts come from a trailing separator and, like ".", do not count as entering a
      // folder.
      ++depth;
    }
  }
  return true;
}

// `what` names the failing step, and libarchive's own message is appended only when the library
// has one.
std::string ArchiveError(archive* a, const std::string& what) {
  const char* message = archive_error_string(a);
  return "the update archive is corrupt (" + what + (message ? ": " + std::string(message) : "") +
         ")";
}

}  // namespace

Result<fs::path> UnpackTarGz(std::string_view bytes, const fs::path& dest,
                             std::uint64_t max_unpacked_bytes) {
  using R = Result<fs::path>;
  // The unique_ptr deleters free both handles on every return, including each early failure below.
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(),
                                                              archive_write_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entry names are checked below and then placed under `dest`, so the
  // absolute-path guard would refuse our own prefix; the other guards stay.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Nothing reaches the disk until an entry has passed every check below.
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return R::Fail(ArchiveError(in.get(), "open"));
  }
  // Collects the first component of every entry name, so the archive can be required to hold a
  // single top-level folder.
  std::set<std::string> top_level;
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    const char* raw_name = archive_entry_pathname(entry);
    // A missing name becomes an empty path, which StaysInside refuses.
    fs::path name = raw_name ? fs::path(raw_name) : fs::path();
    if (!StaysInside(name)) {
      return R::Fail("the update archive holds a path outside its folder: " + name.string());
    }
    auto type = archive_entry_filetype(entry);
    // Only regular files, folders and symbolic links are allowed; devices, FIFOs and sockets are
    // refused.
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return R::Fail("the update archive holds a special file: " + name.string());
    }
    // Hard link targets are names inside the archive, so they are checked like entry names.
    if (const char* hardlink = archive_entry_hardlink(entry); hardlink && !StaysInside(hardlink)) {
      return R::Fail("the update archive holds a link outside its folder: " + name.string());
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // A symbolic link target is resolved against the link's own folder. "app/bin/tool" pointing
      // at "../lib/x" gives "app/bin/../lib/x", which stays inside, while "app/tool" pointing at
      // "../../x" gives "../x" and is refused. An absolute target makes the joined path absolute,
      // so it is refused too.
      if (!target || !StaysInside(name.parent_path() / target)) {
        return R::Fail("the update archive holds a link outside its folder: " + name.string());
      }
    }
    // Sizes come from the headers before any data is written, and a negative size counts as zero.
    // The running total applies the limit to the whole archive, not to each entry.
    total += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (total > max_unpacked_bytes)
      return R::Fail("the update archive unpacks to more than the limit");
    // Taken from the normalized name, so "./app/x" and "app/x" count as the same top-level folder.
    top_level.insert(name.lexically_normal().begin()->string());
    // The checked relative name becomes a full path under `dest`, which is why the absolute-path
    // guard is not among the write options above.
    const std::string target = (dest / name).string();
    archive_entry_set_pathname(entry, target.c_str());
    // Hard link targets are rewritten the same way, so they name the file already unpacked under
    // `dest`.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      const std::string link_target = (dest / hardlink).string();
      archive_entry_set_hardlink(entry, link_target.c_str());
    }
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return R::Fail(ArchiveError(out.get(), "write " + name.string()));
    }
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    // Each block is written at its own offset in the file, and any write failure stops the whole
    // unpack.
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
        return R::Fail(ArchiveError(out.get(), "write " + name.string()));
      }
    }
    // The data loop stops on anything other than ARCHIVE_OK; only ARCHIVE_EOF means the entry was
    // read in full.
    if (r != ARCHIVE_EOF) return R::Fail(ArchiveError(in.get(), "read " + name.string()));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return R::Fail(ArchiveError(out.get(), "finish " + name.string()));
    }
  }
  // The header loop must likewise end on ARCHIVE_EOF, so a stream cut short fails here.
  if (status != ARCHIVE_EOF) return R::Fail(ArchiveError(in.get(), "read"));
  // Files at the top level, two or more folders, or a single top-level file are refused. An
  // archive with no entries leaves the set empty and fails as well.
  if (top_level.size() != 1 || !fs::is_directory(dest / *top_level.begin())) {
    return R::Fail("the update archive must hold exactly one application folder");
  }
  return dest / *top_level.begin();
}

// Reports a failed rename as an error code instead of throwing, which is the form RenameFn
// expects.
std::error_code PlainRename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Status SwapApplication(const fs::path& new_app, const fs::path& installed,
                       const fs::path& aside_dir, const RenameFn& rename) {
  // The old folder keeps its own name inside `aside_dir`, so restoring it takes a single rename
  // back.
  const fs::path aside = aside_dir / installed.filename();
  if (auto ec = rename(installed, aside)) {
    return Status::Fail("Failed to move the old app aside: " + ec.message());
  }
  if (auto ec = rename(new_app, installed)) {
    // The old folder is renamed back so the application stays installed. Only when that also fails
    // does the message give the aside path, where the old folder then remains.
    if (auto back = rename(aside, installed)) {
      return Status::Fail(
          "Failed to move the new app into place, and the old app could not be "
          "restored from " +
          aside.string() + ": " + back.message());
    }
    return Status::Fail("Failed to move the new app into place");
  }
  // A failure to set the time is ignored, because the swap has already succeeded.
  std::error_code ec;
  fs::last_write_time(installed, fs::file_time_type::clock::now(), ec);
  return Ok();
}

Result<fs::path> MakeTempDirBeside(const fs::path& near) {
  // mkdtemp replaces the six X characters in place, so afterwards `pattern` holds the path of the
  // folder it created in the parent of `near`.
  std::string pattern = (near.parent_path() / ".tessiv-update-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    return Result<fs::path>::Fail("cannot create a temporary folder beside " + near.string() +
                                  ": " + std::generic_category().message(errno));
  }
  return fs::path(pattern);
}

}  // namespace tessiv::host
