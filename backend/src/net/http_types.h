// Plain HTTP request and response types shared between the transport and the
// application, so that application code never includes Beast or Asio.
#ifndef TESSIV_NET_HTTP_TYPES_H_
#define TESSIV_NET_HTTP_TYPES_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::net {

struct HttpRequest {
  std::string method;  // Upper case, e.g. "GET".
  std::string target;  // Origin form as received: path plus optional query.
  // Header names are lower-cased by the transport.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remote_address;

  // Returns the first header with the given lower-case name, or an empty string.
  std::string Header(std::string_view lower_name) const {
    for (const auto& [name, value] : headers) {
      if (name == lower_name) return value;
    }
    return {};
  }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void SetHeader(std::string name, std::string value) {
    for (auto& [existing, v] : headers) {
      if (existing == name) {
        v = std::move(value);
        return;
      }
    }
    headers.emplace_back(std::move(name), std::move(value));
  }
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace tessiv::net

#endif  // TESSIV_NET_HTTP_TYPES_H_
