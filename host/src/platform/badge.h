// The unread count on the application's launcher icon (the Dock tile on
// macOS, the launcher entry on Linux desktops).
#ifndef TESSIV_HOST_PLATFORM_BADGE_H_
#define TESSIV_HOST_PLATFORM_BADGE_H_

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"

namespace tessiv::host {

class BadgeSink {
 public:
  virtual ~BadgeSink() = default;
  // Shows `count` in decimal digits; 0 removes the badge. Main thread only.
  virtual void Show(std::uint32_t count) = 0;
};

// Reads "count" as an unsigned 32-bit integer: -1, 4294967296, 2.5, a text,
// null or a missing member are refused with a message saying so.
Result<std::uint32_t> ParseBadgeCount(const boost::json::object& args);

// The text a badge shows for a count: "" for 0, else the plain decimal.
std::string BadgeLabel(std::uint32_t count);

// The launcher-entry badge of freedesktop launchers (D-Bus signal
// com.canonical.Unity.LauncherEntry.Update), or the Dock tile on Apple.
std::unique_ptr<BadgeSink> MakePlatformBadge(const std::string& desktop_file_id);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_PLATFORM_BADGE_H_
