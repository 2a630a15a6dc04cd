// Which host operations the page may call. Checked in the host on every
// bridge call, before any argument is read; the page's own script cannot
// widen it.
#ifndef TESSIV_HOST_BRIDGE_ACCESS_LIST_H_
#define TESSIV_HOST_BRIDGE_ACCESS_LIST_H_

#include <string_view>

namespace tessiv::host {

inline constexpr std::string_view kAssetScheme = "tessiv-app";
inline constexpr std::string_view kAssetOrigin = "tessiv-app://localhost";
inline constexpr std::string_view kMainWindowLabel = "main";

struct CallOrigin {
  std::string_view window_label;  // label of the window whose page called
  std::string_view page_uri;      // address of the calling page
};

// True when the page at `origin` may call `command`: the commands of the
// access list, for window "main", from the host's own origin only.
bool IsAllowed(std::string_view command, const CallOrigin& origin);

// True for an address of the host's own origin (scheme and host exactly).
bool IsOwnOrigin(std::string_view uri);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_BRIDGE_ACCESS_LIST_H_
