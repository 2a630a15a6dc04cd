// The update manifest served at the updater's endpoint, and the decisions
// taken from it: is the offered version newer, which package is ours.
#ifndef TESSIV_HOST_UPDATER_MANIFEST_H_
#define TESSIV_HOST_UPDATER_MANIFEST_H_

#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/semver.h"

namespace tessiv::host {

struct PlatformEntry {
  std::string url;
  std::string signature;  // Base64 of the whole minisign signature file
};

struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as written
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<PlatformEntry> any_platform;  // top-level url + signature
  boost::json::value raw;
};

// Fails on bad JSON, wrong field types, a version that is not semantic, a
// pub_date that is not RFC 3339, or neither platforms nor url + signature.
Result<Manifest> ParseManifest(std::string_view body);

bool IsRfc3339DateTime(std::string_view text);

enum class TargetPlatform { kMacOsX86_64, kLinuxX86_64 };

// Keys tried in order, first match wins. Linux mirrors the macOS form.
std::vector<std::string> PlatformKeys(TargetPlatform platform);
TargetPlatform ThisPlatform();

Result<PlatformEntry> SelectPlatform(const Manifest& manifest,
                                     const std::vector<std::string>& keys);

bool IsNewer(const SemVer& offered, const SemVer& running);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_MANIFEST_H_
