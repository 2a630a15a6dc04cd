// Request throughput of the listener on loopback, next to a raw socket round trip
// on the same machine (the floor: no HTTP parsing, no routing).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "app/router.h"
#include "net/http_server.h"
#include "support/http_client.h"

namespace {

// Each timed iteration sends one GET /healthz through the same test client and waits for its
// status, so the figure is request round trips per second through parsing, routing and the
// router's handler.
void BM_HealthzRoundTrip(benchmark::State& state) {
  tessiv::app::Router router("");
  tessiv::net::HttpServer server(
      {}, [&](const tessiv::net::HttpRequest& r) { return router.Handle(r); });
  std::string error;
  if (!server.Listen(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  server.Start();
  tessiv::testing::HttpClient client(server.Port());
  for (auto _ : state) {
    auto res = client.Send("GET", "/healthz");
    benchmark::DoNotOptimize(res.status);
  }
  // Items equal iterations, so the items-per-second column reads as requests per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HealthzRoundTrip)->UseRealTime();

// Floor: a 64-byte echo over a loopback TCP socket pair.
void BM_RawLoopbackEchoFloor(benchmark::State& state) {
  // The address is left at port zero, so bind lets the kernel pick a free port, which getsockname
  // then writes back into addr for the client's connect.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ::listen(listener, 1);
  // MSG_WAITALL makes each recv wait for a full 64-byte block before echoing it; the loop ends
  // when the client closes and recv returns fewer bytes.
  std::thread echo([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    char buf[64];
    while (::recv(fd, buf, sizeof buf, MSG_WAITALL) == sizeof buf) ::send(fd, buf, sizeof buf, 0);
    ::close(fd);
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // TCP_NODELAY lets each 64-byte send leave at once, as a request would, instead of being held
  // back by Nagle's algorithm.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  char buf[64] = {};
  for (auto _ : state) {
    ::send(fd, buf, sizeof buf, 0);
    ::recv(fd, buf, sizeof buf, MSG_WAITALL);
  }
  ::close(fd);
  // Joining after the client socket is closed is what lets the echo thread's recv return and its
  // loop end.
  echo.join();
  ::close(listener);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawLoopbackEchoFloor)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
