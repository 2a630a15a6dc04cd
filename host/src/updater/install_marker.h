// The mark that makes a folder replaceable by an update. install-desktop
// copies the application into a folder of its own and writes the marker
// there, naming that folder; a development build or a shared folder such as
// ~/.local/bin never carries one, so the updater never swaps or deletes them.
#ifndef TESSIV_HOST_UPDATER_INSTALL_MARKER_H_
#define TESSIV_HOST_UPDATER_INSTALL_MARKER_H_

#include <filesystem>

#include "core/result.h"

namespace tessiv::host {

// Kept in step with host/resources/install-desktop.
inline constexpr char kInstallMarker[] = ".tessiv-desktop-installed";

// Ok when `folder` holds a marker (a regular file) naming `folder` itself:
// files copied out of an installed folder into another one do not count.
Status CheckInstalledFolder(const std::filesystem::path& folder);

// Writes into `new_app` the marker of `installed`, the folder it is about to
// replace, so that the next update is allowed too.
Status CarryInstallMarker(const std::filesystem::path& new_app,
                          const std::filesystem::path& installed);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_INSTALL_MARKER_H_
