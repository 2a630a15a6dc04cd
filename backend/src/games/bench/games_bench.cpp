// Live games under load: 10 quizzes of 200 players each running at once, on one server
// (SQLite store, realtime protocol on loopback, the real access rules, the game engine on
// a clock the benchmark moves). For each question:
//   answers      the 2,000 players answer within the same second, each answer the write
//                a client makes (the rules and the referee check it): from sending it to
//                its acknowledgement; next to as many writes of the same size that no
//                rule checks, sent the same way on the same connections.
//   leaderboard  the engine reveals the answer in every game: from the reveal step to
//                the new top 10 reaching the last of each game's 200 players; next to one
//                plain document of the same size per game reaching the same players.
// Each figure and its floor are taken in alternation, the order flipped every question.
// Usage: games_bench [--quick]
// GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/fields.h"
#include "common/records.h"
#include "games/engine.h"
#include "games/game_functions.h"
#include "games/games.h"
#include "games/live_game.h"
#include "live/access.h"
#include "loopback_server.h"
#include "net/ws_test_client.h"
#include "paired_rounds.h"
#include "rules/catalogue_rules.h"
#include "store/store.h"
#include "zidaz/zidaz.h"

namespace {

namespace json = boost::json;
namespace store = tessiv::store;
namespace games = tessiv::games;
namespace live = tessiv::live;
using tessiv::bench::Clock;
using tessiv::bench::Micros;
using tessiv::common::IntField;
using tessiv::common::MustPath;
using tessiv::common::StringField;
using tessiv::common::TimeField;
using tessiv::net::WsTestClient;

// Each player's two subscriptions: the top 10 of their game, and the floor's document.
constexpr int kBoardSub = 2;
constexpr int kFloorSub = 3;
// Where the floors write: collections no rule covers, opened by BenchPolicy.
constexpr const char* kPlainWrites = "benchWrites";
constexpr const char* kPlainBoards = "benchBoards";

const Clock::time_point kStarted = Clock::now();

// What the minutes go to, on stderr.
void Progress(const std::string& what) {
  std::fprintf(stderr, "games_bench: %6.1f s  %s\n", Micros(Clock::now() - kStarted) / 1e6,
               what.c_str());
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "games_bench: %s\n", what.substr(0, 400).c_str());
  std::exit(1);
}

void Check(const store::Status& s, const std::string& what) {
  if (!s.ok()) Fail(what + ": " + s.ToString());
}

std::string OrgOf(int game) { return "org" + std::to_string(game); }
std::string UidOf(int player) { return "p" + std::to_string(player); }

// Tokens read "org/uid": a member of that organisation.
class BenchVerifier final : public live::TokenVerifier {
 public:
  store::Status Verify(std::string_view token, live::AuthContext* out) override {
    const auto slash = token.find('/');
    if (slash == std::string_view::npos) return store::Status::Unauthenticated("bad token");
    out->uid = std::string(token.substr(slash + 1));
    out->claims = {{"orgId", std::string(token.substr(0, slash))}};
    return store::Status::Ok();
  }
};

// The real rules, with the floors' two collections open to any signed-in caller.
class BenchPolicy final : public live::AccessPolicy {
 public:
  explicit BenchPolicy(live::AccessPolicy& rules) : rules_(rules) {}
  live::Decision CanGet(const live::AuthContext& c, const store::ResourcePath& p,
                        const store::Document* d) override {
    return Plain(p.Parent().str()) ? live::Decision::Allow() : rules_.CanGet(c, p, d);
  }
  live::Decision CanList(const live::AuthContext& c, const store::Query& q) override {
    return rules_.CanList(c, q);
  }
  live::RowFilter ListFilter(const live::AuthContext& c, const store::Query& q) override {
    return rules_.ListFilter(c, q);
  }
  live::Decision CanWrite(const live::AuthContext& c, const store::ResourcePath& p,
                          const store::Document* b, const store::Document* a,
                          live::WriteKind k) override {
    if (Plain(p.Parent().str())) {
      return c.authenticated ? live::Decision::Allow() : live::Decision::Deny();
    }
    return rules_.CanWrite(c, p, b, a, k);
  }

 private:
  static bool Plain(const std::string& collection) {
    return collection == kPlainWrites || collection == kPlainBoards;
  }
  live::AccessPolicy& rules_;
};

