#include "store/engine.h"

#include <chrono>

#include "store/apply.h"

namespace tessiv::store {

EngineStore::~EngineStore() { Stop(); }

int64_t EngineStore::NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void EngineStore::Start(Sequence last_sequence, Timestamp last_commit_time) {
  last_sequence_ = last_sequence;
  last_time_ = last_commit_time;
  stopped_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void EngineStore::Stop() {
  Close();
  if (thread_.joinable()) thread_.join();
}

void EngineStore::Close() {
  std::lock_guard lock(queue_mutex_);
  closing_ = true;
  queue_cv_.notify_all();
}

Sequence EngineStore::LastSequence() { return last_sequence_.load(); }

void EngineStore::CommitAsync(WriteBatch batch, std::function<void(Status, CommitResult)> done) {
  if (auto s = ValidateBatch(batch); !s.ok()) {
    done(s, {});
    return;
  }
  {
    std::lock_guard lock(queue_mutex_);
    if (!closing_ && !stopped_) {
      queue_.push_back({std::move(batch), std::move(done)});
      queue_cv_.notify_one();
      return;
    }
  }
  done(Status::Unavailable("the store is shutting down"), {});
}

ListenerHandle EngineStore::Listen(ChangeListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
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
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    ChangeListener fn = it->second;
    fn(event);
  }
}

void EngineStore::Loop() {
  std::deque<Request> pending;
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [&] { return closing_ || !queue_.empty() || !pending.empty(); });
      while (!queue_.empty()) {
        pending.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      if (pending.empty() && closing_) {
        stopped_ = true;
        return;
      }
    }
    RunGroup(pending);
  }
}

void EngineStore::RunGroup(std::deque<Request>& pending) {
  std::map<std::string, Persisted> group;
  struct Outcome {
    Request request;
    Status status;
    CommitResult result;
  };
  std::vector<Outcome> outcomes;
  std::vector<CommitEvent> events;
  Sequence seq = last_sequence_;
  Timestamp time = last_time_;

  while (!pending.empty()) {
    // A transaction's queries are checked against stored state, so they start a group.
    if (!pending.front().batch.query_checks.empty() && !group.empty()) break;
    Request req = std::move(pending.front());
    pending.pop_front();
    const WriteBatch& batch = req.batch;
    const Timestamp now{std::max(NowMicros(), time.micros + 1)};

    std::vector<std::string> order;
    std::map<std::string, std::optional<Document>> current, before;
    std::map<std::string, bool> written;
    Status status;
    for (const Write& w : batch.writes) {
      const std::string& key = w.path.str();
      if (!current.count(key)) {
        std::optional<Document> doc;
        if (auto g = group.find(key); g != group.end()) {
          doc = g->second.after;
        } else {
          status = Load(w.path, &doc);
          if (!status.ok()) break;
        }
        order.push_back(key);
        before[key] = doc;
        current[key] = std::move(doc);
      }
      std::optional<Document> prior;
      if (batch.check) prior = current[key];
      status = ApplyWrite(w, batch.transaction, now, &current[key]);
      if (!status.ok()) break;
      if (batch.check) {
        status = batch.check(w, prior, current[key]);
        if (!status.ok()) break;
      }
      if (w.kind != Write::Kind::kVerify) written[key] = true;
    }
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
        status = Status::Aborted("transaction conflict: a query on " +
                                 check.query.collection.str() + " returns other documents now");
      }
    }
    if (!status.ok()) {
      outcomes.push_back({std::move(req), status, {}});
      continue;
    }
    ++seq;
    time = now;
    CommitEvent event{seq, now, {}};
    for (const std::string& key : order) {
      if (!written.count(key)) continue;
      auto& after = current[key];
      const auto& prior = before[key];
      if (!after && !prior) continue;
      if (after) {
        after->version = seq;
        after->update_time = now;
      }
      auto [slot, fresh] = group.try_emplace(key);
      if (fresh) slot->second.before = prior;
      slot->second.after = after;
      event.changes.push_back({after ? after->path : prior->path, prior, after});
    }
    events.push_back(std::move(event));
    outcomes.push_back({std::move(req), Status::Ok(), {seq, now}});
  }

  if (!events.empty()) {
    Status persisted = Persist(group, seq);
    if (!persisted.ok()) {
      for (auto& o : outcomes) {
        if (o.status.ok()) {
          o.status =
              Status::Unavailable("the store could not write to disk: " + persisted.message());
        }
      }
      events.clear();
    } else {
      last_time_ = time;
      last_sequence_ = seq;
    }
  }
  for (const auto& event : events) Publish(event);
  for (auto& o : outcomes) o.request.done(o.status, o.result);
}

}  // namespace tessiv::store
