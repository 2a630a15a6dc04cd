/*
 * Filters addresses before they are opened and passes the accepted ones to a launcher; the system
 * launcher asks GIO to open the URI with its default handler.
 */
#include "platform/link_opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace tessiv::host {

bool IsOpenableUrl(std::string_view url) {
  // Any byte at or below space, or DEL, refuses the whole address.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
    return false;
  }
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (lower.substr(0, prefix.size()) == prefix && url.size() > prefix.size()) return true;
  }
  return false;
}

Status OpenUrl(const std::string& url, const UrlLauncher& launch) {
  if (!IsOpenableUrl(url)) return Status::Fail("url not allowed: " + url);
  return launch(url);
}

UrlLauncher SystemUrlLauncher() {
  return [](const std::string& url) -> Status {
    GError* error = nullptr;
    // GIO's message is used when it sets one, and the error is freed before returning.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string message =
          "cannot open " + url + ": " + (error ? error->message : "unknown error");
      g_clear_error(&error);
      return Status::Fail(message);
    }
    return Ok();
  };
}

}  // namespace tessiv::host
