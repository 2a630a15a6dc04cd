// Serves the client's static export with the same path rule as the desktop
// host, so a route such as /manager/live finds manager/live.html.
#ifndef TESSIV_APP_STATIC_FILES_H_
#define TESSIV_APP_STATIC_FILES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"

namespace tessiv::app {

// Percent-decodes a URL path. Returns nothing for malformed escapes or an
// encoded NUL byte.
std::optional<std::string> PercentDecode(std::string_view path);

// The files to try, in order, for a request path (query already removed).
// Returns nothing when the path could escape the root ("..", backslashes, NUL).
std::optional<std::vector<std::string>> CandidateFiles(std::string_view url_path);

// Content type by file extension; "application/octet-stream" when unknown.
std::string ContentTypeFor(std::string_view file_name);

class StaticFiles {
 public:
  explicit StaticFiles(std::string root) : root_(std::move(root)) {}

  // Answers GET and HEAD for the path; a miss serves 404.html with status 404
  // when the export has one.
  net::HttpResponse Serve(std::string_view url_path) const;

 private:
  std::optional<std::string> ReadFile(const std::string& relative) const;
  std::string root_;
};

}  // namespace tessiv::app

#endif  // TESSIV_APP_STATIC_FILES_H_
