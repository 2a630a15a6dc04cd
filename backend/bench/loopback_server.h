// The realtime protocol served from the benchmark's own process: the live layer over a
// store, on a WebSocket transport on loopback with two I/O threads, as the server runs.
#ifndef TESSIV_BENCH_LOOPBACK_SERVER_H_
#define TESSIV_BENCH_LOOPBACK_SERVER_H_

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "live/live_server.h"
#include "net/http_server.h"
#include "store/store.h"

namespace tessiv::bench {

class LoopbackServer {
 public:
  // `store`, `policy` and `verifier` must outlive the server.
  LoopbackServer(store::Store& store, live::AccessPolicy& policy, live::TokenVerifier& verifier)
      : live_(std::make_unique<live::LiveServer>(store, policy, verifier)) {
    net::ServerOptions options;
    options.threads = 2;
    http_ = std::make_unique<net::HttpServer>(options, [](const net::HttpRequest&) {
      return net::HttpResponse{404, {}, ""};
    });
    // Benchmark clients read only when a delivery is due, so they would miss the pings
    // of a long setup.
    net::WebSocketOptions ws;
    ws.ping_interval_seconds = 3600;
    http_->AddWebSocketRoute(live::kLivePath, live_->Acceptor(), ws);
    std::string error;
    if (!http_->Listen(&error)) {
      std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
      std::exit(1);
    }
    http_->Start();
  }
  ~LoopbackServer() {
    http_->Stop();
    http_.reset();
    live_.reset();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t Port() const { return http_->Port(); }

 private:
  std::unique_ptr<live::LiveServer> live_;
  std::unique_ptr<net::HttpServer> http_;
};

}  // namespace tessiv::bench

#endif  // TESSIV_BENCH_LOOPBACK_SERVER_H_
