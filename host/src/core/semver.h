// Semantic versions as the updater compares them: major, minor, patch, then
// pre-release identifiers, then build metadata.
#ifndef TESSIV_HOST_CORE_SEMVER_H_
#define TESSIV_HOST_CORE_SEMVER_H_

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessiv::host {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // identifiers after "-"
  std::vector<std::string> build;  // identifiers after "+"

  std::string ToString() const;
};

// Strict parse of "1.2.3", "1.2.3-rc.1", "1.2.3+build.5": no leading zeros in
// numbers, no empty identifiers, nothing before or after.
Result<SemVer> ParseSemVer(std::string_view text);

// A version without pre-release ranks above the same version with one; build
// metadata breaks the remaining ties (none ranks below some).
std::strong_ordering Compare(const SemVer& a, const SemVer& b);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_CORE_SEMVER_H_
