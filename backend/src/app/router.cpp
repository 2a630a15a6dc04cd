/*
 * Dispatches HTTP requests. Dispatch answers CORS preflights and decides whether the request's
 * Origin is on the allowed list. Route then picks the health check, the longest mounted prefix
 * that matches, or the static files. Synchronous handlers are wrapped into asynchronous ones at
 * Mount, so every route answers through a Responder. For an allowed origin, that Responder is
 * wrapped to add CORS headers to whatever response comes back. Handle turns the callback into a
 * blocking call through a promise.
 */
#include "app/router.h"

#include <algorithm>
#include <future>
#include <memory>

namespace tessiv::app {

Router::Router(std::string web_root) {
  // With an empty root, static_files_ stays null and Route answers unmatched paths with a plain
  // 404.
  if (!web_root.empty()) static_files_ = std::make_unique<StaticFiles>(std::move(web_root));
}

void Router::Mount(std::string prefix, net::HttpHandler handler) {
  Mount(std::move(prefix), net::AnswerAtOnce(std::move(handler)));
}

void Router::Mount(std::string prefix, net::AsyncHttpHandler handler) {
  mounts_.emplace_back(std::move(prefix), std::move(handler));
  // The list is sorted again after every mount, by descending prefix length, so "/v1/functions/"
  // is tried before "/v1/". stable_sort keeps prefixes of equal length in the order they were
  // mounted.
  std::stable_sort(mounts_.begin(), mounts_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

bool Router::OriginAllowed(const std::string& origin) const {
  return std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) !=
         allowed_origins_.end();
}

net::HttpResponse Router::Handle(const net::HttpRequest& request) const {
  // The promise is shared so it outlives Handle's frame however late the responder runs. The
  // responder must be called exactly once: never leaves get() waiting, and twice makes set_value
  // throw.
  auto answer = std::make_shared<std::promise<net::HttpResponse>>();
  auto future = answer->get_future();
  Dispatch(request,
           [answer](net::HttpResponse response) { answer->set_value(std::move(response)); });
  return future.get();
}

void Router::Dispatch(const net::HttpRequest& request, net::Responder respond) const {
  const std::string origin = request.Header("origin");
  const bool cross_origin_allowed = !origin.empty() && OriginAllowed(origin);
  // Only an OPTIONS request with access-control-request-method counts as a preflight; a plain
  // OPTIONS goes on to Route.
  if (request.method == "OPTIONS" && !request.Header("access-control-request-method").empty()) {
    if (!cross_origin_allowed) {
      return respond(
          {403, {{"Content-Type", "text/plain; charset=utf-8"}}, "origin not allowed\n"});
    }
    return respond(
        {204,
         {{"Access-Control-Allow-Origin", origin},
          {"Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, DELETE, OPTIONS"},
          {"Access-Control-Allow-Headers",
           "Authorization, Content-Type, Range, X-Request-Id, X-Content-Type, Cache-Control"},
          {"Access-Control-Max-Age", "600"},
          {"Vary", "Origin"}},
         {}});
  }
  // Without an Origin header, or with one that is not listed, the request is still routed but the
  // response gets no CORS headers.
  if (!cross_origin_allowed) return Route(request, std::move(respond));
  // The origin is copied into the lambda because an asynchronous handler may answer after the
  // request is gone.
  Route(request, [origin, respond = std::move(respond)](net::HttpResponse response) {
    response.SetHeader("Access-Control-Allow-Origin", origin);
    response.SetHeader("Access-Control-Expose-Headers",
                       "Content-Length, Content-Range, Accept-Ranges, Content-Type");
    response.SetHeader("Vary", "Origin");
    respond(std::move(response));
  });
}

void Router::Route(const net::HttpRequest& request, net::Responder respond) const {
  const std::string path = request.target.substr(0, request.target.find('?'));
  const net::HttpResponse method_not_allowed{
      405,
      {{"Allow", "GET, HEAD"}, {"Content-Type", "text/plain; charset=utf-8"}},
      "method not allowed\n"};
  // The health check is tested before the mounts, so no prefix can shadow it.
  if (path == "/healthz") {
    if (request.method != "GET" && request.method != "HEAD") return respond(method_not_allowed);
    return respond({200,
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                    "{\"status\":\"ok\"}"});
  }
  for (const auto& [prefix, handler] : mounts_) {
    // The first match wins, and mounts_ is kept longest first, so this is the longest matching
    // prefix. Mounted handlers check their own methods.
    if (path.rfind(prefix, 0) == 0) return handler(request, std::move(respond));
  }
  if (!static_files_) {
    return respond({404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found\n"});
  }
  // Only static files are limited to GET and HEAD here.
  if (request.method != "GET" && request.method != "HEAD") return respond(method_not_allowed);
  respond(static_files_->Serve(path));
}

}  // namespace tessiv::app
