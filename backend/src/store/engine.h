// What every engine shares: the commit thread with group commit, the change feed and
// the retry loop of server transactions. An engine supplies storage primitives only.
#ifndef TESSIV_STORE_ENGINE_H_
#define TESSIV_STORE_ENGINE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "store/store.h"

namespace tessiv::store {

// A document's state before and after one group of commits.
struct Persisted {
  std::optional<Document> before;  // As stored when the group began.
  std::optional<Document> after;
};

class EngineStore : public Store {
 public:
  ~EngineStore() override;

  void CommitAsync(WriteBatch batch, std::function<void(Status, CommitResult)> done) override;
  ListenerHandle Listen(ChangeListener listener) override;
  Sequence LastSequence() override;
  void Close() override;

 protected:
  // Starts the commit thread; the engine has loaded its last sequence and time.
  void Start(Sequence last_sequence, Timestamp last_commit_time);
  // Stops it after the queue drains. Engines call it first in their destructor.
  void Stop();

  // Commit-thread primitives. Load sees every group persisted so far.
  virtual Status Load(const ResourcePath& path, std::optional<Document>* out) = 0;
  virtual Status QueryForCommit(const Query& query, std::vector<Document>* out) = 0;
  // Makes the group durable in one step, recording `last` as the store's sequence.
  virtual Status Persist(const std::map<std::string, Persisted>& group, Sequence last) = 0;

  // Microseconds since the epoch; commit times never go backwards.
  static int64_t NowMicros();

 private:
  struct Request {
    WriteBatch batch;
    std::function<void(Status, CommitResult)> done;
  };
  void Loop();
  void RunGroup(std::deque<Request>& requests);
  void Publish(const CommitEvent& event);

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Request> queue_;
  bool closing_ = false;
  bool stopped_ = true;
  std::thread thread_;

  std::atomic<Sequence> last_sequence_{0};
  Timestamp last_time_;

  std::recursive_mutex listeners_mutex_;
  std::map<uint64_t, ChangeListener> listeners_;
  uint64_t next_listener_ = 1;
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_ENGINE_H_
