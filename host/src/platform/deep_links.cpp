/*
 * Picks the links of the desktop scheme out of launch arguments and keeps the latest non-empty
 * batch.
 */
#include "platform/deep_links.h"

#include <algorithm>
#include <cctype>

namespace tessiv::host {

std::vector<std::string> DeepLinksIn(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  const std::string prefix = std::string(kDeepLinkScheme) + ":";
  for (const auto& arg : args) {
    // An argument that is only the scheme and colon has nothing after it and is skipped.
    if (arg.size() <= prefix.size()) continue;
    std::string head = arg.substr(0, prefix.size());
    // Only the copied head is lowered, so "TESSIV:x" counts and is kept as written.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (head == prefix) links.push_back(arg);
  }
  return links;
}

void DeepLinkReceiver::Receive(const std::vector<std::string>& links, const Notify& notify) {
  if (links.empty()) return;
  // notify runs before current_ changes, so during the call current() still returns the previous
  // list.
  notify(links);
  current_ = links;
}

}  // namespace tessiv::host
