/*
 * Runs the three update steps. Check fetches the manifest from the https endpoint and returns an
 * offer only for a newer version that has an entry for this platform. Download fetches that
 * entry's package and returns its bytes only after the minisign check against the configured key
 * passes. Install checks the installed folder, unpacks the package into a temporary folder and
 * swaps it in. A TempDir guards each temporary folder so it is removed on every return path unless
 * Keep was called.
 */
#include "updater/updater.h"

#include <unistd.h>

#include <iostream>

#include "updater/install.h"
#include "updater/install_marker.h"
#include "updater/minisign.h"

namespace tessiv::host {

namespace fs = std::filesystem;

namespace {

// Removes a temporary folder when the install step ends, however it ends.
class TempDir {
 public:
  explicit TempDir(fs::path path) : path_(std::move(path)) {}
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; an empty path means Keep was
    // called.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // Keeps the folder on disk, for when it holds the only copy of something.
  void Keep() { path_.clear(); }

 private:
  fs::path path_;
};

}  // namespace

Status ValidateEndpoint(const std::string& endpoint) {
  if (endpoint.rfind("https://", 0) != 0) {
    return Status::Fail("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return Ok();
}

Result<std::optional<UpdateOffer>> Updater::Check() const {
  using R = Result<std::optional<UpdateOffer>>;
  if (auto valid = ValidateEndpoint(settings_.endpoint); !valid) return R::Fail(valid.error());
  DownloadOptions options = settings_.download;
  // Caps the manifest download at 4 MiB (4 << 20 bytes) even when the configured limit is larger;
  // a smaller configured limit still wins.
  options.max_bytes = std::min<std::size_t>(options.max_bytes, 4u << 20);  // a manifest is small
  auto response = HttpsGet(settings_.endpoint, options);
  if (!response) return R::Fail(response.error());
  // 204 is checked before the 2xx range test, so it means no update rather than an empty manifest
  // to parse.
  if (response->status == 204) return std::optional<UpdateOffer>();
  if (response->status < 200 || response->status >= 300) {
    std::cerr << "updater: update endpoint did not respond with a successful status code ("
              << response->status << ")\n";
    return R::Fail("Could not fetch a valid release JSON from the remote");
  }
  auto manifest = ParseManifest(response->body);
  if (!manifest) return R::Fail(manifest.error());
  // An equal or older version is not offered, and this happens before the platform lookup, so a
  // missing platform entry only fails when there is something newer.
  if (!IsNewer(manifest->version, settings_.current_version)) return std::optional<UpdateOffer>();
  auto entry = SelectPlatform(manifest.value(), settings_.platform_keys);
  if (!entry) return R::Fail(entry.error());
  UpdateOffer offer{settings_.current_version.ToString(),
                    manifest->version.ToString(),
                    manifest->pub_date,
                    manifest->notes,
                    manifest->raw,
                    entry.value()};
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::string> Updater::Download(const UpdateOffer& offer,
                                      const DownloadProgress* progress) const {
  using R = Result<std::string>;
  // The key is decoded before any download, so a bad key setting fails without network traffic.
  auto key = DecodePublicKeySetting(settings_.public_key);
  if (!key) return R::Fail(key.error());
  auto response = HttpsGet(offer.package.url, settings_.download, progress);
  if (!response) return R::Fail(response.error());
  if (response->status < 200 || response->status >= 300) {
    return R::Fail("the package download answered status " + std::to_string(response->status));
  }
  // The whole body is held in memory and verified before any byte is returned; on a mismatch the
  // caller gets only the SignatureError text.
  if (auto bad = VerifyMinisign(key.value(), offer.package.signature, response->body)) {
    return R::Fail(Describe(*bad));
  }
  return std::move(response->body);
}

Status Updater::CheckInstallable() const {
  const fs::path& installed = settings_.installed_app;
#ifdef __APPLE__
  // The bundle itself is the unit the system installs and moves.
  if (!fs::is_directory(installed)) {
    return Status::Fail("the installed application folder is missing: " + installed.string());
  }
  return Ok();
#else
  return CheckInstalledFolder(installed);
#endif
}

Status Updater::Install(std::string_view package) const {
  const fs::path& installed = settings_.installed_app;
  if (auto installable = CheckInstallable(); !installable) return installable;
#ifdef __APPLE__
  // Taken only when this process cannot write to the folder that holds the bundle.
  if (access(installed.parent_path().c_str(), W_OK) != 0) {
    // Unpack where we may write, then let the administrator prompt move it.
    char pattern[] = "/tmp/tessiv-update-XXXXXX";
    if (!mkdtemp(pattern)) return Status::Fail("cannot create a temporary folder");
    // Constructed right after mkdtemp, so the folder is removed even when unpacking fails.
    TempDir unpack(pattern);
    auto new_app = UnpackTarGz(package, unpack.path(), settings_.max_unpacked_bytes);
    if (!new_app) return Status::Fail(new_app.error());
    Status replaced = ReplaceWithAdministratorRights(new_app.value(), installed);
    std::error_code ec;
    // Sets the bundle's time to now after a successful replace; a failure to set it is ignored and
    // does not change the result.
    if (replaced) fs::last_write_time(installed, fs::file_time_type::clock::now(), ec);
    return replaced;
  }
#endif
  // Both temporary folders are made beside the installed folder rather than under /tmp.
  auto unpack_dir = MakeTempDirBeside(installed);
  if (!unpack_dir) return Status::Fail(unpack_dir.error());
  TempDir unpack(unpack_dir.value());
  auto new_app = UnpackTarGz(package, unpack.path(), settings_.max_unpacked_bytes);
  if (!new_app) return Status::Fail(new_app.error());
  // The marker is carried into the new folder before the swap, so a failure here leaves the
  // installed folder as it was.
  if (auto marked = CarryInstallMarker(new_app.value(), installed); !marked) return marked;
  auto aside_dir = MakeTempDirBeside(installed);
  if (!aside_dir) return Status::Fail(aside_dir.error());
  // Declared after `unpack`, so it is destroyed, and its folder removed, first.
  TempDir aside(aside_dir.value());
  Status swapped = SwapApplication(new_app.value(), installed, aside.path());
  // If the swap failed after the old folder was moved aside, `aside` holds the only copy, so it is
  // kept instead of deleted.
  if (!swapped && !fs::exists(installed)) aside.Keep();  // the old app is only there now
  return swapped;
}

}  // namespace tessiv::host
