/*
 * Decides whether an application folder may be replaced by an update, and keeps that permission
 * across updates. CheckInstalledFolder resolves the folder and requires a regular-file marker
 * whose first line equals the resolved path. CarryInstallMarker writes that same resolved path
 * into the new folder before it takes the old one's place.
 */
#include "updater/install_marker.h"

#include <fstream>
#include <sstream>

namespace tessiv::host {

namespace fs = std::filesystem;

namespace {

Status NotInstalled(const fs::path& folder, const std::string& why) {
  return Status::Fail("updates are turned off for " + folder.string() + ": " + why +
                      "; install the application with install-desktop to update it");
}

}  // namespace

Status CheckInstalledFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(real, ec)) {
    return Status::Fail("the installed application folder is missing: " + folder.string());
  }
  const fs::path marker = real / kInstallMarker;
  // symlink_status inspects the marker entry itself, so a symbolic link bearing the marker's name
  // does not count.
  if (!fs::is_regular_file(fs::symlink_status(marker, ec))) {
    return NotInstalled(folder, "it is not a folder that install-desktop created");
  }
  std::ifstream in(marker);
  std::string named;
  std::getline(in, named);
  // The comparison uses the canonical path, so a folder reached through a symbolic link still
  // matches its own marker.
  if (named != real.string()) {
    return NotInstalled(folder, "its install marker belongs to " + named);
  }
  return Ok();
}

Status CarryInstallMarker(const fs::path& new_app, const fs::path& installed) {
  std::error_code ec;
  fs::path real = fs::canonical(installed, ec);
  if (ec) return Status::Fail("the installed application folder is missing: " + installed.string());
  const fs::path marker = new_app / kInstallMarker;
  fs::remove(marker, ec);  // a package never decides which folder is replaceable
  // The canonical path is written, which is exactly what CheckInstalledFolder compares against
  // after the swap.
  std::ofstream out(marker, std::ios::trunc);
  out << real.string() << "\n";
  out.close();
  if (!out) return Status::Fail("cannot write the install marker in " + new_app.string());
  return Ok();
}

}  // namespace tessiv::host
