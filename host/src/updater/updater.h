// The update service: check the manifest, download and verify a package,
// install it over the running application's folder.
#ifndef TESSIV_HOST_UPDATER_UPDATER_H_
#define TESSIV_HOST_UPDATER_UPDATER_H_

#include <boost/json/value.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/semver.h"
#include "updater/download.h"
#include "updater/manifest.h"

namespace tessiv::host {

struct UpdaterSettings {
  std::string endpoint;    // HTTPS address of latest.json
  std::string public_key;  // Base64 of the minisign public-key file
  std::vector<std::string> platform_keys;
  SemVer current_version;
  std::filesystem::path installed_app;  // folder swapped on install
  DownloadOptions download;
  std::uint64_t max_unpacked_bytes = 2ull << 30;
};

struct UpdateOffer {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  boost::json::value raw_json;
  PlatformEntry package;
};

// The service's start-up check: "The configured updater endpoint must use a
// secure protocol like `https`." for anything but an https address.
Status ValidateEndpoint(const std::string& endpoint);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Nothing when the endpoint answers 204 or offers no newer version.
  Result<std::optional<UpdateOffer>> Check() const;

  // The package bytes, only once their signature checks out.
  Result<std::string> Download(const UpdateOffer& offer, const DownloadProgress* progress) const;

  // Ok when the installed folder is one that install-desktop created; any
  // other folder (a development build, ~/.local/bin) is never replaced.
  Status CheckInstallable() const;

  // Checks the folder, unpacks beside it and swaps it in; temporary folders
  // are removed whatever happens. The installed folder is untouched on error.
  Status Install(std::string_view package) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_UPDATER_H_
