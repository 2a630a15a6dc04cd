// Building update packages (tar.gz of the application folder), used by the
// release tool and by tests that need packages of their own.
#ifndef TESSIV_HOST_UPDATER_PACKAGE_H_
#define TESSIV_HOST_UPDATER_PACKAGE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace tessiv::host {

struct TarEntry {
  enum class Kind { kFile, kDirectory, kSymlink, kFifo };
  std::string path;
  Kind kind = Kind::kFile;
  std::string content;      // file bytes
  std::string link_target;  // symlinks
  int mode = 0644;
};

// A gzip-compressed tar of exactly these entries, written as given.
Result<std::string> WriteTarGz(const std::vector<TarEntry>& entries);

// The folder and everything under it, the folder's own name at the top.
Result<std::string> PackFolder(const std::filesystem::path& folder);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_PACKAGE_H_
