/*
 * Tests trigger path patterns and TriggerRunner delivery against an in-memory store. Helpers
 * create and update documents, and ItemsTrigger builds an "items" trigger whose handler and
 * catch-up both feed one Recorder. One runner test checks live delivery order and retry of a
 * failing handler. The other stops a runner, writes while nothing listens, and checks that a
 * restarted runner's catch-up fills the gap from the stored cursor.
 */
#include "triggers/trigger_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace tessiv::triggers {
namespace {

using store::Status;

// A parse failure is reported, but the test goes on with whatever p holds.
store::ResourcePath Path(const std::string& text) {
  store::ResourcePath p;
  EXPECT_TRUE(store::ResourcePath::Parse(text, &p).ok()) << text;
  return p;
}

// Every created document gets the field n = 1.
void Create(store::Store& s, const std::string& path) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Create(Path(path), {{"n", 1}}));
  ASSERT_TRUE(s.Commit(std::move(batch)).ok());
}

// Set on an already created path reaches triggers as a change with both before and after, i.e. an
// update.
void Touch(store::Store& s, const std::string& path) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(Path(path), {{"n", 2}}));
  ASSERT_TRUE(s.Commit(std::move(batch)).ok());
}

// Records what a trigger saw; the set is what an idempotent handler would keep.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::set<std::string> done;
  std::atomic<int> failures_left{0};

  Status Handle(const std::vector<store::Change>& changes) {
    // fetch_sub returns the old count, so with failures_left = 2 the first two calls fail and
    // every later one succeeds; the counter keeps falling below zero, which still counts as
    // success.
    if (failures_left.fetch_sub(1) > 0) return Status::Unavailable("disk busy");
    std::lock_guard lock(mutex);
    for (const auto& c : changes) {
      // calls keeps every delivery in order, duplicates included; done keeps each path once.
      calls.push_back(c.path.str());
      done.insert(c.path.str());
    }
    return Status::Ok();
  }
};

TriggerDefinition ItemsTrigger(store::Store& s, Recorder& rec) {
  TriggerDefinition definition;
  definition.name = "items";
  definition.pattern = "orgs/*/items/*";
  definition.handle = [&rec](const std::vector<store::Change>& c) { return rec.Handle(c); };
  // The catch-up queries only orgs/a/items and reports each document created at or after since as
  // a create with no before.
  definition.catch_up = [&s, &rec](int64_t since) {
    std::vector<store::Document> docs;
    store::Query q;
    q.collection = Path("orgs/a/items");
    if (auto st = s.RunQuery(q, &docs); !st.ok()) return st;
    std::vector<store::Change> changes;
    for (auto& d : docs) {
      if (d.create_time.micros >= since) changes.push_back({d.path, std::nullopt, d});
    }
    // An empty result succeeds without calling the handler, so it does not use up failures_left.
    return changes.empty() ? Status::Ok() : rec.Handle(changes);
  };
  return definition;
}

TEST(TriggerPatternTest, StarMatchesOneSegment) {
  // Each "*" matches exactly one segment, and pattern and path need the same segment count.
  EXPECT_TRUE(MatchesPattern("orgs/*/checkins/*", Path("orgs/a/checkins/u_2026-W01")));
  EXPECT_FALSE(MatchesPattern("orgs/*/checkins/*", Path("orgs/a/checkins")));
  EXPECT_FALSE(MatchesPattern("orgs/*/checkins/*", Path("orgs/a/flashmoods/f")));
  EXPECT_FALSE(MatchesPattern("orgs/*/checkins/*", Path("orgs/a/checkins/c/replies/r")));
}

TEST(TriggerRunnerTest, HandlesMatchingCreatesInCommitOrderAndRetriesFailures) {
  auto s = store::NewMemoryStore();
  Recorder rec;
  // The first two handler calls fail, so the test passes only if the runner retries. Failed calls
  // record nothing.
  rec.failures_left = 2;
  TriggerRunner runner(*s);
  // Live deliveries only: a catch-up racing the creates below would hand them over a
  // second time, which idempotent handlers absorb but this exact list would not.
  TriggerDefinition definition = ItemsTrigger(*s, rec);
  definition.catch_up = nullptr;
  runner.Register(std::move(definition));
  ASSERT_TRUE(runner.Start().ok());

  Create(*s, "orgs/a/items/1");
  Create(*s, "orgs/a/other/x");
  Create(*s, "orgs/a/items/2");
  Touch(*s, "orgs/a/items/1");  // An update: not this trigger's business.
  // The timeout is in microseconds: ten seconds.
  ASSERT_TRUE(runner.WaitIdle(10'000'000));
  std::lock_guard lock(rec.mutex);
  // other/x misses the pattern and the update of items/1 is expected not to be delivered, so only
  // the two creates appear, in commit order.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"orgs/a/items/1", "orgs/a/items/2"}));
}

TEST(TriggerRunnerTest, RestartCatchesUpOnWritesMadeWhileStopped) {
  auto s = store::NewMemoryStore();
  Recorder rec;
  {
    TriggerRunner runner(*s);
    runner.Register(ItemsTrigger(*s, rec));
    ASSERT_TRUE(runner.Start().ok());
    Create(*s, "orgs/a/items/1");
    ASSERT_TRUE(runner.WaitIdle(10'000'000));
  }
  std::optional<store::Document> cursor;
  ASSERT_TRUE(s->Get(Path("_server/triggers"), &cursor).ok());
  ASSERT_TRUE(cursor.has_value());

  Create(*s, "orgs/a/items/2");  // Nobody listening.
  TriggerRunner runner(*s);
  runner.Register(ItemsTrigger(*s, rec));
  // The new runner's catch-up starts from the saved commit time minus the margin. That picks up
  // items/2 and may hand over items/1 again, hence the check on the de-duplicated set.
  ASSERT_TRUE(runner.Start().ok());
  Create(*s, "orgs/a/items/3");
  ASSERT_TRUE(runner.WaitIdle(10'000'000));
  std::lock_guard lock(rec.mutex);
  EXPECT_EQ(rec.done,
            (std::set<std::string>{"orgs/a/items/1", "orgs/a/items/2", "orgs/a/items/3"}));
}

}  // namespace
}  // namespace tessiv::triggers
