/*
 * Runs registered trigger handlers for document changes that match a trigger's path pattern and
 * change kind. The store's commit listener calls OnCommit, which filters each commit's changes and
 * queues them under the commit's sequence. A single worker thread first runs every catch-up from
 * the saved cursor time, then drains the queue in batches and retries failing handlers with
 * backoff. handled_ tracks the last sequence fully processed, which WaitIdle waits on, and a
 * cursor document records the last handled commit for the next Start. mutex_ guards queue_, busy_,
 * stopping_ and handled_, and changed_ wakes both the worker and the waiters.
 */
#include "triggers/trigger_runner.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace tessiv::triggers {

namespace {

using store::Status;

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Returns 0 when there is no cursor or its commitTime is missing or not a timestamp; Start then
// catches up from time 0.
int64_t CursorTime(const std::optional<store::Document>& doc) {
  if (!doc) return 0;
  auto it = doc->fields.find("commitTime");
  if (it == doc->fields.end() || it->second.type() != store::Value::Type::kTimestamp) return 0;
  return it->second.as_timestamp().micros;
}

}  // namespace

// Matches only a path with the same number of segments, each equal to its pattern part or matched
// by "*". A "*" never spans several segments.
bool MatchesPattern(const std::string& pattern, const store::ResourcePath& path) {
  const auto parts = Split(pattern);
  const auto& segments = path.segments();
  if (parts.size() != segments.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] != "*" && parts[i] != segments[i]) return false;
  }
  return true;
}

TriggerRunner::TriggerRunner(store::Store& store, TriggerOptions options)
    : store_(store), options_(std::move(options)) {
  // Start reports an empty cursor_path_ as an invalid cursor path option.
  store::ResourcePath::ParseDocument(options_.cursor_path, &cursor_path_);
}

// Stopping here joins the worker before the members it uses are destroyed.
TriggerRunner::~TriggerRunner() { Stop(); }

// OnCommit and the worker read definitions_ without the lock, so every Register call belongs
// before Start.
void TriggerRunner::Register(TriggerDefinition definition) {
  definitions_.push_back(std::move(definition));
}

bool TriggerRunner::Wants(const TriggerDefinition& definition, const store::Change& change) const {
  // A change is a create when only after is set, a delete when only before is set, and an update
  // when both are; one with neither matches no kind.
  const bool created = !change.before && change.after;
  const bool deleted = change.before && !change.after;
  const bool updated = change.before && change.after;
  if (!((created && definition.on_create) || (updated && definition.on_update) ||
        (deleted && definition.on_delete))) {
    return false;
  }
  return MatchesPattern(definition.pattern, change.path);
}

void TriggerRunner::OnCommit(const store::CommitEvent& event) {
  // Each change is paired with the index of every definition that wants it, so one change can
  // reach several triggers.
  Pending pending{event.sequence, event.commit_time, {}};
  for (const auto& change : event.changes) {
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      if (Wants(definitions_[i], change)) pending.changes.emplace_back(i, change);
    }
  }
  {
    std::lock_guard lock(mutex_);
    // An empty commit advances handled_ at once only when nothing is queued or being handled.
    // Otherwise it is queued even when empty, so handled_ never jumps past an earlier commit still
    // waiting. busy_ is true during catch-up, so every commit in that window is queued.
    if (pending.changes.empty() && queue_.empty() && !busy_) {
      handled_ = std::max(handled_, event.sequence);
    } else {
      queue_.push_back(std::move(pending));
    }
  }
  changed_.notify_all();
}

