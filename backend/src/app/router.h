// Routes plain HTTP requests: health check, then the client's static files.
// Later modules (protocol, auth, functions, files) register their prefixes here.
#ifndef TESSIV_APP_ROUTER_H_
#define TESSIV_APP_ROUTER_H_

#include <memory>
#include <string>
#include <vector>

#include "app/static_files.h"
#include "net/http_types.h"

namespace tessiv::app {

class Router {
 public:
  // `web_root` may be empty: no static files are served then.
  explicit Router(std::string web_root);

  // Requests whose path starts with `prefix` go to `handler`, longest prefix first.
  void Mount(std::string prefix, net::HttpHandler handler);
  void Mount(std::string prefix, net::AsyncHttpHandler handler);

  // Origins other than the backend's own that may call it from a page (the desktop
  // host's scheme, configured web hosts). Exact matches only.
  void SetAllowedOrigins(std::vector<std::string> origins) {
    allowed_origins_ = std::move(origins);
  }

  // What the server calls: answers through `respond`, later for asynchronous mounts.
  void Dispatch(const net::HttpRequest& request, net::Responder respond) const;
  // Waits for the answer; for callers that have a thread to spare (tests, tools).
  net::HttpResponse Handle(const net::HttpRequest& request) const;

 private:
  void Route(const net::HttpRequest& request, net::Responder respond) const;
  bool OriginAllowed(const std::string& origin) const;

  std::unique_ptr<StaticFiles> static_files_;
  std::vector<std::string> allowed_origins_;
  std::vector<std::pair<std::string, net::AsyncHttpHandler>> mounts_;
};

}  // namespace tessiv::app

#endif  // TESSIV_APP_ROUTER_H_
