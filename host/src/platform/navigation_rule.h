// What the web view does with each navigation: the host's own pages load in
// place, the embeds the client shows load as frames, a link the user
// activates in place towards an outside address goes to the system's
// handler, and everything else (new windows included) is refused.
#ifndef TESSIV_HOST_PLATFORM_NAVIGATION_RULE_H_
#define TESSIV_HOST_PLATFORM_NAVIGATION_RULE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tessiv::host {

struct NavigationRequest {
  std::string url;
  bool new_window = false;  // target _blank, window.open, a modified click
  // The user activated a link (primary button or keyboard, no Super, Meta
  // or Alt), as opposed to a script or a frame navigating on its own.
  bool user_link = false;
};

enum class NavigationVerdict { kLoad, kHandOff, kRefuse };

// Frame sources are address prefixes that end inside the path
// ("https://www.youtube.com/embed/"), so a look-alike host never matches.
bool IsAllowedFrameSource(std::string_view url, const std::vector<std::string>& frame_sources);

NavigationVerdict DecideNavigation(const NavigationRequest& request,
                                   const std::vector<std::string>& frame_sources);

// The embeds of the client: videos, and the backend's own map page.
std::vector<std::string> DefaultFrameSources(std::string_view backend_url);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_PLATFORM_NAVIGATION_RULE_H_
