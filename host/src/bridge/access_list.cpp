#include "bridge/access_list.h"

#include <algorithm>
#include <iterator>

namespace tessiv::host {
namespace {

// One row per area of the access list; the page may hide, close, move,
// resize or create no window, so only show/unminimize/focus appear here.
constexpr std::string_view kAllowedCommands[] = {
    "set_badge_count",
    "window.show",
    "window.unminimize",
    "window.set_focus",
    "app.version",
    "app.name",
    "app.identifier",
    "app.bundle_type",
    "app.shell_version",
    "event.listen",
    "event.unlisten",
    "event.emit",
    "updater.check",
    "updater.download",
    "updater.install",
    "updater.download_and_install",
    "process.exit",
    "process.relaunch",
    "deep_link.get_current",
    "opener.open_url",
    "opener.reveal_item_in_dir",
};

}  // namespace

bool IsOwnOrigin(std::string_view uri) {
  if (uri.substr(0, kAssetOrigin.size()) != kAssetOrigin) return false;
  std::string_view rest = uri.substr(kAssetOrigin.size());
  // "tessiv-app://localhost.evil/" or "...localhost:81" is another origin.
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool IsAllowed(std::string_view command, const CallOrigin& origin) {
  if (command.empty() || origin.window_label != kMainWindowLabel) return false;
  if (!IsOwnOrigin(origin.page_uri)) return false;
  return std::ranges::find(kAllowedCommands, command) != std::end(kAllowedCommands);
}

}  // namespace tessiv::host
