// Unpacking a verified package and swapping it with the installed
// application folder, rolling back when the swap fails half-way.
#ifndef TESSIV_HOST_UPDATER_INSTALL_H_
#define TESSIV_HOST_UPDATER_INSTALL_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace tessiv::host {

// Unpacks a tar.gz into `dest` (which must exist and be empty) and returns
// the single top-level folder it holds: the new application. Refuses paths
// that leave `dest` (absolute, "..", links pointing out), special files, and
// more than `max_unpacked_bytes` of content.
Result<std::filesystem::path> UnpackTarGz(std::string_view archive,
                                          const std::filesystem::path& dest,
                                          std::uint64_t max_unpacked_bytes);

using RenameFn = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
std::error_code PlainRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `installed` into `aside_dir`, then `new_app` into its place. When the
// second move fails the old folder goes back and the error is
// "Failed to move the new app into place". On success the installed folder's
// modification time is refreshed.
Status SwapApplication(const std::filesystem::path& new_app, const std::filesystem::path& installed,
                       const std::filesystem::path& aside_dir,
                       const RenameFn& rename = PlainRename);

#ifdef __APPLE__
// Removes the old bundle and moves the new one in, in one privileged shell
// command after the system's administrator prompt. Fails when cancelled.
Status ReplaceWithAdministratorRights(const std::filesystem::path& new_app,
                                      const std::filesystem::path& installed);
#endif

// A fresh directory beside `near` (so renames stay on one file system).
Result<std::filesystem::path> MakeTempDirBeside(const std::filesystem::path& near);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_INSTALL_H_
