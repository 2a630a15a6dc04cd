// Reactions to writes. The store's change feed is copied onto a worker thread (a change
// listener may not commit), where each trigger handles the matching changes in commit
// order. Delivery is at least once: after a crash or restart, each trigger's catch-up
// handles again whatever was written since the last durable cursor, so handlers must be
// idempotent (deterministic ids, "already done" markers) and a credit is neither lost
// nor doubled.
#ifndef TESSIV_TRIGGERS_TRIGGER_RUNNER_H_
#define TESSIV_TRIGGERS_TRIGGER_RUNNER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"

namespace tessiv::triggers {

// "orgs/*/checkins/*": each "*" stands for exactly one path segment.
bool MatchesPattern(const std::string& pattern, const store::ResourcePath& path);

struct TriggerDefinition {
  std::string name;
  std::string pattern;
  bool on_create = true;
  bool on_update = false;
  bool on_delete = false;
  // Matching changes of one or more commits, in commit order. A non-OK status means
  // "try again later" (store unavailable, conflicts): the same changes come back.
  // Bad data is the handler's to skip, never a reason to fail.
  std::function<store::Status(const std::vector<store::Change>&)> handle;
  // Re-handles what may have been written since `since_micros` (commit time) while
  // no runner was listening. Optional.
  std::function<store::Status(int64_t since_micros)> catch_up;
};

struct TriggerOptions {
  // Where the runner remembers how far it got.
  std::string cursor_path = "_server/triggers";
  // Catch-up starts this long before the cursor's commit time.
  int64_t catch_up_margin_micros = 5 * 60 * 1'000'000LL;
  // Most changes handed to one trigger call.
  std::size_t max_batch = 200;
  int64_t max_retry_delay_micros = 5'000'000;
};

class TriggerRunner {
 public:
  explicit TriggerRunner(store::Store& store, TriggerOptions options = {});
  ~TriggerRunner();
  TriggerRunner(const TriggerRunner&) = delete;
  TriggerRunner& operator=(const TriggerRunner&) = delete;

  // Register every trigger before Start.
  void Register(TriggerDefinition definition);

  // Starts listening, runs the catch-ups from the stored cursor, then starts the worker.
  store::Status Start();
  // Stops the worker after the batch in hand; queued changes are left to the next
  // start's catch-up.
  void Stop();

  // Blocks until every commit up to the store's last sequence at the time of the call
  // has been handled, or the timeout passes. For tests, benchmarks and shutdown.
  bool WaitIdle(int64_t timeout_micros);

 private:
  struct Pending {
    store::Sequence sequence = 0;
    store::Timestamp commit_time;
    std::vector<std::pair<std::size_t, store::Change>> changes;  // Trigger index, change.
  };
  void OnCommit(const store::CommitEvent& event);
  void Loop();
  bool Wants(const TriggerDefinition& definition, const store::Change& change) const;
  void Handle(std::vector<Pending>& batch);
  void SaveCursor(store::Sequence sequence, store::Timestamp commit_time);

  store::Store& store_;
  TriggerOptions options_;
  store::ResourcePath cursor_path_;
  std::vector<TriggerDefinition> definitions_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  store::Sequence handled_ = 0;  // Every commit up to here is handled.
  bool stopping_ = false;
  // A handler (or a catch-up) is running: its own commits must not count as handled
  // before it returns.
  bool busy_ = false;
  std::thread worker_;
  store::ListenerHandle listener_;
};

}  // namespace tessiv::triggers

#endif  // TESSIV_TRIGGERS_TRIGGER_RUNNER_H_