std::string IsoTime(int64_t micros) {
  const std::time_t seconds = micros / 1'000'000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

struct Player {
  std::unique_ptr<WsTestClient> ws;
  int game = 0;
  std::string uid;
  int64_t next_id = 10;
  int64_t awaited = 0;  // The write in flight, by request id.
  Clock::time_point sent;
  bool reached = false;  // The awaited delivery came.
};

// The players' connections, read through one epoll set.
class Table {
 public:
  Table(uint16_t port, int games, int per_game) : epfd_(::epoll_create1(0)) {
    for (int g = 0; g < games; ++g) {
      for (int p = 0; p < per_game; ++p) {
        Player player;
        player.ws = std::make_unique<WsTestClient>();
        player.game = g;
        player.uid = UidOf(p);
        if (!player.ws->Connect(port)) Fail("connect");
        players_.push_back(std::move(player));
      }
    }
  }
  ~Table() { ::close(epfd_); }

  // Signs every player in and subscribes them; every request goes out before any
  // answer is read, so that the server works through them in one go.
  void Subscribe(const std::vector<std::string>& game_ids) {
    for (auto& p : players_) {
      const std::string org = OrgOf(p.game);
      const std::string game = games::GamePath(org, game_ids[static_cast<std::size_t>(p.game)]);
      p.ws->SendText(
          json::serialize(json::object{{"id", 1}, {"op", "auth"}, {"token", org + "/" + p.uid}}));
      // The play screen's top 10.
      p.ws->SendText(json::serialize(
          json::object{{"id", kBoardSub},
                       {"op", "listen"},
                       {"target",
                        {{"query",
                          {{"collection", game + "/players"},
                           {"orderBy", {{"field", {"score"}}, {"direction", "desc"}}},
                           {"limit", 10}}}}}}));
      p.ws->SendText(json::serialize(
          json::object{{"id", kFloorSub},
                       {"op", "listen"},
                       {"target", {{"doc", std::string(kPlainBoards) + "/" + org}}}}));
    }
    for (auto& p : players_) {
      for (int k = 0; k < 5; ++k) {  // The auth reply, each listen's reply and snapshot.
        auto frame = p.ws->Receive(120'000);
        if (!frame || frame->find("\"error\"") != std::string::npos) {
          Fail("subscribing: " + frame.value_or("timeout"));
        }
      }
      epoll_event ev{EPOLLIN, {.fd = p.ws->fd()}};
      ::epoll_ctl(epfd_, EPOLL_CTL_ADD, p.ws->fd(), &ev);
      by_fd_[p.ws->fd()] = &p;
    }
  }

  // Reads what arrived within `timeout_ms`, frame by frame; false when nothing did.
  template <typename OnFrame>
  bool Pump(int timeout_ms, OnFrame&& on_frame) {
    epoll_event events[512];
    const int n = ::epoll_wait(epfd_, events, 512, timeout_ms);
    for (int k = 0; k < n; ++k) {
      Player& p = *by_fd_.at(events[k].data.fd);
      do {
        auto frame = p.ws->Receive(10'000);
        if (!frame) Fail("a connection ended or stalled");
        on_frame(p, *frame, Clock::now());
      } while (p.ws->HasBuffered());
    }
    return n > 0;
  }

  // Reads until nothing has come for a while: deliveries nobody measures.
  void Drain() {
    while (Pump(150, [](Player&, const std::string&, Clock::time_point) {})) {
    }
  }

  // Every player sends one write of `fields` to the path `path_of` gives, all within one
  // second in a shuffled order; returns each write's time to its acknowledgement.
  template <typename PathOf>
  std::vector<double> WriteWithinASecond(const json::object& fields_template, PathOf&& path_of,
                                         uint32_t seed) {
    std::vector<Player*> order;
    for (auto& p : players_) order.push_back(&p);
    std::mt19937 shuffle(seed);
    std::shuffle(order.begin(), order.end(), shuffle);
    const auto spacing = std::chrono::microseconds(1'000'000 / order.size());
    const auto start = Clock::now();
    std::size_t sent = 0, acked = 0;
    std::vector<double> us;
    us.reserve(order.size());
    while (acked < order.size()) {
      const auto now = Clock::now();
      for (; sent < order.size() && start + spacing * sent <= now; ++sent) {
        Player& p = *order[sent];
        json::object fields = fields_template;
        const std::string path = path_of(p, &fields);
        p.awaited = p.next_id++;
        const std::string frame = json::serialize(json::object{
            {"id", p.awaited},
            {"op", "commit"},
            {"writes", json::array{json::object{
                           {"kind", "create"}, {"path", path}, {"fields", std::move(fields)}}}}});
        p.sent = Clock::now();
        p.ws->SendText(frame);
      }
      int timeout_ms = 10'000;
      if (sent < order.size()) {
        const auto wait = start + spacing * sent - Clock::now();
        timeout_ms = std::max<int>(1, static_cast<int>(Micros(wait) / 1000 + 1));
      }
      Pump(timeout_ms, [&](Player& p, const std::string& frame, Clock::time_point at) {
        if (!p.awaited || !frame.starts_with("{\"id\":" + std::to_string(p.awaited) + ",")) {
          return;
        }
        if (!frame.starts_with("{\"id\":" + std::to_string(p.awaited) + ",\"result\"")) {
          Fail("a write was refused: " + frame);
        }
        us.push_back(Micros(at - p.sent));
        p.awaited = 0;
        ++acked;
      });
    }
    return us;
  }

  // Runs `start` (which sets off one delivery of subscription `sub` to every player) and
  // returns, per game, when the last player's delivery came; `*t0` gets when it began.
  template <typename Start>
  std::vector<Clock::time_point> DeliverToAll(int sub, int games, Start&& start,
                                              Clock::time_point* t0) {
    const std::string head = "{\"type\":\"snapshot\",\"sub\":" + std::to_string(sub) + ",";
    for (auto& p : players_) p.reached = false;
    std::vector<Clock::time_point> last(static_cast<std::size_t>(games));
    std::size_t reached = 0;
    *t0 = Clock::now();
    std::thread starter(std::forward<Start>(start));
    while (reached < players_.size()) {
      const bool any = Pump(20'000, [&](Player& p, const std::string& frame, Clock::time_point at) {
        if (p.reached || !frame.starts_with(head)) return;
        p.reached = true;
        ++reached;
        last[static_cast<std::size_t>(p.game)] = at;
      });
      if (!any) Fail("a delivery never came");
    }
    starter.join();
    return last;
  }

 private:
  int epfd_;
  std::vector<Player> players_;
  std::unordered_map<int, Player*> by_fd_;
};

// The client's answer write, less the fields that name the player and the question.
json::object AnswerTemplate() {
  return {{"answer", "x"},
          {"submittedAt", {{"$serverTimestamp", true}}},
          {"clientSubmittedAt", 0},
          {"isCorrect", nullptr},
          {"pointsAwarded", nullptr},
          {"wasBlocked", false},
          {"processed", false}};
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int game_count = quick ? 2 : 10;
  const int per_game = quick ? 20 : 200;
  // The first question warms up; quizzes have 20 at most.
  const int questions = quick ? 4 : 13;
  rlimit lim;
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("tessiv-games-bench-" + std::to_string(::getpid())))
                              .string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  std::unique_ptr<store::Store> db;
  Check(store::OpenSqliteStore({dir + "/store.db", 4, 0}, &db), "open");
  std::atomic<int64_t> now{std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()};
  auto clock = [&now] { return now.load(); };

  // Each game in an organisation of its own: its admin and 200 members with coins for
  // the entry fee.
  for (int g = 0; g < game_count; ++g) {
    const std::string org = OrgOf(g);
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Set(
        MustPath("orgs/" + org),
        {{"name", "Entreprise " + std::to_string(g)}, {"timeZone", "Europe/Paris"}}));
    batch.writes.push_back(store::Write::Set(MustPath(tessiv::common::UserPath(org, "boss")),
                                             {{"displayName", "Camille"}, {"role", "admin"}}));
    std::vector<tessiv::zidaz::ZidazMove> coins;
    for (int p = 0; p < per_game; ++p) {
      batch.writes.push_back(store::Write::Set(MustPath(tessiv::common::UserPath(org, UidOf(p))),
                                               {{"displayName", "Joueur " + std::to_string(p)}}));
      coins.push_back(
          {org, UidOf(p), 100, "earn", "checkin", "Check-in", "seed", std::nullopt, std::nullopt});
    }
    Check(db->Commit(std::move(batch)), "seed");
    // Each movement writes three documents; a commit holds 500 at most.
    for (std::size_t from = 0; from < coins.size(); from += 100) {
      const std::vector<tessiv::zidaz::ZidazMove> part(
          coins.begin() + static_cast<std::ptrdiff_t>(from),
          coins.begin() + static_cast<std::ptrdiff_t>(std::min(coins.size(), from + 100)));
      std::vector<tessiv::zidaz::MoveResult> results;
      Check(tessiv::zidaz::ApplyMoves(*db, part, &results), "coins");
    }
  }

  tessiv::rules::RulesPolicy rules(*db, tessiv::rules::CatalogueRules(), clock);
  BenchPolicy policy(rules);
  BenchVerifier verifier;
  auto server = std::make_unique<tessiv::bench::LoopbackServer>(*db, policy, verifier);

  // The games, from their creation by the admin to their first question.
  games::LibraryContent content;
  tessiv::jobs::TimeZoneCache zones;
  games::GameEngine engine(*db, content, zones, clock);
  std::map<std::string, tessiv::functions::FunctionDefinition> functions;
  for (auto& f : games::GameFunctions(*db, engine, clock)) functions[f.name] = std::move(f);
  const int64_t start = now + 10 * tessiv::jobs::kMicrosPerMinute;
  std::vector<std::string> game_ids;
  for (int g = 0; g < game_count; ++g) {
    tessiv::functions::CallContext ctx;
    ctx.caller = tessiv::auth::Identity{"boss", "boss@bench.fr", "s", {{"orgId", OrgOf(g)}}, 0};
    ctx.now_ms = now / 1000;
    auto out =
        functions.at("createLiveQuiz")
            .run(ctx,
                 json::object{
                     {"orgId", OrgOf(g)},
                     {"scheduledAt", IsoTime(start)},
                     {"config", {{"theme", "Culture générale"}, {"questionCount", quick ? 5 : 20}}},
                     {"autoStartEnabled", true},
                     {"minPlayers", 2}});
    if (!out.ok()) Fail("createLiveQuiz: " + out.message);
    game_ids.push_back(std::string(out.result->at("gameId").as_string()));
  }
  auto game_doc = [&](int g) {
    std::optional<store::Document> doc;
    Check(db->Get(MustPath(games::GamePath(OrgOf(g), game_ids[static_cast<std::size_t>(g)])), &doc),
          "read game");
    return doc->fields;
  };
  auto run_engine = [&] {
    for (int i = 0; i < 4; ++i) engine.RunDue();
  };
  auto expect_status = [&](const std::string& status) {
    for (int g = 0; g < game_count; ++g) {
      const std::string at = StringField(game_doc(g), "status");
      if (at != status) Fail("game " + std::to_string(g) + " is " + at + ", not " + status);
    }
  };
  run_engine();
  now = start - games::kLobbyLeadMicros;
  run_engine();
  expect_status("lobby");
  for (int g = 0; g < game_count; ++g) {
    for (int p = 0; p < per_game; ++p) {
      std::string refusal;
      Check(games::JoinGame(*db, OrgOf(g), game_ids[static_cast<std::size_t>(g)], UidOf(p), now,
                            &refusal),
            "join " + refusal);
    }
  }
  Progress(std::to_string(game_count) + " games of " + std::to_string(per_game) +
           " players in their lobby");

  Table table(server->Port(), game_count, per_game);
  table.Subscribe(game_ids);
  Progress("players connected and subscribed");
  now = start;
  run_engine();
  now = TimeField(game_doc(0), "countdownEndsAt").value_or(0);
  run_engine();
  expect_status("playing");

  // Steps every game at the engine's `now`, as its loop does when they fall due together.
  // `began`, when given, gets when each game's step began.
  auto step_all = [&](std::vector<Clock::time_point>* began) {
    for (int g = 0; g < game_count; ++g) {
      if (began) (*began)[static_cast<std::size_t>(g)] = Clock::now();
      std::optional<int64_t> next;
      Check(engine.Advance(OrgOf(g), game_ids[static_cast<std::size_t>(g)], now, &next),
            "engine step");
    }
  };

  tessiv::bench::PairedRounds acks, boards;
  std::vector<double> step_us;  // The engine's reveal steps of all games, back to back.
  // Per round, from each game's own reveal step to its last player: p99 and p50.
  std::vector<double> own_p99, own_p50;
  for (int q = 0; q < questions; ++q) {
    const bool measured = q > 0;
    const bool answers_first = tessiv::bench::PathFirst(q);
    now = TimeField(game_doc(0), "questionStartedAt").value_or(0) + tessiv::jobs::kMicrosPerSecond;
    // The answers and the floor's plain writes, each within one second.
    for (const bool answers : {answers_first, !answers_first}) {
      json::object fields = AnswerTemplate();
      std::vector<double> us;
      if (answers) {
        us = table.WriteWithinASecond(
            fields,
            [&](Player& p, json::object* f) {
              const std::string id = std::to_string(q) + "_" + p.uid;
              (*f)["id"] = id;
              (*f)["questionIndex"] = q;
              (*f)["uid"] = p.uid;
              (*f)["answerIndex"] = static_cast<int>(std::hash<std::string>{}(id) % 4);
              return games::GamePath(OrgOf(p.game), game_ids[static_cast<std::size_t>(p.game)]) +
                     "/responses/" + id;
            },
            static_cast<uint32_t>(q));
      } else {
        us = table.WriteWithinASecond(
            fields,
            [&](Player& p, json::object* f) {
              const std::string id = std::to_string(q) + "_" + OrgOf(p.game) + "_" + p.uid;
              (*f)["id"] = id;
              (*f)["questionIndex"] = q;
              (*f)["uid"] = p.uid;
              (*f)["answerIndex"] = 1;
              return std::string(kPlainWrites) + "/" + id;
            },
            static_cast<uint32_t>(q + 1000));
      }
      if (measured) acks.Add(answers, us);
    }
    table.Drain();
    // The reveal and the floor's plain fan-out.
    now = TimeField(game_doc(0), "questionEndsAt").value_or(0) + games::kAnswerGraceMicros;
    for (const bool reveal : {answers_first, !answers_first}) {
      std::vector<double> us;
      Clock::time_point t0;
      if (reveal) {
        std::vector<Clock::time_point> began(static_cast<std::size_t>(game_count));
        const auto last = table.DeliverToAll(
            kBoardSub, game_count,
            [&] {
              const auto t = Clock::now();
              step_all(&began);
              if (measured) step_us.push_back(Micros(Clock::now() - t));
            },
            &t0);
        std::vector<double> own;
        for (std::size_t g = 0; g < last.size(); ++g) {
          us.push_back(Micros(last[g] - t0));
          own.push_back(Micros(last[g] - began[g]));
        }
        if (measured) {
          own_p99.push_back(tessiv::bench::Percentile(own, 0.99));
          own_p50.push_back(tessiv::bench::Percentile(own, 0.50));
        }
        expect_status("revealing");
      } else {
        // The floor's document per game: its top 10 as it stands, as plain data.
        std::vector<store::WriteBatch> batches;
        for (int g = 0; g < game_count; ++g) {
          store::Query top;
          top.collection = MustPath(
              games::GamePath(OrgOf(g), game_ids[static_cast<std::size_t>(g)]) + "/players");
          std::vector<store::Document> players;
          Check(db->RunQuery(top, &players), "read players");
          std::sort(players.begin(), players.end(), [](const auto& a, const auto& b) {
            return IntField(a.fields, "score").value_or(0) >
                   IntField(b.fields, "score").value_or(0);
          });
          players.resize(std::min<std::size_t>(players.size(), 10));
          store::Array rows;
          for (auto& p : players) rows.push_back(std::move(p.fields));
          store::WriteBatch batch;
          batch.writes.push_back(
              store::Write::Set(MustPath(std::string(kPlainBoards) + "/" + OrgOf(g)),
                                {{"players", std::move(rows)}, {"question", q}}));
          batches.push_back(std::move(batch));
        }
        const auto last = table.DeliverToAll(
            kFloorSub, game_count,
            [&] {
              for (auto& b : batches) {
                db->CommitAsync(std::move(b), [](store::Status, store::CommitResult) {});
              }
            },
            &t0);
        for (const auto& t : last) us.push_back(Micros(t - t0));
      }
      if (measured) boards.Add(reveal, us);
      table.Drain();
    }
    // On to the next question, unmeasured.
    now = TimeField(game_doc(0), "revealEndsAt").value_or(0);
    step_all(nullptr);
    if (q + 1 < questions) expect_status("playing");
    table.Drain();
    Progress("question " + std::to_string(q + 1) + " of " + std::to_string(questions));
  }

  const std::string size = std::to_string(game_count) + " games x " + std::to_string(per_game);
  tessiv::bench::PrintPaired("game answers", "sent→acknowledged, " + size, "plain writes", acks, 0,
                             10'000);
  tessiv::bench::PrintPaired("game leaderboard", "reveal→top 10 at last of each game",
                             "plain fan-out", boards, 0, 20'000);
  std::printf("%-18s     of which the engine's %d reveal steps, back to back: median %.2f ms\n", "",
              game_count, tessiv::bench::Median(step_us) / 1000);
  std::printf("%-18s     from each game's own reveal step instead: p99 %.2f ms, p50 %.2f ms\n", "",
              tessiv::bench::Median(own_p99) / 1000, tessiv::bench::Median(own_p50) / 1000);
  std::fflush(stdout);
  server.reset();  // Before the store it serves.
  db.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