Status TriggerRunner::Start() {
  if (cursor_path_.empty()) {
    return Status::InvalidArgument("'" + options_.cursor_path + "' is not a document path");
  }
  std::optional<store::Document> cursor;
  // The cursor is read before listening starts, so since reflects the last commit handled by the
  // previous run.
  if (auto s = store_.Get(cursor_path_, &cursor); !s.ok()) return s;
  listener_ = store_.Listen([this](const store::CommitEvent& e) { OnCommit(e); });
  // The listener is installed before the sequence is read, so every commit after listening_from
  // reaches OnCommit.
  const store::Sequence listening_from = store_.LastSequence();
  // The catch-up window reaches catch_up_margin_micros behind the saved commit time, clamped at 0.
  // For example, a commitTime of 5,000,000 with a margin of 1,000,000 gives since = 4,000,000;
  // with no cursor, since is 0.
  const int64_t since =
      cursor ? std::max<int64_t>(0, CursorTime(cursor) - options_.catch_up_margin_micros) : 0;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    // busy_ stays true through catch-up so OnCommit queues commits instead of marking them handled
    // before the catch-ups finish.
    busy_ = true;
  }
  worker_ = std::thread([this, since, listening_from] {
    // Commits made before the listener existed are found by the catch-ups.
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      if (!definitions_[i].catch_up) continue;
      // The retry delay starts at 10,000 microseconds and doubles (20,000, 40,000, ...) up to
      // max_retry_delay_micros. The wait ends early, and the worker exits, once Stop sets
      // stopping_.
      int64_t delay = 10'000;
      for (;;) {
        Status s = definitions_[i].catch_up(since);
        if (s.ok()) break;
        std::cerr << "[triggers] " << definitions_[i].name
                  << " catch-up failed, retrying: " << s.ToString() << "\n";
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::microseconds(delay), [this] { return stopping_; }))
          return;
        delay = std::min(delay * 2, options_.max_retry_delay_micros);
      }
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      // With nothing queued, the catch-ups cover every commit up to listening_from, so WaitIdle
      // may return for them.
      if (queue_.empty()) handled_ = std::max(handled_, listening_from);
    }
    changed_.notify_all();
    Loop();
  });
  return Status::Ok();
}

void TriggerRunner::Stop() {
  listener_.Cancel();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Stop also runs from the destructor. join is skipped when no worker is running, so a runner
  // that was never started, or is already stopped, can be stopped again.
  if (worker_.joinable()) worker_.join();
}

bool TriggerRunner::WaitIdle(int64_t timeout_micros) {
  // The target is the store's last sequence at the time of the call, so later commits are not
  // waited for. Returns false if handled_ has not reached it before the timeout.
  const store::Sequence target = store_.LastSequence();
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::microseconds(timeout_micros),
                           [&] { return handled_ >= target; });
}

void TriggerRunner::Loop() {
  for (;;) {
    std::vector<Pending> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::size_t count = 0;
      // Whole commits are taken until their change count reaches max_batch, always at least one.
      // With max_batch 100 and queued sizes 60, 60 and 10, the batch takes the first two (120
      // changes).
      while (!queue_.empty() && (batch.empty() || count < options_.max_batch)) {
        count += queue_.front().changes.size();
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      busy_ = true;
    }
    Handle(batch);
    {
      std::lock_guard lock(mutex_);
      // After Stop, the batch is not marked handled, even if Handle finished it.
      if (stopping_) return;
      // The queue is in commit order, so the last entry carries the batch's highest sequence.
      handled_ = std::max(handled_, batch.back().sequence);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

// Each definition gets one call with all of its changes from the whole batch, in commit order.
// Definitions are served in registration order, and a later one waits until an earlier one's
// handler succeeds.
void TriggerRunner::Handle(std::vector<Pending>& batch) {
  bool any = false;
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    std::vector<store::Change> changes;
    for (auto& pending : batch) {
      for (auto& [index, change] : pending.changes) {
        if (index == i) changes.push_back(change);
      }
    }
    if (changes.empty()) continue;
    any = true;
    int64_t delay = 10'000;
    for (;;) {
      Status s = definitions_[i].handle(changes);
      if (s.ok()) break;
      std::cerr << "[triggers] " << definitions_[i].name << " failed, retrying: " << s.ToString()
                << "\n";
      std::unique_lock lock(mutex_);
      // On shutdown the changes stay unhandled; the next start's catch-up redoes them.
      if (changed_.wait_for(lock, std::chrono::microseconds(delay), [this] { return stopping_; }))
        return;
      delay = std::min(delay * 2, options_.max_retry_delay_micros);
    }
  }
  // The cursor moves only when some handler received changes, and it records the batch's last
  // commit.
  if (any) SaveCursor(batch.back().sequence, batch.back().commit_time);
}

// Overwrites the cursor document with the sequence and commitTime; Start reads commitTime back
// through CursorTime.
void TriggerRunner::SaveCursor(store::Sequence sequence, store::Timestamp commit_time) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(
      cursor_path_, {{"sequence", store::Value(sequence)}, {"commitTime", commit_time}}));
  // A lost cursor only widens the next catch-up; the handlers are idempotent.
  if (Status s = store_.Commit(std::move(batch)); !s.ok()) {
    std::cerr << "[triggers] cannot save the cursor: " << s.ToString() << "\n";
  }
}

}  // namespace tessiv::triggers
