// Live queries against a model: a seeded random mix of creates, updates, deletes and
// batches runs under many subscriptions (filters, both orders, limits, cursors; half of
// them for callers who may see only some documents), and every snapshot must equal the
// plain query over the store's state at the snapshot's sequence, with change kinds that
// match the previous snapshot.
//
// TESSIV_MODEL_SEEDS=N runs seeds 1..N instead of the few fixed ones (`make soak`).
#include <poll.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "live/tests/live_fixture.h"
#include "live/wire.h"
#include "store/query.h"

namespace tessiv::live::testing {
namespace {

constexpr const char* kCollection = "m/x/items";

// The store's state after each sequence, taken from its own change feed.
class History {
 public:
  void Record(const store::CommitEvent& event) {
    std::lock_guard lock(mutex_);
    for (const auto& c : event.changes) {
      if (c.after) {
        docs_[c.path.str()] = *c.after;
      } else {
        docs_.erase(c.path.str());
      }
    }
    std::vector<store::Document> all;
    for (const auto& [path, doc] : docs_) all.push_back(doc);
    at_[event.sequence] = std::move(all);
  }
  // Path and version of each document of `query`'s plain result at `seq`, among those
  // `keep` lets through.
  std::optional<std::vector<std::string>> Result(const store::Query& query, store::Sequence seq,
                                                 const RowFilter& keep) {
    std::lock_guard lock(mutex_);
    auto it = at_.find(seq);
    if (it == at_.end()) return std::nullopt;
    std::vector<store::Document> docs;
    for (const auto& d : it->second) {
      if (d.path.Parent() == query.collection && (!keep || keep(d))) docs.push_back(d);
    }
    store::FinishQuery(query, &docs);
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.path.str() + "@" + std::to_string(d.version));
    return out;
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, doc] : docs_) out.push_back(path);
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, store::Document> docs_;
  std::map<store::Sequence, std::vector<store::Document>> at_ = {{0, {}}};
};

struct LiveQuery {
  Client* client = nullptr;
  int64_t sub = 0;
  std::string text;  // For failure messages.
  store::Query query;
  RowFilter keep;                        // What this caller may see.
  std::map<std::string, int64_t> shown;  // Path to version, as last delivered.
  store::Sequence seq = -1;
  std::vector<std::string> last;
};

