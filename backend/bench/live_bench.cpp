// The realtime protocol under load, each figure printed next to a floor measured in
// the same run on the same machine, as a ratio:
//   fan-out        commit to last of 1,000 deliveries vs a plain socket broadcast
//   durable creates 50 concurrent writers through the full protocol vs one durable
//                  SQLite insert per fsync
//   hot document   200 clients incrementing one field in transactions vs 1 client
//   point reads    a document read vs a request the server refuses unread
//   idle           server memory per idle subscribed connection vs a bare TCP one
// Usage: live_bench [--quick] [idle|fan-out|reads|creates|hot ...] (default: all)
// GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "live/live_server.h"
#include "net/http_server.h"
#include "net/ws_test_client.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = boost::json;
using tessiv::net::WsTestClient;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes v by value, so sorting leaves the caller's samples as they were. Returns the sample at the
// rounded rank p×(n−1): with 200 samples and p = 0.99, 0.99×199 + 0.5 = 197.51 gives index 197,
// the third-highest. The min keeps p = 1 in range, and an empty vector gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Accepts every token and uses it verbatim as the uid, so a client becomes whatever name it sends;
// Verify never fails.
class NameVerifier final : public tessiv::live::TokenVerifier {
 public:
  tessiv::store::Status Verify(std::string_view token, tessiv::live::AuthContext* out) override {
    out->uid = std::string(token);
    return tessiv::store::Status::Ok();
  }
};

// A full server (SQLite store, live layer, WebSocket transport) in this process.
struct Server {
  // Removes the directory first, so each benchmark starts on an empty store. A failure to open the
  // store or to listen aborts the run. Plain HTTP requests get 404; only the live WebSocket route
  // serves anything.
  explicit Server(const std::string& dir, int threads = 2) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (!tessiv::store::OpenSqliteStore({dir + "/store.db", 4, 0}, &store).ok()) std::abort();
    live = std::make_unique<tessiv::live::LiveServer>(*store, policy, verifier);
    tessiv::net::ServerOptions options;
    options.threads = threads;
    http = std::make_unique<tessiv::net::HttpServer>(options, [](const tessiv::net::HttpRequest&) {
      return tessiv::net::HttpResponse{404, {}, ""};
    });
    http->AddWebSocketRoute(tessiv::live::kLivePath, live->Acceptor());
    std::string error;
    if (!http->Listen(&error)) std::abort();
    http->Start();
  }
  // Tears down in the reverse of construction: the transport, then the live layer, then the store
  // the live layer was built on.
  ~Server() {
    http.reset();
    live.reset();
    store.reset();
  }
  uint16_t port() const { return http->Port(); }

  // Declared before live, so these are built before the LiveServer that takes them by reference
  // and destroyed after it.
  tessiv::live::AllowAllPolicy policy;
  NameVerifier verifier;
  std::unique_ptr<tessiv::store::Store> store;
  std::unique_ptr<tessiv::live::LiveServer> live;
  std::unique_ptr<tessiv::net::HttpServer> http;
};

// Sends one request and waits for the reply with its id, skipping pushes.
json::object Call(WsTestClient& c, int64_t id, json::object body) {
  // The id is written into the body, replacing any id already there. Frames with no id or another
  // id, such as pushes, are dropped. Ten seconds without any frame yields a local error object
  // with code "timeout", so callers test for "result" instead of catching.
  body["id"] = id;
  c.SendText(json::serialize(body));
  for (;;) {
    auto text = c.Receive(10000);
    if (!text) return {{"error", {{"code", "timeout"}}}};
    auto v = json::parse(*text).as_object();
    if (v.contains("id") && v.at("id") == id) return v;
  }
}

void Report(const char* name, const char* figure, double value, const char* unit,
            const char* floor_name, double floor, const char* target) {
  // The ratio is value over floor, or 0 when the floor is not positive, which avoids dividing by
  // zero.
  std::printf("%-16s %-28s %10.1f %-6s | floor (%s) %10.1f %-6s | ratio %6.2f | target %s\n", name,
              figure, value, unit, floor_name, floor, unit, floor > 0 ? value / floor : 0.0,
              target);
  std::fflush(stdout);
}

// Binds port zero so the kernel picks the port, returned through `port`. The large backlog lets
// the thousands of connects in FanOut and Idle queue while the other side is still accepting.
int Listener(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::listen(fd, 4096);
  *port = ntohs(addr.sin_port);
  return fd;
}

