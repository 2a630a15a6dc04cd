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
  // On routes that stream their body to disk (ServerOptions::body_routes), the body is
  // in this file instead of `body`. The transport removes it once the request is
  // answered; a handler that keeps it renames it away first.
  std::string body_file;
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

// A path prefix whose requests may send more than the default body limit.
struct BodyRoute {
  std::string prefix;  // "/v1/files/"; the longest matching prefix wins.
  std::size_t limit = 0;
  bool to_file = false;  // Streamed to a file (HttpRequest::body_file), never held in memory.
};

// Answers at once, on the connection's I/O thread: keep it for quick work.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Delivers the answer to a request. Call it once, from any thread, now or later; later
// calls are ignored. If every copy is dropped unanswered, the request gets a 500.
using Responder = std::function<void(HttpResponse)>;

// May answer later, after work elsewhere (password hashing), so the I/O thread is free
// meanwhile. The connection reads its next request only once this one is answered, so
// answers keep their order.
using AsyncHttpHandler = std::function<void(const HttpRequest&, Responder)>;

inline AsyncHttpHandler AnswerAtOnce(HttpHandler handler) {
  return [handler = std::move(handler)](const HttpRequest& request, Responder respond) {
    respond(handler(request));
  };
}

}  // namespace tessiv::net

#endif  // TESSIV_NET_HTTP_TYPES_H_
