#include "platform/navigation_rule.h"

#include "bridge/access_list.h"
#include "platform/link_opener.h"

namespace tessiv::host {

bool IsAllowedFrameSource(std::string_view url, const std::vector<std::string>& frame_sources) {
  for (const auto& prefix : frame_sources) {
    if (!prefix.empty() && url.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

NavigationVerdict DecideNavigation(const NavigationRequest& request,
                                   const std::vector<std::string>& frame_sources) {
  // New windows carry no trustworthy modifiers; the page script has already
  // handed over every one it should (target _blank), so the rest stay shut.
  if (request.new_window) return NavigationVerdict::kRefuse;
  if (IsOwnOrigin(request.url)) return NavigationVerdict::kLoad;
  if (request.user_link && IsOpenableUrl(request.url)) return NavigationVerdict::kHandOff;
  // Meant for frames: the view refuses the response of any page load
  // outside the host's own origin.
  if (IsAllowedFrameSource(request.url, frame_sources)) return NavigationVerdict::kLoad;
  return NavigationVerdict::kRefuse;
}

std::vector<std::string> DefaultFrameSources(std::string_view backend_url) {
  std::vector<std::string> sources{"https://www.youtube.com/embed/",
                                   "https://www.youtube-nocookie.com/embed/"};
  std::string backend(backend_url);
  while (!backend.empty() && backend.back() == '/') backend.pop_back();
  if (!backend.empty()) sources.push_back(backend + "/maps/embed/");
  return sources;
}

}  // namespace tessiv::host