int ConnectTcp(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Waits until every fd in `fds` became readable once; returns when the last did.
Clock::time_point WaitAll(int epfd, std::size_t count, const std::function<void(int)>& drain) {
  // Each event counts once, so drain must consume the whole message: these are level-triggered
  // registrations, and an fd with data left would be reported again and counted twice. The time is
  // taken after each batch, so the last batch's time is returned. Five seconds without an event
  // ends the wait early.
  std::size_t seen = 0;
  Clock::time_point last{};
  epoll_event events[256];
  while (seen < count) {
    const int n = ::epoll_wait(epfd, events, 256, 5000);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      drain(events[i].data.fd);
      ++seen;
    }
    last = Clock::now();
  }
  return last;
}

// Every connection listens to the one document "bench/hot", so each round's single commit is
// delivered to all of them. The figure is the time from handing the commit to the store to the
// arrival of the last delivery.
void FanOut(const std::string& dir, int connections, int rounds) {
  Server server(dir);
  std::vector<std::unique_ptr<WsTestClient>> clients;
  const int epfd = ::epoll_create1(0);
  for (int i = 0; i < connections; ++i) {
    auto c = std::make_unique<WsTestClient>();
    if (!c->Connect(server.port())) std::abort();
    Call(*c, 1, {{"op", "listen"}, {"target", {{"doc", "bench/hot"}}}});
    // Consuming the initial snapshot here means each round waits only for the deliveries of its
    // own commit.
    c->Receive(10000);  // First snapshot.
    epoll_event ev{EPOLLIN, {.fd = c->fd()}};
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, c->fd(), &ev);
    clients.push_back(std::move(c));
  }
  std::unordered_map<int, WsTestClient*> by_fd;
  for (auto& c : clients) by_fd[c->fd()] = c.get();
  std::vector<double> live_us;
  std::size_t frame_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    tessiv::store::WriteBatch batch;
    tessiv::store::ResourcePath p;
    (void)tessiv::store::ResourcePath::Parse("bench/hot", &p);
    batch.writes.push_back(
        tessiv::store::Write::Set(p, {{"round", r}, {"text", "Bonjour à tous"}}));
    const auto t0 = Clock::now();
    // The empty callback means the commit's acknowledgement plays no part: timing ends on the
    // deliveries alone.
    server.store->CommitAsync(std::move(batch),
                              [](tessiv::store::Status, tessiv::store::CommitResult) {});
    const auto last = WaitAll(epfd, clients.size(), [&](int fd) {
      auto text = by_fd[fd]->Receive(5000);
      // The size of the delivered frame becomes the message size of the floor, so both sides send
      // the same bytes to each connection.
      if (text) frame_bytes = text->size();
    });
    live_us.push_back(Micros(last - t0));
  }
  ::close(epfd);
  // The WebSocket clients are closed before the floor is measured, so their connections do not
  // weigh on it.
  clients.clear();

  // Floor: the same bytes written to as many plain sockets by one thread.
  uint16_t port;
  const int listener = Listener(&port);
  std::vector<int> client_fds, server_fds;
  const int ep = ::epoll_create1(0);
  for (int i = 0; i < connections; ++i) {
    client_fds.push_back(ConnectTcp(port));
    server_fds.push_back(::accept(listener, nullptr, nullptr));
    epoll_event ev{EPOLLIN, {.fd = client_fds.back()}};
    ::epoll_ctl(ep, EPOLL_CTL_ADD, client_fds.back(), &ev);
  }
  const std::string bytes(frame_bytes, 'x');
  std::vector<double> floor_us;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    // One thread writes to every accepted socket while this thread reads, as the live server
    // pushes while clients receive.
    std::thread sender([&] {
      for (int fd : server_fds) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    });
    const auto last = WaitAll(ep, client_fds.size(), [&](int fd) {
      std::string buf(bytes.size(), '\0');
      (void)::recv(fd, buf.data(), buf.size(), MSG_WAITALL);
    });
    sender.join();
    floor_us.push_back(Micros(last - t0));
  }
  for (int fd : client_fds) ::close(fd);
  for (int fd : server_fds) ::close(fd);
  ::close(listener);
  ::close(ep);
  Report("fan-out", ("p99 commit→last of " + std::to_string(connections)).c_str(),
         Percentile(live_us, 0.99), "us", "socket broadcast p99", Percentile(floor_us, 0.99),
         "ratio <= 2");
}

