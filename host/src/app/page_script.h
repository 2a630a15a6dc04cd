// The script the host places at the start of every page of its own origin:
// the bridge's entry point, the outside-link hand-off and the frame sandbox.
#ifndef TESSIV_HOST_APP_PAGE_SCRIPT_H_
#define TESSIV_HOST_APP_PAGE_SCRIPT_H_

#include <string>

namespace tessiv::host {

inline constexpr char kEntryPoint[] = "__TESSIV_HOST__";
inline constexpr char kMessageHandler[] = "tessiv";

// `token` proves to the host that a message comes from this script.
std::string PageScript(const std::string& token);

// Script that delivers one event to the page's listeners.
std::string DispatchEventScript(const std::string& event_json, const std::string& payload_json);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_APP_PAGE_SCRIPT_H_
