// The commit pipeline: a commit is visible to plain reads and the change feed only
// once durable, transaction reads may build on pending commits, and a group that
// fails to reach the disk takes every commit built on it down with it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "store/engine.h"
#include "store/tests/test_paths.h"

namespace tessiv::store {
namespace {

// Holds every group at the disk until released, and can be told to fail the next one.
class GatedStore final : public EngineStore {
 public:
  GatedStore() { Start(0, Timestamp{0}); }
  ~GatedStore() override {
    Release();
    Stop();
  }

  void Release() {
    std::lock_guard lock(mutex_);
    open_gate_ = true;
    cv_.notify_all();
  }
  void FailNextGroup() {
    std::lock_guard lock(mutex_);
    fail_next_ = true;
  }
  // Waits until a group is held at the gate.
  void AwaitHeldGroup() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return held_; });
  }

  Status Get(const ResourcePath& path, std::optional<Document>* out,
             ReadResult* read = nullptr) override {
    std::lock_guard lock(mutex_);
    if (read) read->as_of = durable_seq_;
    auto it = durable_.find(path.str());
    if (it == durable_.end()) {
      out->reset();
    } else {
      *out = it->second;
    }
    return Status::Ok();
  }
  Status RunQuery(const Query&, std::vector<Document>*, ReadResult*) override {
    return Status::Internal("not used");
  }

 protected:
  Status Load(const ResourcePath& path, std::optional<Document>* out) override {
    return Get(path, out, nullptr);
  }
  Status QueryForCommit(const Query&, std::vector<Document>*) override {
    return Status::Internal("not used");
  }
  Status Persist(const std::map<std::string, Persisted>& group, Sequence last) override {
    std::unique_lock lock(mutex_);
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_gate_; });
    held_ = false;
    if (fail_next_) {
      fail_next_ = false;
      return Status::Internal("disk full");
    }
    for (const auto& [key, change] : group) {
      if (change.after) {
        durable_[key] = *change.after;
      } else {
        durable_.erase(key);
      }
    }
    durable_seq_ = last;
    return Status::Ok();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_gate_ = false, held_ = false, fail_next_ = false;
  std::map<std::string, Document> durable_;
  Sequence durable_seq_ = 0;
};

struct Outcome {
  std::promise<std::pair<Status, CommitResult>> promise;
  std::future<std::pair<Status, CommitResult>> future = promise.get_future();
};

void Send(Store& store, std::vector<Write> writes, Outcome* outcome, bool transaction = false) {
  WriteBatch batch;
  batch.writes = std::move(writes);
  batch.transaction = transaction;
  store.CommitAsync(std::move(batch), [outcome](Status s, CommitResult r) {
    outcome->promise.set_value({s, r});
  });
}

bool Ready(Outcome& o) {
  return o.future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The next transaction in a chain: reads the counter as a transaction does, then
// commits the increment with that version as its precondition.
void SendIncrement(Store& store, Outcome* outcome) {
  std::optional<Document> doc;
  ASSERT_TRUE(store.GetForTransaction(P("c/hot"), &doc).ok());
  ASSERT_TRUE(doc.has_value());
  Write w = Write::Set(P("c/hot"), {{"n", doc->fields.at("n").as_int() + 1}});
  w.precondition = Precondition::AtVersion(doc->version);
  Send(store, {std::move(w)}, outcome, true);
}

TEST(CommitPipelineTest, TransactionsChainOnPendingCommitsWhileReadsSeeOnlyDurableOnes) {
  GatedStore store;
  std::vector<CommitEvent> events;
  auto listening = store.Listen([&](const CommitEvent& e) { events.push_back(e); });

  Outcome first, second, third;
  Send(store, {Write::Set(P("c/hot"), {{"n", 1}})}, &first);
  store.AwaitHeldGroup();
  SendIncrement(store, &second);  // Reads the pending n = 1.
  // Wait until the second commit is accepted behind the held group.
  for (;;) {
    std::optional<Document> doc;
    ASSERT_TRUE(store.GetForTransaction(P("c/hot"), &doc).ok());
    if (doc->fields.at("n").as_int() == 2) break;
    std::this_thread::yield();
  }
  SendIncrement(store, &third);

  std::optional<Document> durable;
  ASSERT_TRUE(store.Get(P("c/hot"), &durable).ok());
  EXPECT_FALSE(durable.has_value()) << "a plain read showed a commit not yet on disk";
  EXPECT_FALSE(Ready(first) || Ready(second) || Ready(third));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(store.LastSequence(), 0);

  store.Release();
  const auto a = first.future.get(), b = second.future.get(), c = third.future.get();
  ASSERT_TRUE(a.first.ok() && b.first.ok() && c.first.ok()) << b.first.message();
  EXPECT_LT(a.second.sequence, b.second.sequence);
  EXPECT_LT(b.second.sequence, c.second.sequence);
  ASSERT_TRUE(store.Get(P("c/hot"), &durable).ok());
  EXPECT_EQ(durable->fields.at("n").as_int(), 3);
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].sequence, int64_t(i) + 1);
}

TEST(CommitPipelineTest, AGroupThatFailsToReachDiskFailsEveryCommitBuiltOnIt) {
  GatedStore store;
  store.FailNextGroup();
  Outcome first, dependent, unrelated;
  Send(store, {Write::Set(P("c/hot"), {{"n", 1}})}, &first);
  store.AwaitHeldGroup();
  SendIncrement(store, &dependent);
  Send(store, {Write::Create(P("c/other"), {{"x", true}})}, &unrelated);
  // Both wait behind the held group before it is released.
  for (;;) {
    std::optional<Document> doc;
    ASSERT_TRUE(store.GetForTransaction(P("c/other"), &doc).ok());
    if (doc) break;
    std::this_thread::yield();
  }
  store.Release();

  EXPECT_EQ(first.future.get().first.code(), Code::kUnavailable);
  EXPECT_EQ(dependent.future.get().first.code(), Code::kUnavailable);
  unrelated.future.get();  // Answered either way; it only marked the queue's position.
  std::optional<Document> doc;
  ASSERT_TRUE(store.GetForTransaction(P("c/hot"), &doc).ok());
  EXPECT_FALSE(doc.has_value()) << "a commit built on a failed group survived it";

  // The store goes on from the last durable state.
  CommitResult result;
  WriteBatch batch;
  batch.writes.push_back(Write::Create(P("c/hot"), {{"n", 10}}));
  ASSERT_TRUE(store.Commit(std::move(batch), &result).ok());
  EXPECT_EQ(result.sequence, 1);
  ASSERT_TRUE(store.Get(P("c/hot"), &doc).ok());
  EXPECT_EQ(doc->fields.at("n").as_int(), 10);
}

}  // namespace
}  // namespace tessiv::store
