// Hands outside addresses to the system's default handler. Only the schemes
// of the access list pass; the page can never launch anything else.
#ifndef TESSIV_HOST_PLATFORM_LINK_OPENER_H_
#define TESSIV_HOST_PLATFORM_LINK_OPENER_H_

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessiv::host {

// "mailto:*", "tel:*", "http://*", "https://*" (scheme in any case), with no
// control characters or spaces that a handler could read as extra arguments.
bool IsOpenableUrl(std::string_view url);

using UrlLauncher = std::function<Status(const std::string& url)>;

// Checks the filter, then launches. Fails with "url not allowed: <url>".
Status OpenUrl(const std::string& url, const UrlLauncher& launch);

// The system default handler (GIO on Linux).
UrlLauncher SystemUrlLauncher();

}  // namespace tessiv::host

#endif  // TESSIV_HOST_PLATFORM_LINK_OPENER_H_