// WAL with synchronous=FULL makes each autocommitted INSERT its own durable transaction, so the
// rate is rows per second at one sync per row.
double SqliteFsyncFloor(const std::string& dir, double seconds) {
  sqlite3* db;
  sqlite3_open((dir + "/floor.db").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(k TEXT PRIMARY "
               "KEY, v BLOB)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
  int n = 0;
  const auto t0 = Clock::now();
  while (Micros(Clock::now() - t0) < seconds * 1e6) {
    const std::string k = std::to_string(n++);
    // SQLITE_TRANSIENT makes SQLite copy the key, since k is destroyed each iteration; the
    // constant blob can be bound as static.
    sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, "0123456789abcdef0123456789abcdef", 32, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  const double rate = n / (Micros(Clock::now() - t0) / 1e6);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rate;
}

// A closed loop: each writer has exactly one commit in flight and sends its next only when the
// reply with the expected id arrives. Each create goes to its own path, so no two collide.
void DurableCreates(const std::string& dir, int writers, double seconds) {
  Server server(dir);
  // One event loop drives every writer, as a load generator would: the figure then
  // measures the server, not 50 client threads competing with it for two cores.
  struct Writer {
    WsTestClient client;
    int index = 0;
    int64_t next = 1;
    Clock::time_point sent;
  };
  std::vector<std::unique_ptr<Writer>> all_writers;
  const int epfd = ::epoll_create1(0);
  std::unordered_map<int, Writer*> by_fd;
  for (int w = 0; w < writers; ++w) {
    auto writer = std::make_unique<Writer>();
    writer->index = w;
    if (!writer->client.Connect(server.port())) std::abort();
    epoll_event ev{EPOLLIN, {.fd = writer->client.fd()}};
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, writer->client.fd(), &ev);
    by_fd[writer->client.fd()] = writer.get();
    all_writers.push_back(std::move(writer));
  }
  auto send_create = [](Writer& writer) {
    const int w = writer.index;
    const int64_t i = writer.next;
    // Writer 3's seventh create goes to orgs/o1/checkins/w3_7; the request id is the same sequence
    // number, which is how its reply is recognised.
    const std::string path = "orgs/o1/checkins/w" + std::to_string(w) + "_" + std::to_string(i);
    json::array writes{{{"kind", "create"},
                        {"path", path},
                        {"fields",
                         {{"userId", "u" + std::to_string(w)},
                          {"score", 4},
                          {"createdAt", {{"$serverTimestamp", true}}}}}}};
    writer.sent = Clock::now();
    writer.client.SendText(
        json::serialize(json::object{{"op", "commit"}, {"id", i}, {"writes", std::move(writes)}}));
  };
  std::vector<double> all;
  int64_t failures = 0;
  const auto t0 = Clock::now();
  const auto until =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Every writer starts with one commit; outstanding counts writers whose loop is still running.
  for (auto& writer : all_writers) send_create(*writer);
  int outstanding = writers;
  epoll_event events[64];
  while (outstanding > 0) {
    const int n = ::epoll_wait(epfd, events, 64, 10000);
    if (n <= 0) std::abort();
    // One timestamp serves the whole batch, so later events in it are not charged for the Receive
    // calls made before them.
    const auto now = Clock::now();
    for (int e = 0; e < n; ++e) {
      Writer& writer = *by_fd.at(events[e].data.fd);
      const auto text = writer.client.Receive(10000);
      if (!text) std::abort();
      const auto reply = json::parse(*text).as_object();
      if (reply.at("id") != writer.next) continue;  // Not the reply it waits for.
      all.push_back(Micros(now - writer.sent));
      if (reply.contains("error")) ++failures;
      ++writer.next;
      // After the deadline, a writer stops once its pending reply arrives; elapsed is taken after
      // that tail, and every reply, failed or not, counts towards the rate.
      if (now < until) {
        send_create(writer);
      } else {
        --outstanding;
      }
    }
  }
  ::close(epfd);
  const double elapsed = Micros(Clock::now() - t0) / 1e6;
  const double rate = all.size() / elapsed;
  // The floor runs after the server's run, in the same directory and on the same disk.
  const double floor = SqliteFsyncFloor(dir, 1.0);
  Report("durable creates", (std::to_string(writers) + " writers, creates/s").c_str(), rate, "/s",
         "1 insert per fsync", floor, ">= 10000/s");
  std::printf("%-16s p50 %.2f ms, p99 %.2f ms (target p99 <= 10 ms), failures %lld\n", "",
              Percentile(all, 0.5) / 1000, Percentile(all, 0.99) / 1000,
              static_cast<long long>(failures));
}

// Transactions incrementing one field: read, then commit with the version read.
double HotDocument(const std::string& dir, int clients, double seconds, bool print) {
  // Optimistic concurrency: each client reads n and its version in a transaction, then commits n+1
  // only if the version is unchanged. Any reply without "result" counts as aborted. If every
  // acknowledged commit applied exactly once, the final n equals the number acknowledged, which
  // the printout checks.
  Server server(dir);
  {
    WsTestClient c;
    c.Connect(server.port());
    // Seeds n = 0, so the final value counts the applied increments.
    Call(c, 1,
         {{"op", "commit"},
          {"writes", {{{"kind", "set"}, {"path", "c/hot"}, {"fields", {{"n", 0}}}}}}});
  }
  std::atomic<bool> stop{false};
  std::atomic<int64_t> acked{0}, aborted{0};
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      WsTestClient c;
      if (!c.Connect(server.port())) std::abort();
      int64_t id = 0;
      while (!stop) {
        auto got = Call(c, ++id, {{"op", "get"}, {"path", "c/hot"}, {"transaction", true}});
        const auto& doc = got.at("result").at("doc");
        const int64_t n = doc.at("fields").at("n").as_int64();
        const int64_t version = doc.at("version").as_int64();
        json::array writes{{{"kind", "set"},
                            {"path", "c/hot"},
                            {"fields", {{"n", n + 1}}},
                            {"precondition", {{"version", version}}}}};
        auto r =
            Call(c, ++id, {{"op", "commit"}, {"writes", std::move(writes)}, {"transaction", true}});
        if (r.contains("result")) {
          ++acked;
        } else {
          ++aborted;
        }
      }
    });
  }
  // stop is checked only at the top of each loop, so threads finish their current read and commit
  // before joining; elapsed includes that tail.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const double elapsed = Micros(Clock::now() - t0) / 1e6;
  std::optional<tessiv::store::Document> doc;
  tessiv::store::ResourcePath p;
  (void)tessiv::store::ResourcePath::Parse("c/hot", &p);
  (void)server.store->Get(p, &doc);
  const int64_t final_n = doc->fields.at("n").as_int();
  if (print) {
    std::printf("%-16s %d clients: %lld acknowledged, %lld aborted; final value %lld (%s)\n", "",
                clients, static_cast<long long>(acked.load()),
                static_cast<long long>(aborted.load()), static_cast<long long>(final_n),
                final_n == acked ? "equals acknowledged" : "MISMATCH");
  }
  // Commits per second, counting acknowledged commits only.
  return acked / elapsed;
}

