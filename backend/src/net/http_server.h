// The listener: accepts loopback connections and hands each HTTP request to an
// application handler. Runs on its own threads; Stop() may be called from any thread.
#ifndef TESSIV_NET_HTTP_SERVER_H_
#define TESSIV_NET_HTTP_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http_types.h"
#include "net/websocket.h"

namespace tessiv::net {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0 picks a free port; Port() tells which.
  int threads = 1;
  // Every route that body_routes does not name: JSON and forms.
  std::size_t body_limit = 1024 * 1024;
  std::vector<BodyRoute> body_routes;
  // Where streamed bodies are written; empty: the system's temporary folder. Within the
  // data folder, a handler can rename a body into place instead of copying it.
  std::string spool_dir;
  int idle_timeout_seconds = 60;
};

// Called once per finished request with what the access log needs.
struct RequestRecord {
  std::string remote_address;
  std::string method;
  std::string target;
  int status = 0;
  std::size_t response_bytes = 0;
  double duration_ms = 0;
};
using RequestObserver = std::function<void(const RequestRecord&)>;

class HttpServer {
 public:
  HttpServer(ServerOptions options, HttpHandler handler, RequestObserver observer = {});
  HttpServer(ServerOptions options, AsyncHttpHandler handler, RequestObserver observer = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Upgrades requests for exactly `path` to WebSocket sessions run by handlers from
  // `acceptor`. Call before Start() or Run().
  void AddWebSocketRoute(std::string path, WebSocketAcceptor acceptor,
                         WebSocketOptions options = {});

  // Binds and listens. Returns false and fills *error with a sentence naming the
  // address and port when that fails (for example, the port is in use).
  bool Listen(std::string* error);

  // The bound port; valid after a successful Listen().
  uint16_t Port() const;

  // Serves on background threads until Stop().
  void Start();

  // Serves on the calling thread (plus options.threads - 1 others) until Stop()
  // or until SIGINT or SIGTERM arrives, when handle_signals is true.
  void Run(bool handle_signals);

  // Stops accepting, closes connections and lets Run() return. Idempotent.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessiv::net

#endif  // TESSIV_NET_HTTP_SERVER_H_
