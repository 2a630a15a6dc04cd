// What every engine shares: the commit pipeline, the change feed and the retry loop
// of server transactions. An engine supplies storage primitives only.
//
// Commits flow through two threads. The commit thread applies each batch on top of
// the commits not yet on disk and adds it to the open group; the writer thread makes
// one group durable at a time while the next group fills. A commit is announced and
// acknowledged only once its group is durable, so plain reads and the change feed never
// show anything a crash could take back. Reads made for optimistic transactions may see
// the pending commits: the commit that depends on them is acknowledged after them.
#ifndef TESSIV_STORE_ENGINE_H_
#define TESSIV_STORE_ENGINE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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
  Status GetForTransaction(const ResourcePath& path, std::optional<Document>* out) override;
  ListenerHandle Listen(ChangeListener listener) override;
  Sequence LastSequence() override;
  void Close() override;

 protected:
  // Starts the threads; the engine has loaded its last sequence and time.
  void Start(Sequence last_sequence, Timestamp last_commit_time);
  // Stops them after the queue drains. Engines call it first in their destructor.
  void Stop();

  // Commit-thread primitives: they see every group persisted so far and must not block
  // on Persist, which runs at the same time on the writer thread.
  virtual Status Load(const ResourcePath& path, std::optional<Document>* out) = 0;
  virtual Status QueryForCommit(const Query& query, std::vector<Document>* out) = 0;
  // Writer thread: makes the group durable in one step, recording `last` as the
  // store's sequence.
  virtual Status Persist(const std::map<std::string, Persisted>& group, Sequence last) = 0;

  // Microseconds since the epoch; commit times never go backwards.
  static int64_t NowMicros();

 private:
  struct Request {
    WriteBatch batch;
    std::function<void(Status, CommitResult)> done;
  };
  struct Accepted {
    std::function<void(Status, CommitResult)> done;
    CommitResult result;
  };
  struct Group {
    std::map<std::string, Persisted> docs;
    std::vector<CommitEvent> events;
    std::vector<Accepted> accepted;
    Sequence last = 0;
    Timestamp time;
  };

  void CommitLoop();
  void WriterLoop();
  // Applies one batch on top of the open group; false leaves the group untouched.
  void Apply(Request request);
  // Looks a document up in the pending groups, then in storage.
  Status Current(const std::string& key, const ResourcePath& path, std::optional<Document>* out);
  // Under mutex_: gives the open group to the idle writer.
  void HandOffLocked();
  // Under mutex_: a group failed to persist, so every pending commit built on it fails.
  std::vector<Accepted> DropOpenGroupLocked();
  void Publish(const CommitEvent& event);

  std::mutex mutex_;
  std::condition_variable commit_cv_;  // Requests arrived, or the writer became idle.
  std::condition_variable writer_cv_;  // A group was handed over, or shutting down.
  std::deque<Request> queue_;
  bool closing_ = false;
  bool stopped_ = true;
  bool commit_done_ = false;
  // Pending state. `open_` is filled by the commit thread; `writing_` is the group the
  // writer thread is persisting, if any.
  std::shared_ptr<Group> open_;
  std::shared_ptr<const Group> writing_;
  bool write_failed_ = false;
  Sequence applied_sequence_ = 0;  // Last sequence given to a commit, durable or not.
  Timestamp applied_time_;
  std::thread commit_thread_;
  std::thread writer_thread_;

  std::atomic<Sequence> last_sequence_{0};

  std::recursive_mutex listeners_mutex_;
  std::map<uint64_t, ChangeListener> listeners_;
  uint64_t next_listener_ = 1;
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_ENGINE_H_