// Alternates a get and a noop on one connection, so both figures see the same connection and load.
// Ids start at 2, after the seeding commit.
void PointReads(const std::string& dir, int count) {
  Server server(dir);
  WsTestClient c;
  c.Connect(server.port());
  Call(c, 1,
       {{"op", "commit"},
        {"writes",
         {{{"kind", "set"},
           {"path", "orgs/o1/users/u1"},
           {"fields", {{"name", "Zoé"}, {"role", "manager"}, {"vodeRevus", 120}}}}}}});
  std::vector<double> reads, floor;
  int64_t id = 1;
  for (int i = 0; i < count; ++i) {
    auto s = Clock::now();
    Call(c, ++id, {{"op", "get"}, {"path", "orgs/o1/users/u1"}});
    reads.push_back(Micros(Clock::now() - s));
    s = Clock::now();
    Call(c, ++id, {{"op", "noop"}});
    floor.push_back(Micros(Clock::now() - s));
  }
  Report("point reads", "p99 get over WebSocket", Percentile(reads, 0.99), "us",
         "refused request p99", Percentile(floor, 0.99), "p99 <= 1000 us");
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stol skips the spaces after "VmRSS:" and stops at " kB", giving the value in kB; a missing
    // line gives 0.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Client connections live in a child process, so only the server's memory is counted.
void Idle(const std::string& dir, int connections) {
  // Two phases over pipes: for each, the parent writes a port, the child opens the connections and
  // writes one byte, then holds them until it reads a byte back. Phase 0 opens bare TCP
  // connections, phase 1 subscribed WebSockets.
  int to_child[2], to_parent[2];
  if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    for (int phase = 0; phase < 2; ++phase) {
      uint16_t port;
      // If the parent closes its end, the read fails and the child exits.
      if (::read(to_child[0], &port, sizeof port) != sizeof port) ::_exit(1);
      std::vector<std::unique_ptr<WsTestClient>> clients;
      std::vector<int> raw;
      for (int i = 0; i < connections; ++i) {
        if (phase == 0) {
          raw.push_back(ConnectTcp(port));
          continue;
        }
        auto c = std::make_unique<WsTestClient>();
        int status = 0;
        if (!c->Connect(port, tessiv::live::kLivePath,
                        &status)) {  // Measured with those that exist.
          std::fprintf(stderr, "idle: connection %d failed (HTTP %d, %s)\n", i, status,
                       std::strerror(errno));
          break;
        }
        // Subscriptions are spread over 100 documents: connection 257 listens to idle/d57.
        Call(*c, 1, {{"op", "listen"}, {"target", {{"doc", "idle/d" + std::to_string(i % 100)}}}});
        c->Receive(10000);
        clients.push_back(std::move(c));
      }
      char ok = 1;
      (void)::write(to_parent[1], &ok, 1);
      (void)::read(to_child[0], &ok, 1);  // Hold them until measured.
      for (int fd : raw) ::close(fd);
    }
    ::_exit(0);
  }
  // Floor: bare accepted TCP connections.
  uint16_t port;
  const int listener = Listener(&port);
  std::vector<int> accepted;
  // Sampled before the port is sent, so the growth counts the accepted connections only.
  const long before_tcp = RssKb();
  (void)::write(to_child[1], &port, sizeof port);
  for (int i = 0; i < connections; ++i) accepted.push_back(::accept(listener, nullptr, nullptr));
  char ok;
  (void)::read(to_parent[0], &ok, 1);
  const double tcp_kb = static_cast<double>(RssKb() - before_tcp) / connections;
  (void)::write(to_child[1], &ok, 1);
  for (int fd : accepted) ::close(fd);
  ::close(listener);

  Server server(dir, 1);
  const long before = RssKb();
  const uint16_t live_port = server.port();
  (void)::write(to_child[1], &live_port, sizeof live_port);
  (void)::read(to_parent[0], &ok, 1);
  const auto stats = server.live->Stats();
  // Divides by the connections the live layer reports, not the number asked for, since the child
  // may stop early; the max with 1 keeps a zero count from dividing by zero.
  const double per_conn_kb =
      static_cast<double>(RssKb() - before) / std::max<std::size_t>(1, stats.connections);
  (void)::write(to_child[1], &ok, 1);
  ::waitpid(child, nullptr, 0);
  Report("idle",
         (std::to_string(stats.connections) + " conns, " + std::to_string(stats.subscriptions) +
          " subs, KB each")
             .c_str(),
         per_conn_kb, "KB", "bare TCP", std::max(tcp_kb, 0.01), "<= 10 KB each");
}

}  // namespace

