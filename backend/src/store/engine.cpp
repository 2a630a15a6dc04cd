/*
 * Implements the two-thread commit pipeline. Callers queue batches with CommitAsync, and the
 * commit thread moves them into its own backlog and applies each one against the pending groups
 * and storage. The writer thread persists one handed-off group at a time, then publishes its
 * events and acknowledges its commits. The queue, both groups, the failure and shutdown flags and
 * the applied sequence are all guarded by mutex_, while listener calls and acknowledgements run
 * outside it. Before Start and after Stop, CommitAsync refuses batches because stopped_ is set.
 */
#include "store/engine.h"

#include <pthread.h>

#include <chrono>

#include "clock/process_clock.h"
#include "store/apply.h"

namespace tessiv::store {
namespace {

// A group this large is written before more commits join it, which bounds the
// latency of the commits behind it.
constexpr std::size_t kMaxGroupDocuments = 8192;

}  // namespace

// Calling this after an engine's own Stop does no harm: the joins are skipped once the threads are
// gone.
EngineStore::~EngineStore() { Stop(); }

int64_t EngineStore::NowMicros() { return clock::NowMicros(); }

// Both sequences start at the stored one, so the first commit gets last_sequence + 1 and a time at
// least one microsecond after last_commit_time.
void EngineStore::Start(Sequence last_sequence, Timestamp last_commit_time) {
  last_sequence_ = last_sequence;
  applied_sequence_ = last_sequence;
  applied_time_ = last_commit_time;
  stopped_ = false;
  commit_thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "store-commit");
    CommitLoop();
  });
  writer_thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "store-writer");
    WriterLoop();
  });
}

// Close lets the commit thread finish only once its backlog and both groups are gone, and
// commit_done_ then ends the writer, so the joins return after every accepted commit was answered.
void EngineStore::Stop() {
  Close();
  if (commit_thread_.joinable()) commit_thread_.join();
  if (writer_thread_.joinable()) writer_thread_.join();
}

void EngineStore::Close() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  commit_cv_.notify_all();
}

Sequence EngineStore::LastSequence() { return last_sequence_.load(); }

// Invalid batches, and batches that arrive while the store is closing or stopped, are answered
// here on the caller's thread; refusals are answered later from the commit thread, and acceptances
// from the writer thread.
void EngineStore::CommitAsync(WriteBatch batch, std::function<void(Status, CommitResult)> done) {
  if (auto s = ValidateBatch(batch); !s.ok()) {
    done(s, {});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!closing_ && !stopped_) {
      queue_.push_back({std::move(batch), std::move(done)});
      commit_cv_.notify_one();
      return;
    }
  }
  done(Status::Unavailable("the store is shutting down"), {});
}

Status EngineStore::GetForTransaction(const ResourcePath& path, std::optional<Document>* out) {
  if (!path.is_document()) {
    return Status::InvalidArgument("'" + path.str() + "' is not a document path");
  }
  {
    std::lock_guard lock(mutex_);
    // The open group is searched before the writing one because it is newer. A hit may be an empty
    // optional, meaning a pending commit deleted the document.
    for (const Group* g : {static_cast<const Group*>(open_.get()), writing_.get()}) {
      if (!g) continue;
      if (auto it = g->docs.find(path.str()); it != g->docs.end()) {
        *out = it->second.after;
        return Status::Ok();
      }
    }
  }
  return Get(path, out);
}

ListenerHandle EngineStore::Listen(ChangeListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  // The handle erases under the same recursive mutex, so a listener can cancel itself while
  // Publish holds that lock on the same thread.
  return ListenerHandle([this, id] {
    std::lock_guard inner(listeners_mutex_);
    listeners_.erase(id);
  });
}

void EngineStore::Publish(const CommitEvent& event) {
  std::lock_guard lock(listeners_mutex_);
  // Listeners may cancel themselves (or others) while being called.
  std::vector<uint64_t> ids;
  ids.reserve(listeners_.size());
  // Ids are taken first, so listeners added during the loop miss this event.
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // The callback is copied before the call, so erasing its entry mid-call does not destroy the
    // running function.
    ChangeListener fn = it->second;
    fn(event);
  }
}