class Model {
 public:
  explicit Model(uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Id() {
    char id[8];
    std::snprintf(id, sizeof id, "d%02d", Pick(40));
    return id;
  }
  json::value Number() { return Chance(20) ? json::value(Pick(10) + 0.5) : json::value(Pick(10)); }
  json::value Letter() {
    static const char* kLetters[] = {"a", "b", "c", "d", "e"};
    return json::value(kLetters[Pick(5)]);
  }
  json::object Fields() {
    json::object f;
    if (!Chance(10)) f["n"] = Number();
    if (!Chance(15)) f["s"] = Letter();
    json::array tags;
    for (const char* t : {"x", "y", "z"}) {
      if (Chance(40)) tags.emplace_back(t);
    }
    f["tags"] = std::move(tags);
    f["g"] = Chance(50);
    return f;
  }
  json::object Write(const std::vector<std::string>& existing) {
    const std::string path = std::string(kCollection) + "/" + Id();
    const int kind = Pick(100);
    if (kind < 30) return {{"kind", "set"}, {"path", path}, {"fields", Fields()}};
    if (kind < 40) {
      json::object some;
      for (auto& [k, v] : Fields()) {
        if (Chance(50)) some[k] = v;
      }
      return {{"kind", "set"}, {"path", path}, {"fields", some}, {"merge", true}};
    }
    if (kind < 50) return {{"kind", "create"}, {"path", path}, {"fields", Fields()}};
    if (kind < 60) {
      return {{"kind", "delete"},
              {"path", existing.empty() ? path : existing[Pick(existing.size())]}};
    }
    if (kind < 63) {
      return {{"kind", "set"}, {"path", "m/x/other/" + Id()}, {"fields", Fields()}};
    }
    if (existing.empty()) return {{"kind", "set"}, {"path", path}, {"fields", Fields()}};
    static const char* kFields[] = {"n", "s", "g"};
    const char* field = kFields[Pick(3)];
    json::value value = field[0] == 'n'   ? Number()
                        : field[0] == 's' ? Letter()
                                          : json::value(Chance(50));
    if (Chance(10)) value = {{"$delete", true}};
    return {{"kind", "update"},
            {"path", existing[Pick(existing.size())]},
            {"updates", json::array{{{"field", json::array{field}}, {"value", value}}}}};
  }

  json::object Query() {
    json::object q{{"collection", kCollection}};
    json::array where;
    for (int i = Pick(3); i > 0; --i) {
      switch (Pick(6)) {
        case 0:
          where.push_back({{"field", json::array{"n"}}, {"op", "=="}, {"value", Pick(10)}});
          break;
        case 1:
          where.push_back(
              {{"field", json::array{"n"}}, {"op", Chance(50) ? "<" : ">="}, {"value", Pick(10)}});
          break;
        case 2:
          where.push_back({{"field", json::array{"s"}},
                           {"op", "in"},
                           {"value", json::array{Letter(), Letter()}}});
          break;
        case 3:
          where.push_back({{"field", json::array{"s"}}, {"op", "=="}, {"value", Letter()}});
          break;
        case 4:
          where.push_back(
              {{"field", json::array{"tags"}}, {"op", "array-contains"}, {"value", "x"}});
          break;
        default:
          where.push_back({{"field", json::array{"g"}}, {"op", "=="}, {"value", Chance(50)}});
      }
    }
    if (!where.empty()) q["where"] = std::move(where);
    const int order = Pick(5);
    if (order > 0) {
      const bool on_n = order <= 2;
      q["orderBy"] = json::object{{"field", json::array{on_n ? "n" : "s"}},
                                  {"direction", order % 2 ? "asc" : "desc"}};
      if (Chance(25)) {
        q["startAfter"] = json::object{{"value", on_n ? Number() : Letter()}, {"id", Id()}};
      }
    }
    if (!Chance(15)) q["limit"] = Chance(60) ? 1 + Pick(5) : 1 + Pick(30);
    return q;
  }

 private:
  std::mt19937 rng_;
};

class LiveModelTest : public LiveFixture {
 protected:
  // Checks every frame waiting on `q`'s connection; false when a check failed.
  void Check(LiveQuery& q, const json::object& frame, History& history) {
    ASSERT_EQ(frame.at("type"), "snapshot") << json::serialize(frame) << " for " << q.text;
    const store::Sequence seq = frame.at("sequence").as_int64();
    EXPECT_GT(seq, q.seq) << "sequences only grow: " << q.text;
    q.seq = seq;
    std::vector<std::string> got;
    std::map<std::string, int64_t> now;
    for (const auto& d : frame.at("docs").as_array()) {
      const std::string path(d.at("path").as_string());
      got.push_back(path + "@" + std::to_string(d.at("version").as_int64()));
      now[path] = d.at("version").as_int64();
    }
    auto want = history.Result(q.query, seq, q.keep);
    ASSERT_TRUE(want) << "no state recorded at " << seq;
    EXPECT_EQ(got, *want) << "at sequence " << seq << " for " << q.text;
    std::set<std::string> changes, expected;
    for (const auto& c : frame.at("changes").as_array()) {
      changes.insert(std::string(c.at("kind").as_string()) + " " +
                     std::string(c.at("path").as_string()));
    }
    for (const auto& [path, version] : now) {
      auto it = q.shown.find(path);
      if (it == q.shown.end()) {
        expected.insert("added " + path);
      } else if (it->second != version) {
        expected.insert("modified " + path);
      }
    }
    for (const auto& [path, version] : q.shown) {
      if (!now.count(path)) expected.insert("removed " + path);
    }
    EXPECT_EQ(changes, expected) << "at sequence " << seq << " for " << q.text;
    q.shown = std::move(now);
    q.last = std::move(got);
  }

