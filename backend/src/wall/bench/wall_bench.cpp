// The wall's live feed under the access rules: 200 members subscribed to the newest
// posts of a wall of 50,000 (some of them private), each new post's p99 from its
// commit to its delivery to all 200, next to the same fan-out of a collection the
// rules do not filter document by document, measured in the same run.
// Usage: wall_bench [--quick]
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "live/live_server.h"
#include "net/http_server.h"
#include "net/ws_test_client.h"
#include "rules/catalogue_rules.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace json = boost::json;
using tessiv::net::WsTestClient;
namespace store = tessiv::store;

constexpr const char* kOrg = "bench";

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Every token names a member of the bench organisation.
class MemberVerifier final : public tessiv::live::TokenVerifier {
 public:
  store::Status Verify(std::string_view token, tessiv::live::AuthContext* out) override {
    out->uid = std::string(token);
    out->claims = {{"orgId", kOrg}};
    return store::Status::Ok();
  }
};

store::ResourcePath Path(const std::string& text) {
  store::ResourcePath p;
  (void)store::ResourcePath::Parse(text, &p);
  return p;
}

store::Map PostFields(int i, bool is_private) {
  store::Map f = {{"type", "user_post"},
                  {"authorUid", "m" + std::to_string(i % 200)},
                  {"authorName", "Membre " + std::to_string(i % 200)},
                  {"content", "Bonjour à toute l'équipe, message " + std::to_string(i)},
                  {"reactions", store::Map{}},
                  {"reactionCounts", store::Map{}},
                  {"createdAt", store::Timestamp{1'700'000'000'000'000 + i * 1'000'000LL}}};
  if (is_private) f["visibleToUids"] = store::Array{"m1", "m2"};
  return f;
}

// p99 of commit → last delivery, for a new document of `collection` each round.
double FanOut(store::Store& db, uint16_t port, const std::string& collection, int members,
              int rounds, int first_index) {
  std::vector<std::unique_ptr<WsTestClient>> clients;
  const int epfd = ::epoll_create1(0);
  std::unordered_map<int, WsTestClient*> by_fd;
  for (int m = 0; m < members; ++m) {
    auto c = std::make_unique<WsTestClient>();
    if (!c->Connect(port)) std::abort();
    c->SendText(json::serialize(
        json::object{{"id", 1}, {"op", "auth"}, {"token", "m" + std::to_string(m)}}));
    c->Receive(10000);
    json::object listen = {{"id", 2},
                           {"op", "listen"},
                           {"target",
                            {{"query",
                              {{"collection", collection},
                               {"orderBy", {{"field", {"createdAt"}}, {"direction", "desc"}}},
                               {"limit", 50}}}}}};
    c->SendText(json::serialize(listen));
    c->Receive(30000);  // The reply,
    c->Receive(30000);  // and the first snapshot.
    epoll_event ev{EPOLLIN, {.fd = c->fd()}};
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, c->fd(), &ev);
    by_fd[c->fd()] = c.get();
    clients.push_back(std::move(c));
  }
  std::vector<double> us;
  for (int r = 0; r < rounds; ++r) {
    store::WriteBatch batch;
    const int i = first_index + r;
    batch.writes.push_back(
        store::Write::Set(Path(collection + "/new" + std::to_string(i)), PostFields(i, false)));
    const auto t0 = Clock::now();
    db.CommitAsync(std::move(batch), [](store::Status, store::CommitResult) {});
    std::size_t seen = 0;
    Clock::time_point last{};
    epoll_event events[256];
    while (seen < clients.size()) {
      const int n = ::epoll_wait(epfd, events, 256, 10000);
      if (n <= 0) break;
      for (int k = 0; k < n; ++k) {
        by_fd[events[k].data.fd]->Receive(5000);
        ++seen;
      }
      last = Clock::now();
    }
    us.push_back(Micros(last - t0));
  }
  ::close(epfd);
  return Percentile(us, 0.99);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int posts = quick ? 2'000 : 50'000;
  const int members = quick ? 20 : 200;
  const int rounds = quick ? 10 : 100;
  const std::string dir = std::filesystem::temp_directory_path() / "tessiv-wall-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  std::unique_ptr<store::Store> db;
  if (!store::OpenSqliteStore({dir + "/store.db", 4, 0}, &db).ok()) return 1;
  // The wall, one post in 20 private; and the same documents where the rules filter
  // nothing document by document (events are seen by every member).
  const std::string wall = std::string("orgs/") + kOrg + "/wallPosts";
  const std::string plain = std::string("orgs/") + kOrg + "/events";
  for (int start = 0; start < posts; start += 250) {
    store::WriteBatch batch;
    for (int i = start; i < std::min(posts, start + 250); ++i) {
      batch.writes.push_back(
          store::Write::Set(Path(wall + "/p" + std::to_string(i)), PostFields(i, i % 20 == 7)));
      batch.writes.push_back(
          store::Write::Set(Path(plain + "/p" + std::to_string(i)), PostFields(i, false)));
    }
    if (!db->Commit(std::move(batch)).ok()) return 1;
  }

  tessiv::rules::RulesPolicy policy(*db, tessiv::rules::CatalogueRules());
  MemberVerifier verifier;
  auto live = std::make_unique<tessiv::live::LiveServer>(*db, policy, verifier);
  tessiv::net::ServerOptions options;
  options.threads = 2;
  tessiv::net::HttpServer http(options, [](const tessiv::net::HttpRequest&) {
    return tessiv::net::HttpResponse{404, {}, ""};
  });
  http.AddWebSocketRoute(tessiv::live::kLivePath, live->Acceptor());
  std::string error;
  if (!http.Listen(&error)) return 1;
  http.Start();

  const double filtered = FanOut(*db, http.Port(), wall, members, rounds, posts);
  const double unfiltered = FanOut(*db, http.Port(), plain, members, rounds, posts);
  std::printf("%-16s %-28s %10.1f %-6s | floor (%s) %10.1f %-6s | ratio %6.2f | target %s\n",
              "wall fan-out", ("p99 commit→last of " + std::to_string(members)).c_str(), filtered,
              "us", "same, unfiltered p99", unfiltered, "us",
              unfiltered > 0 ? filtered / unfiltered : 0.0, "ratio <= 1.5");
  std::fflush(stdout);
  http.Stop();
  live.reset();
  db.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