// Arguments may come in any order; names that match no benchmark select nothing.
int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else {
      only.push_back(arg);
    }
  }
  auto wanted = [&only](const char* name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  // The soft limit on open files is raised to the hard limit, since Idle accepts up to 10,000
  // connections and FanOut holds 1,000 pairs of sockets.
  rlimit lim;
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("tessiv-live-bench-" + std::to_string(::getpid())))
          .string();
  std::printf("live_bench: the realtime protocol on loopback (%u cores)\n",
              std::thread::hardware_concurrency());
  if (wanted("idle")) Idle(dir + "/idle", quick ? 1000 : 10000);
  // Enough rounds that the p99 is not simply the slowest round.
  if (wanted("fan-out")) FanOut(dir + "/fanout", 1000, quick ? 10 : 200);
  if (wanted("reads")) PointReads(dir + "/reads", quick ? 500 : 5000);
  // Long enough that the database's catching up behind the log is part of the figure.
  if (wanted("creates")) DurableCreates(dir + "/creates", 50, quick ? 1.0 : 10.0);
  if (wanted("hot")) {
    // The single-client run is the floor; its line is not printed.
    const double one = HotDocument(dir + "/hot1", 1, quick ? 0.5 : 2.0, false);
    const double many = HotDocument(dir + "/hot", 200, quick ? 1.0 : 3.0, true);
    Report("hot document", "200 clients, commits/s", many, "/s", "1 client", one, ">= 2000/s");
  }
  // Removes the per-process directory, with the stores of every benchmark that ran.
  std::filesystem::remove_all(dir);
  return 0;
}