void EngineStore::HandOffLocked() {
  writing_ = std::move(open_);
  open_.reset();
  writer_cv_.notify_one();
}

// Returns the acknowledgements of commits built on the failed group. Rewinding applied_sequence_
// to the durable sequence lets the next commit reuse their numbers, and their events are never
// published.
std::vector<EngineStore::Accepted> EngineStore::DropOpenGroupLocked() {
  std::vector<Accepted> dropped;
  if (open_) dropped = std::move(open_->accepted);
  open_.reset();
  write_failed_ = false;
  applied_sequence_ = last_sequence_.load();
  return dropped;
}

void EngineStore::CommitLoop() {
  // Only the front of pending can be taken, so a request blocked on storage also holds back every
  // request behind it.
  std::deque<Request> pending;
  for (;;) {
    std::vector<Accepted> dropped;
    std::optional<Request> next;
    bool done = false;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (write_failed_) {
          auto more = DropOpenGroupLocked();
          for (auto& a : more) dropped.push_back(std::move(a));
        }
        if (!writing_ && open_) HandOffLocked();
        while (!queue_.empty()) {
          pending.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
        if (!pending.empty()) {
          // A transaction's queries are checked against storage, so it waits until
          // every pending group is on disk.
          const bool needs_storage = !pending.front().batch.query_checks.empty();
          // A full open group blocks new commits until the idle writer takes it; the hand-off then
          // empties open_ and the loop continues.
          const bool full = open_ && open_->docs.size() >= kMaxGroupDocuments;
          if (!(needs_storage && (open_ || writing_)) && !full) {
            next = std::move(pending.front());
            pending.pop_front();
            break;
          }
        } else if (closing_ && !open_ && !writing_) {
          commit_done_ = true;
          stopped_ = true;
          writer_cv_.notify_all();
          done = true;
          break;
        }
        // Failure acknowledgements are sent outside the lock before the loop waits again.
        if (!dropped.empty()) break;
        commit_cv_.wait(lock);
      }
    }
    for (auto& a : dropped) {
      a.done(Status::Unavailable("the store could not write an earlier commit to disk"), {});
    }
    // Apply runs without mutex_ and takes it itself only to join the open group, so callbacks may
    // call back into the store.
    if (next) Apply(std::move(*next));
    if (done) return;
  }
}

void EngineStore::WriterLoop() {
  for (;;) {
    std::shared_ptr<const Group> group;
    {
      std::unique_lock lock(mutex_);
      writer_cv_.wait(lock, [&] { return writing_ || commit_done_; });
      if (!writing_) return;
      group = writing_;
    }
    // Persist runs unlocked so the commit thread keeps filling the next group; writing_ stays set
    // meanwhile, so reads still find its documents.
    const Status persisted = Persist(group->docs, group->last);
    {
      std::lock_guard lock(mutex_);
      if (persisted.ok()) {
        last_sequence_ = group->last;
      } else {
        // The commit thread sees this flag and fails the open group, which was built on the
        // unwritten state.
        write_failed_ = true;
      }
      writing_.reset();
      commit_cv_.notify_one();
    }
    // These calls happen outside the lock. This single thread persists the next group only on its
    // next turn, so groups are announced and acknowledged in sequence order.
    if (persisted.ok()) {
      for (const auto& event : group->events) Publish(event);
      for (const auto& a : group->accepted) a.done(Status::Ok(), a.result);
    } else {
      const Status failure =
          Status::Unavailable("the store could not write to disk: " + persisted.message());
      for (const auto& a : group->accepted) a.done(failure, {});
    }
  }
}

Status EngineStore::Current(const std::string& key, const ResourcePath& path,
                            std::optional<Document>* out) {
  {
    std::lock_guard lock(mutex_);
    for (const Group* g : {static_cast<const Group*>(open_.get()), writing_.get()}) {
      if (!g) continue;
      if (auto it = g->docs.find(key); it != g->docs.end()) {
        *out = it->second.after;
        return Status::Ok();
      }
    }
  }
  // Not pending: storage holds the latest state, and only this thread adds pending state.
  return Load(path, out);
}

