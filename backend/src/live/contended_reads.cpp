/*
 * Gives each read path to one holder at a time for hold_micros, while others queue in arrival
 * order. Each holder's paths are tracked so Release or Forget can pass all of them on. A turn
 * passes to the next waiter on release or expiry, and expiry is noticed by ExpireDue or by another
 * holder asking. Resume callbacks are gathered under the mutex and run after it is released, so a
 * callback may call back in.
 */
#include "live/contended_reads.h"

#include <algorithm>

namespace tessiv::live {

namespace {

void RunAll(std::vector<ContendedReads::Resume>& run) {
  for (auto& resume : run) resume();
}

}  // namespace

ContendedReads::ContendedReads(int64_t hold_micros, std::function<int64_t()> now_micros)
    : hold_micros_(hold_micros), now_(std::move(now_micros)) {}

void ContendedReads::Acquire(const std::string& path, Holder holder, Resume resume) {
  std::vector<Resume> run;
  {
    std::lock_guard lock(mutex_);
    auto it = turns_.find(path);
    // An expired turn is passed on first. If someone was waiting, they get it and this caller
    // queues behind them.
    if (it != turns_.end() && it->second.holder != holder && it->second.until <= now_()) {
      PassOnLocked(path, &run);
      it = turns_.find(path);
    }
    if (it == turns_.end()) {
      Turn& turn = turns_[path];
      turn.holder = holder;
      turn.until = now_() + hold_micros_;
      held_[holder].push_back(path);
      run.push_back(std::move(resume));
    } else if (it->second.holder == holder) {
      run.push_back(std::move(resume));
    } else {
      it->second.waiting.push_back({holder, std::move(resume)});
    }
  }
  RunAll(run);
}

void ContendedReads::Release(Holder holder) {
  std::vector<Resume> run;
  {
    std::lock_guard lock(mutex_);
    ReleaseLocked(holder, &run);
  }
  RunAll(run);
}

void ContendedReads::Forget(Holder holder) {
  std::vector<Resume> run;
  {
    std::lock_guard lock(mutex_);
    for (auto& [path, turn] : turns_) {
      // Forgotten holders also leave every queue, so their resumes never run.
      std::erase_if(turn.waiting, [holder](const Waiter& w) { return w.holder == holder; });
    }
    ReleaseLocked(holder, &run);
  }
  RunAll(run);
}

bool ContendedReads::ExpireDue() {
  std::vector<Resume> run;
  bool held;
  {
    std::lock_guard lock(mutex_);
    const int64_t now = now_();
    std::vector<std::string> due;
    for (const auto& [path, turn] : turns_) {
      if (turn.until <= now) due.push_back(path);
    }
    for (const auto& path : due) PassOnLocked(path, &run);
    held = !turns_.empty();
  }
  RunAll(run);
  return held;
}

void ContendedReads::ReleaseLocked(Holder holder, std::vector<Resume>* run) {
  auto it = held_.find(holder);
  if (it == held_.end()) return;
  // Moved out and erased first, since PassOnLocked also edits held_.
  const std::vector<std::string> paths = std::move(it->second);
  held_.erase(it);
  for (const auto& path : paths) {
    auto turn = turns_.find(path);
    if (turn != turns_.end() && turn->second.holder == holder) PassOnLocked(path, run);
  }
}

void ContendedReads::PassOnLocked(const std::string& path, std::vector<Resume>* run) {
  auto it = turns_.find(path);
  if (it == turns_.end()) return;
  Turn& turn = it->second;
  if (auto held = held_.find(turn.holder); held != held_.end()) {
    std::erase(held->second, path);
    if (held->second.empty()) held_.erase(held);
  }
  if (turn.waiting.empty()) {
    turns_.erase(it);
    return;
  }
  Waiter next = std::move(turn.waiting.front());
  turn.waiting.pop_front();
  turn.holder = next.holder;
  // The next holder gets a fresh window from now, not what remained of the old one.
  turn.until = now_() + hold_micros_;
  held_[next.holder].push_back(path);
  run->push_back(std::move(next.resume));
}

}  // namespace tessiv::live