  void RunSeed(uint32_t seed, int commits) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Each seed starts from an empty collection with its own history.
    for (const auto& path : history_->Paths()) {
      store::WriteBatch wipe;
      store::ResourcePath p;
      ASSERT_TRUE(store::ResourcePath::ParseDocument(path, &p).ok());
      wipe.writes.push_back(store::Write::Delete(p));
      ASSERT_TRUE(store_->Commit(std::move(wipe)).ok());
    }
    Model model(seed);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(Connect("u" + std::to_string(i)));
    std::vector<LiveQuery> queries;
    auto subscribe = [&] {
      LiveQuery q;
      const std::size_t client = queries.size() % clients.size();
      q.client = clients[client].get();
      if (client % 2) q.keep = OnlyFlagged();
      // Every third subscription repeats the query of the one two before, on a client
      // with the same row filter, so that subscribers of one query share their windows,
      // some of them joining late.
      const bool repeat = queries.size() % 3 == 2;
      const json::object text =
          repeat ? json::parse(queries[queries.size() - 2].text).as_object() : model.Query();
      q.text = json::serialize(text);
      ASSERT_TRUE(ParseQuery(text, &q.query).ok()) << q.text;
      auto reply = q.client->Call("listen", {{"target", {{"query", text}}}});
      ASSERT_EQ(ErrorCode(reply), "ok") << json::serialize(reply);
      q.sub = reply.at("id").as_int64();
      queries.push_back(std::move(q));
    };
    // While commits go on, only frames already arriving are read: a short wait could
    // give up halfway through one.
    auto drain = [&](bool wait) {
      for (auto& client : clients) {
        for (;;) {
          pollfd p{client->ws().fd(), POLLIN, 0};
          if (!wait && ::poll(&p, 1, 0) <= 0) break;
          auto frame = client->Push(wait ? 300 : 5000);
          if (frame.empty()) break;
          auto it = std::find_if(queries.begin(), queries.end(), [&](const LiveQuery& q) {
            return q.client == client.get() && frame.at("sub") == q.sub;
          });
          ASSERT_NE(it, queries.end()) << json::serialize(frame);
          Check(*it, frame, *history_);
          if (::testing::Test::HasFailure()) return;
        }
      }
    };
    for (int i = 0; i < 30; ++i) subscribe();
    for (int i = 0; i < commits && !HasFailure(); ++i) {
      store::WriteBatch batch;
      const auto existing = history_->Paths();
      const int count = model.Chance(30) ? 2 + model.Pick(5) : 1;
      for (int w = 0; w < count; ++w) {
        batch.writes.emplace_back();
        ASSERT_TRUE(ParseWrite(model.Write(existing), w, &batch.writes.back()).ok());
      }
      // Some commits fail (a create of an existing document): they change nothing.
      (void)store_->Commit(std::move(batch));
      if (i % 25 == 24 && queries.size() < 90) {
        for (int k = 0; k < 3; ++k) subscribe();
      }
      if (i % 8 == 0) drain(false);
    }
    // Each subscription ends showing the final result.
    const store::Sequence final_seq = store_->LastSequence();
    for (int round = 0; round < 50 && !HasFailure(); ++round) {
      drain(true);
      bool settled = true;
      for (auto& q : queries) {
        settled = settled && q.last == *history_->Result(q.query, final_seq, q.keep);
      }
      if (settled) break;
    }
    for (auto& q : queries) {
      EXPECT_EQ(q.last, *history_->Result(q.query, final_seq, q.keep))
          << "final result of " << q.text;
    }
  }

  void RunSeeds(std::vector<uint32_t> seeds, int commits) {
    if (const char* env = std::getenv("TESSIV_MODEL_SEEDS")) {
      seeds.clear();
      for (uint32_t s = 1; s <= static_cast<uint32_t>(std::atoi(env)); ++s) seeds.push_back(s);
    }
    for (uint32_t seed : seeds) {
      RunSeed(seed, commits);
      if (HasFailure()) break;
    }
  }

  // Callers u1 and u3 see only documents whose `g` is true.
  static RowFilter OnlyFlagged() {
    return [](const store::Document& d) {
      auto it = d.fields.find("g");
      return it != d.fields.end() && it->second.type() == store::Value::Type::kBool &&
             it->second.as_bool();
    };
  }

  void SetUp() override {
    policy_.list_filter = [](const AuthContext& caller, const store::Query&) {
      return caller.uid == "u1" || caller.uid == "u3" ? OnlyFlagged() : RowFilter();
    };
    LiveFixture::SetUp();
    history_ = std::make_shared<History>();
    listener_ = store_->Listen(
        [history = history_](const store::CommitEvent& event) { history->Record(event); });
  }
  void TearDown() override {
    listener_.Cancel();
    LiveFixture::TearDown();
  }

  std::shared_ptr<History> history_;
  store::ListenerHandle listener_;
};

class LiveModelInMemoryTest : public LiveModelTest {
 protected:
  void SetUp() override {
    memory_store_ = true;
    LiveModelTest::SetUp();
  }
};

// The memory engine runs many commits fast; the SQLite one fewer, each synced, with
// windows refilled from the database combined with the log.
TEST_F(LiveModelInMemoryTest, EverySnapshotEqualsThePlainQueryAtItsSequence) {
  RunSeeds({7, 1234}, 200);
}

TEST_F(LiveModelTest, EverySnapshotEqualsThePlainQueryAtItsSequence) { RunSeeds({42}, 100); }

}  // namespace
}  // namespace tessiv::live::testing
