// The wall's live feed under the access rules: 200 members subscribed to the newest
// posts of a wall of 50,000 (some of them private), each new post's time from its
// commit to its delivery to all 200, next to the same fan-out of a collection the rules
// do not filter document by document. Every member holds both subscriptions on one
// connection and the two kinds of post alternate, so that both see the same load.
// Usage: wall_bench [--quick]
// GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "live/access.h"
#include "loopback_server.h"
#include "net/ws_test_client.h"
#include "paired_rounds.h"
#include "rules/catalogue_rules.h"
#include "store/store.h"

namespace {

namespace json = boost::json;
using tessiv::bench::Clock;
using tessiv::bench::Micros;
using tessiv::net::WsTestClient;
namespace store = tessiv::store;

constexpr const char* kOrg = "bench";
// The subscription ids each member uses: the wall's feed and the unfiltered one.
constexpr int kWallSub = 2;
constexpr int kPlainSub = 3;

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

json::object Feed(const std::string& collection) {
  return {{"query",
           {{"collection", collection},
            {"orderBy", {{"field", {"createdAt"}}, {"direction", "desc"}}},
            {"limit", 50}}}};
}

// The members' connections, each subscribed to both feeds.
class Members {
 public:
  Members(uint16_t port, int count, const std::string& wall, const std::string& plain)
      : epfd_(::epoll_create1(0)) {
    // Every request goes out before any answer is read, so that the server reads the
    // first snapshots of all members in one go.
    for (int m = 0; m < count; ++m) {
      auto c = std::make_unique<WsTestClient>();
      if (!c->Connect(port)) Fail("connect");
      c->SendText(json::serialize(
          json::object{{"id", 1}, {"op", "auth"}, {"token", "m" + std::to_string(m)}}));
      c->SendText(json::serialize(
          json::object{{"id", kWallSub}, {"op", "listen"}, {"target", Feed(wall)}}));
      c->SendText(json::serialize(
          json::object{{"id", kPlainSub}, {"op", "listen"}, {"target", Feed(plain)}}));
      clients_.push_back(std::move(c));
    }
    for (auto& c : clients_) {
      // The auth reply, then each listen's reply and first snapshot.
      for (int k = 0; k < 5; ++k) {
        auto frame = c->Receive(120'000);
        if (!frame || frame->find("\"error\"") != std::string::npos) {
          Fail(frame.value_or("timeout"));
        }
      }
      epoll_event ev{EPOLLIN, {.fd = c->fd()}};
      ::epoll_ctl(epfd_, EPOLL_CTL_ADD, c->fd(), &ev);
      by_fd_[c->fd()] = c.get();
    }
  }
  ~Members() { ::close(epfd_); }

  // Waits for subscription `sub`'s snapshot on every connection; returns when the last
  // one arrived.
  Clock::time_point AwaitAll(int sub) {
    const std::string head = "{\"type\":\"snapshot\",\"sub\":" + std::to_string(sub) + ",";
    std::size_t seen = 0;
    Clock::time_point last{};
    epoll_event events[256];
    while (seen < clients_.size()) {
      const int n = ::epoll_wait(epfd_, events, 256, 10000);
      if (n <= 0) Fail("a delivery never came");
      for (int k = 0; k < n; ++k) {
        auto frame = by_fd_[events[k].data.fd]->Receive(5000);
        if (!frame || !frame->starts_with(head)) Fail(frame.value_or("timeout"));
        ++seen;
      }
      last = Clock::now();
    }
    return last;
  }

 private:
  [[noreturn]] static void Fail(const std::string& what) {
    std::fprintf(stderr, "wall_bench: %s\n", what.substr(0, 300).c_str());
    std::exit(1);
  }

  int epfd_;
  std::vector<std::unique_ptr<WsTestClient>> clients_;
  std::unordered_map<int, WsTestClient*> by_fd_;
};

// One new post in `collection`: microseconds from its commit to its last delivery.
double NewPost(store::Store& db, Members& members, const std::string& collection, int sub,
               int index) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(Path(collection + "/new" + std::to_string(index)),
                                           PostFields(index, false)));
  const auto t0 = Clock::now();
  db.CommitAsync(std::move(batch), [](store::Status, store::CommitResult) {});
  return Micros(members.AwaitAll(sub) - t0);
}

// What the minutes go to, on stderr.
const Clock::time_point kStarted = Clock::now();
void Progress(const std::string& what) {
  std::fprintf(stderr, "wall_bench: %6.1f s  %s\n", Micros(Clock::now() - kStarted) / 1e6,
               what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int posts = quick ? 2'000 : 50'000;
  const int members_count = quick ? 20 : 200;
  const int per_round = quick ? 10 : 80;
  const int warmup_rounds = 1;
  const int measured_rounds = quick ? 3 : 10;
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

  Progress("wall of " + std::to_string(posts) + " posts written");
  tessiv::rules::RulesPolicy policy(*db, tessiv::rules::CatalogueRules());
  MemberVerifier verifier;
  auto server = std::make_unique<tessiv::bench::LoopbackServer>(*db, policy, verifier);

  Members members(server->Port(), members_count, wall, plain);
  Progress(std::to_string(members_count) + " members subscribed");
  // Rounds of 80 posts of each kind: enough that a round's p99 is not just its slowest
  // post, few enough that a slow stretch of the machine spoils only a round or two.
  tessiv::bench::PairedRounds rounds;
  int index = posts;
  for (int round = -warmup_rounds; round < measured_rounds; ++round) {
    std::vector<double> filtered, unfiltered;
    for (int pair = 0; pair < per_round; ++pair) {
      for (const bool wall_post :
           {tessiv::bench::PathFirst(pair), !tessiv::bench::PathFirst(pair)}) {
        const double us = wall_post ? NewPost(*db, members, wall, kWallSub, index)
                                    : NewPost(*db, members, plain, kPlainSub, index);
        (wall_post ? filtered : unfiltered).push_back(us);
        ++index;
      }
    }
    Progress("round " + std::to_string(round + warmup_rounds + 1) + " of " +
             std::to_string(warmup_rounds + measured_rounds));
    if (round < 0) continue;  // Warming up: caches, allocator, connections.
    rounds.Add(true, filtered);
    rounds.Add(false, unfiltered);
  }
  tessiv::bench::PrintPaired("wall fan-out",
                             "commit→last of " + std::to_string(members_count) + " (rules)",
                             "same, unfiltered", rounds, 1.5, 0);
  std::fflush(stdout);
  server.reset();  // Before the store it serves.
  db.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
