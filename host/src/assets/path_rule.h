// How a request of the host's scheme finds a compiled-in file, and what
// content type it is served with. Pure functions over a lookup, so tests can
// use a small table instead of the real client export.
#ifndef TESSIV_HOST_ASSETS_PATH_RULE_H_
#define TESSIV_HOST_ASSETS_PATH_RULE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessiv::host {

// Percent-decodes as UTF-8. Malformed escapes stay as written; byte
// sequences that are not UTF-8 become U+FFFD.
std::string PercentDecodeUtf8(std::string_view path);

// Answers whether the table holds a file (key without leading "/").
using FileExists = std::function<bool(std::string_view key)>;

struct AssetChoice {
  std::string key;             // file to serve, e.g. "manager/live.html"
  std::string requested_path;  // decoded request path, used for the extension rule
};

// The path rule: drop one trailing "/", decode, "" is index.html, then try
// the name, name + ".html", name + "/index.html" and finally "index.html".
// Returns nothing only when even index.html is missing.
std::optional<AssetChoice> ResolveAsset(std::string_view url_path, const FileExists& exists);

// Content type from the bytes' signature (HTML, images, fonts, sound), else
// from the extension of the requested path. SVG always goes by extension.
std::string ContentTypeFor(std::string_view requested_path, std::string_view content);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_ASSETS_PATH_RULE_H_
