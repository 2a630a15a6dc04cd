// Takes turns on documents that several optimistic transactions want at once.
//
// Optimistic transactions on one hot document mostly abort: they all read the same
// version, one commit wins and the others start again. Here a transactional read of a
// document another transaction is reading waits for that transaction's commit to be
// settled, then reads the version it made. Turns only order the reads: commits still
// carry their preconditions, so a turn that ends early or late costs time, never
// correctness. A turn held longer than `hold` passes on anyway (a transaction that
// gave up without committing, or two transactions waiting on each other).
#ifndef TESSIV_LIVE_CONTENDED_READS_H_
#define TESSIV_LIVE_CONTENDED_READS_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessiv::live {

class ContendedReads {
 public:
  using Resume = std::function<void()>;
  using Holder = const void*;

  ContendedReads(int64_t hold_micros, std::function<int64_t()> now_micros);

  // Runs `resume` at once when `holder` may read `path` now, else when its turn comes.
  void Acquire(const std::string& path, Holder holder, Resume resume);

  // The holder's transaction is settled: each document it holds goes to the next reader.
  void Release(Holder holder);

  // A holder that goes away: its turns pass on and its waiting reads are dropped.
  void Forget(Holder holder);

  // Passes on turns held past their time. Answers whether any turn is still held.
  bool ExpireDue();

 private:
  struct Waiter {
    Holder holder;
    Resume resume;
  };
  struct Turn {
    Holder holder = nullptr;
    int64_t until = 0;
    std::deque<Waiter> waiting;
  };

  // Ends the current turn on `path`; the next reader's resume goes to `run`.
  void PassOnLocked(const std::string& path, std::vector<Resume>* run);
  void ReleaseLocked(Holder holder, std::vector<Resume>* run);

  const int64_t hold_micros_;
  const std::function<int64_t()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Turn> turns_;
  std::unordered_map<Holder, std::vector<std::string>> held_;
};

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_CONTENDED_READS_H_
