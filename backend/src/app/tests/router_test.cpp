/*
 * Drives Router through Handle with hand-built requests to check that CORS headers and preflight
 * answers go only to listed origins. Request adds an origin header and, for a preflight, an
 * access-control-request-method header. HeaderOf returns a header's value, or an empty string when
 * the header is absent.
 */
#include "app/router.h"

#include <gtest/gtest.h>

namespace tessiv::app {
namespace {

net::HttpRequest Request(std::string method, std::string target, std::string origin,
                         bool preflight = false) {
  net::HttpRequest req;
  req.method = std::move(method);
  req.target = std::move(target);
  if (!origin.empty()) req.headers.emplace_back("origin", std::move(origin));
  if (preflight) req.headers.emplace_back("access-control-request-method", "POST");
  return req;
}

std::string HeaderOf(const net::HttpResponse& res, const std::string& name) {
  for (const auto& [n, v] : res.headers) {
    if (n == name) return v;
  }
  return {};
}

TEST(RouterTest, CrossOriginOnlyForListedOrigins) {
  // An empty web root, so no static files are served.
  Router router("");
  router.SetAllowedOrigins({"tessiv-app://localhost"});
  router.Mount("/v1/functions/", [](const net::HttpRequest&) {
    return net::HttpResponse{200, {}, "{}"};
  });

  auto preflight =
      router.Handle(Request("OPTIONS", "/v1/functions/x", "tessiv-app://localhost", true));
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(HeaderOf(preflight, "Access-Control-Allow-Origin"), "tessiv-app://localhost");
  EXPECT_NE(HeaderOf(preflight, "Access-Control-Allow-Headers").find("Authorization"),
            std::string::npos);

  auto call = router.Handle(Request("POST", "/v1/functions/x", "tessiv-app://localhost"));
  EXPECT_EQ(call.status, 200);
  EXPECT_EQ(HeaderOf(call, "Access-Control-Allow-Origin"), "tessiv-app://localhost");

  // A preflight from an unlisted origin is refused with 403.
  EXPECT_EQ(
      router.Handle(Request("OPTIONS", "/v1/functions/x", "https://evil.example", true)).status,
      403);
  // A plain call from an unlisted origin still reaches the handler but gets no
  // Access-Control-Allow-Origin header.
  auto foreign = router.Handle(Request("POST", "/v1/functions/x", "https://evil.example"));
  EXPECT_EQ(HeaderOf(foreign, "Access-Control-Allow-Origin"), "");
  // Without an Origin header the response carries no CORS headers.
  auto same_origin = router.Handle(Request("GET", "/healthz", ""));
  EXPECT_EQ(same_origin.status, 200);
  EXPECT_EQ(HeaderOf(same_origin, "Access-Control-Allow-Origin"), "");
}

}  // namespace
}  // namespace tessiv::app
