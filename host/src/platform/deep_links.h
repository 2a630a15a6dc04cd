// tessiv:// links handed to the host by the system (a launch by a link, or a
// second launch while the host runs).
#ifndef TESSIV_HOST_PLATFORM_DEEP_LINKS_H_
#define TESSIV_HOST_PLATFORM_DEEP_LINKS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::host {

inline constexpr char kDeepLinkScheme[] = "tessiv";
inline constexpr char kDeepLinkEvent[] = "deep-link://new-url";

// The arguments that are links of the desktop scheme, in order. Other
// schemes ("tessiv-staging:", "https:") and plain words are not links.
std::vector<std::string> DeepLinksIn(const std::vector<std::string>& args);

class DeepLinkReceiver {
 public:
  using Notify = std::function<void(const std::vector<std::string>& links)>;

  // Notifies the page first, then keeps the list as the current links,
  // replacing the previous list. An empty list changes nothing.
  void Receive(const std::vector<std::string>& links, const Notify& notify);

  // Nothing until the first link arrives.
  const std::optional<std::vector<std::string>>& current() const { return current_; }

 private:
  std::optional<std::vector<std::string>> current_;
};

}  // namespace tessiv::host

#endif  // TESSIV_HOST_PLATFORM_DEEP_LINKS_H_
