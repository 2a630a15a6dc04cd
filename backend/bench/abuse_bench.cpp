// What one abusive client can cost the server: its peak memory under each abuse, next
// to its idle memory measured in the same run. The clients run in a child process, so
// only the server's memory is counted.
//   slow reader      600 requests for a 600 kB document, no reply read
//   JSON bodies      six 64 MiB bodies sent at once to a JSON route
//   uploads          six 50 MiB uploads at once, streamed to disk
//   oversized frames six 8 MiB WebSocket messages at once (the limit is 4 MiB)
// Usage: abuse_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "live/live_server.h"
#include "net/http_server.h"
#include "net/ws_test_client.h"
#include "store/store.h"

namespace {

using namespace std::chrono_literals;
constexpr int kClients = 6;

// Resident memory: the second field of statm, in pages.
long RssKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int ConnectTcp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a request with a body of `size` bytes, as far as the server takes it, and
// returns the status of the answer (0: none).
int SendBody(uint16_t port, const std::string& method, const std::string& target,
             std::size_t size) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return 0;
  const std::string head = method + " " + target +
                           " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) +
                           "\r\nConnection: close\r\n\r\n";
  bool sending = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
  const std::string chunk(256 * 1024, 'b');
  for (std::size_t sent = 0; sending && sent < size; sent += chunk.size()) {
    sending = ::send(fd, chunk.data(), std::min(chunk.size(), size - sent), MSG_NOSIGNAL) > 0;
  }
  char answer[64] = {};
  const ssize_t n = ::recv(fd, answer, sizeof answer - 1, 0);
  ::close(fd);
  return n > 12 ? std::atoi(answer + 9) : 0;
}

void InParallel(const std::function<void(int)>& job) {
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) threads.emplace_back(job, i);
  for (auto& t : threads) t.join();
}

// The child: runs each abuse in turn, telling the parent when one starts and ends.
void Abuse(uint16_t port, int start_fd, int done_fd) {
  auto step = [&](const char* name, const std::function<std::string()>& run) {
    char b = 1;
    (void)::write(start_fd, &b, 1);
    const std::string outcome = run();
    std::printf("  %-17s %s\n", name, outcome.c_str());
    std::fflush(stdout);
    (void)::write(done_fd, &b, 1);
  };
  step("slow reader", [&] {
    tessiv::net::WsTestClient c;
    if (!c.Connect(port)) return std::string("could not connect");
    int sent = 0;
    for (; sent < 600; ++sent) {
      if (!c.SendText(R"({"id":)" + std::to_string(sent + 1) +
                      R"(,"op":"get","path":"big/doc"})")) {
        break;
      }
    }
    std::this_thread::sleep_for(1s);  // Still not reading.
    int read = 0;
    while (c.Receive(2000)) ++read;
    return std::to_string(sent) + " requests sent; cut after " + std::to_string(read) +
           " replies read late";
  });
  step("JSON bodies", [&] {
    std::atomic<int> refused{0};
    InParallel([&](int) { refused += SendBody(port, "POST", "/healthz", 64u << 20) == 413; });
    return std::to_string(refused) + " of " + std::to_string(kClients) + " answered 413";
  });
  step("uploads", [&] {
    std::atomic<int> stored{0};
    InParallel([&](int i) {
      stored += SendBody(port, "PUT", "/upload/" + std::to_string(i), 50u << 20) == 200;
    });
    return std::to_string(stored) + " of " + std::to_string(kClients) + " stored";
  });
  step("oversized frames", [&] {
    std::atomic<int> closed{0};
    InParallel([&](int) {
      tessiv::net::WsTestClient c;
      if (!c.Connect(port)) return;
      const std::size_t size = 8u << 20;
      std::string head = "\x81\xff";
      for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>(size >> shift));
      head.append(4, '\0');
      c.SendRaw(head);
      const std::string chunk(64 * 1024, ' ');
      for (std::size_t sent = 0; sent < size && c.SendRaw(chunk); sent += chunk.size()) {
      }
      while (c.Receive(3000)) {
      }
      closed += c.close_code() == 1009;
    });
    return std::to_string(closed) + " of " + std::to_string(kClients) + " closed with 1009";
  });
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tessiv-abuse-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::unique_ptr<tessiv::store::Store> store;
  if (!tessiv::store::OpenSqliteStore({(dir / "store.db").string(), 2, 0}, &store).ok()) return 1;
  {
    tessiv::store::WriteBatch batch;
    tessiv::store::ResourcePath path;
    tessiv::store::ResourcePath::ParseDocument("big/doc", &path);
    batch.writes.push_back(
        tessiv::store::Write::Set(path, {{"text", std::string(600 * 1024, 'x')}}));
    if (!store->Commit(std::move(batch)).ok()) return 1;
  }
  tessiv::live::AllowAllPolicy policy;
  tessiv::live::NoAccountsVerifier verifier;
  tessiv::live::LiveServer live(*store, policy, verifier);
  tessiv::net::ServerOptions options;
  options.threads = 2;
  options.body_routes = {{"/upload/", 64u << 20, true}};
  options.spool_dir = (dir / "spool").string();
  tessiv::net::HttpServer server(options, [](const tessiv::net::HttpRequest& req) {
    std::error_code ignored;
    if (!req.body_file.empty()) fs::remove(req.body_file, ignored);
    return tessiv::net::HttpResponse{200, {}, std::to_string(req.body.size())};
  });
  server.AddWebSocketRoute(tessiv::live::kLivePath, live.Acceptor());
  std::string error;
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "abuse_bench: %s\n", error.c_str());
    return 1;
  }
  server.Start();

  std::printf("abuse_bench: server memory under one abusive client each (MB)\n");
  std::fflush(stdout);
  int start[2], done[2];
  if (::pipe(start) != 0 || ::pipe(done) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    Abuse(server.Port(), start[1], done[1]);
    ::_exit(0);
  }
  std::this_thread::sleep_for(300ms);
  const long idle = RssKb();
  std::printf("  %-17s %.1f MB\n", "idle", idle / 1024.0);
  for (const char* name : {"slow reader", "JSON bodies", "uploads", "oversized frames"}) {
    char b;
    if (::read(start[0], &b, 1) != 1) break;
    std::atomic<bool> running{true};
    std::atomic<long> peak{RssKb()};
    std::thread sampler([&] {
      while (running) {
        peak = std::max(peak.load(), RssKb());
        std::this_thread::sleep_for(2ms);
      }
    });
    (void)::read(done[0], &b, 1);
    running = false;
    sampler.join();
    std::printf("  %-17s peak %.1f MB, idle %.1f MB (+%.1f MB)\n", name, peak / 1024.0,
                idle / 1024.0, (peak - idle) / 1024.0);
    std::fflush(stdout);
  }
  ::waitpid(child, nullptr, 0);
  server.Stop();
  fs::remove_all(dir);
  return 0;
}