void EngineStore::Apply(Request req) {
  const WriteBatch& batch = req.batch;
  // Commit times rise strictly: with the clock at 1000 and the previous commit at 1000, this
  // commit gets 1001.
  const Timestamp now{std::max(NowMicros(), applied_time_.micros + 1)};

  std::vector<std::string> order;
  std::map<std::string, std::optional<Document>> current, before;
  std::map<std::string, bool> written;
  Status status;
  for (const Write& w : batch.writes) {
    const std::string& key = w.path.str();
    // On the first touch of a key, its pending or stored state is read once and kept as before for
    // the event; order records the first-touch order.
    if (!current.count(key)) {
      std::optional<Document> doc;
      status = Current(key, w.path, &doc);
      if (!status.ok()) break;
      order.push_back(key);
      before[key] = doc;
      current[key] = std::move(doc);
    }
    std::optional<Document> prior;
    // prior is the state just before this write; the access check compares it with the result.
    if (batch.check) prior = current[key];
    status = ApplyWrite(w, batch.transaction, now, &current[key]);
    if (!status.ok()) {
      // A caller refused this write must not learn whether the document exists.
      if (batch.check && DependsOnExistence(status)) {
        // The check judges the states WriteAsExpected gives when it returns true, and otherwise
        // permission is denied; a failing check replaces the existence error.
        std::optional<Document> as_before, as_after;
        const Status access =
            WriteAsExpected(w, now, prior, &as_before, &as_after)
                ? batch.check(w, as_before, as_after)
                : Status::PermissionDenied("Missing or insufficient permissions.");
        if (!access.ok()) status = access;
      }
      break;
    }
    if (batch.check) {
      status = batch.check(w, prior, current[key]);
      if (!status.ok()) break;
    }
    // Verify-only writes are checked but not recorded, so a batch that only verifies consumes a
    // sequence without changing documents.
    if (w.kind != Write::Kind::kVerify) written[key] = true;
  }
  // CommitLoop starts batches with query checks only when no group is pending, so QueryForCommit
  // sees every earlier commit. A result matches only with the same paths and versions in the same
  // order.
  for (std::size_t i = 0; status.ok() && i < batch.query_checks.size(); ++i) {
    const auto& check = batch.query_checks[i];
    std::vector<Document> docs;
    status = QueryForCommit(check.query, &docs);
    if (!status.ok()) break;
    bool same = docs.size() == check.expected.size();
    for (std::size_t j = 0; same && j < docs.size(); ++j) {
      same = docs[j].path.str() == check.expected[j].first &&
             docs[j].version == check.expected[j].second;
    }
    if (!same) {
      status = Status::Aborted("transaction conflict: a query on " + check.query.collection.str() +
                               " returns other documents now");
    }
  }
  // settled hears false before done on refusal, and true once the commit has joined the open
  // group, while done still waits for the disk.
  auto settled = std::move(req.batch.settled);
  if (!status.ok()) {
    // Refusals do not wait for the disk: nothing of theirs is written.
    if (settled) settled(false);
    req.done(status, {});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const Sequence seq = applied_sequence_ + 1;
    if (!open_) open_ = std::make_shared<Group>();
    CommitEvent event{seq, now, {}};
    for (const std::string& key : order) {
      if (!written.count(key)) continue;
      auto& after = current[key];
      const auto& prior = before[key];
      // Deleting a document that was absent leaves no change.
      if (!after && !prior) continue;
      if (after) {
        after->version = seq;
        after->update_time = now;
      }
      // before is set only when the key first enters the group, so it stays the stored state from
      // when the group began, while after takes each commit's result.
      auto [slot, fresh] = open_->docs.try_emplace(key);
      if (fresh) slot->second.before = prior;
      slot->second.after = after;
      event.changes.push_back({after ? after->path : prior->path, prior, after});
    }
    open_->events.push_back(std::move(event));
    open_->accepted.push_back({std::move(req.done), {seq, now}});
    open_->last = seq;
    open_->time = now;
    applied_sequence_ = seq;
    applied_time_ = now;
  }
  if (settled) settled(true);
}

}  // namespace tessiv::store
