// Check-in storm: every member of one organisation checks in within ten seconds, as
// on a Monday morning. Measures submit-to-credited-balance latency (the check-in's
// create, the trigger, the Zidaz transaction) against plain durable document writes
// paced the same way in the same run, on the SQLite store.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "wellbeing/checkin_credit.h"
#include "zidaz/zidaz.h"

namespace {

using namespace tessiv;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 2000;
constexpr int kWindowMillis = 10'000;
// Each of the 64 threads takes every 64th submission, so threads 0 to 15 handle 32 of the 2000 and
// the rest handle 31.
constexpr int kSubmitters = 64;

// Takes index p·n truncated, unlike the rounding in the other benchmarks: 2000 samples give index
// 1980 at 0.99 and 1000 at 0.5. An empty list yields 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

std::string Uid(int i) { return "user" + std::to_string(i); }

// Runs op(i) for i in [0, kUsers), the i-th at window × i / kUsers, on many threads.
template <typename Op>
void Paced(Clock::time_point start, Op op) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kSubmitters; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes i = t, t+64, t+128 and so on. Each op waits until start + 5 ms × i (10,000
      // ms × i / 2000), so i = 1000 fires at 5 s. The 64-bit product keeps 10,000,000 × 1999 from
      // overflowing int.
      for (int i = t; i < kUsers; i += kSubmitters) {
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(int64_t{kWindowMillis} * 1000 * i / kUsers));
        op(i);
      }
    });
  }
  // Returns only after every op has run.
  for (auto& th : threads) th.join();
}

store::Status Put(store::Store& s, std::vector<store::Write> writes) {
  store::WriteBatch batch;
  batch.writes = std::move(writes);
  return s.Commit(std::move(batch));
}

}  // namespace

int main() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessiv-storm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::unique_ptr<store::Store> store;
  if (auto s = store::OpenSqliteStore({(dir / "store.db").string(), 4, 0}, &store); !s.ok()) {
    std::fprintf(stderr, "cannot open the store: %s\n", s.ToString().c_str());
    return 1;
  }
  // The organisation and the 2000 user documents are committed 400 at a time, before anything is
  // timed.
  std::vector<store::Write> seed{
      store::Write::Set(common::MustPath("orgs/acme"), {{"name", "Acme"}})};
  for (int i = 0; i < kUsers; ++i) {
    seed.push_back(store::Write::Set(common::MustPath(common::UserPath("acme", Uid(i))),
                                     {{"displayName", Uid(i)}, {"isActive", true}}));
    if (seed.size() == 400) {
      Put(*store, std::move(seed));
      seed.clear();
    }
  }
  if (!seed.empty()) Put(*store, std::move(seed));

  // Floor: a plain durable create per user, paced like the storm.
  std::vector<double> plain(kUsers);
  // The floor runs before the trigger runner starts, on a separate notes collection, with each
  // single create timed on its own in milliseconds.
  Paced(Clock::now(), [&](int i) {
    const auto t0 = Clock::now();
    auto s =
        Put(*store, {store::Write::Create(common::MustPath("orgs/acme/notes/n" + std::to_string(i)),
                                          {{"text", "note"}, {"n", i}})});
    plain[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!s.ok()) std::fprintf(stderr, "plain write failed: %s\n", s.ToString().c_str());
  });

  // The credit definition is registered before Start, and the storm below begins only after Start
  // succeeds.
  triggers::TriggerRunner runner(*store);
  wellbeing::CheckinCredit credit(*store);
  runner.Register(credit.Definition());
  if (auto s = runner.Start(); !s.ok()) return 1;

  std::vector<Clock::time_point> submitted(kUsers), credited(kUsers);
  std::vector<char> done(kUsers, 0);
  std::mutex mutex;
  std::atomic<int> credited_count{0};
  // The listener stamps the first commit that writes a four-segment path whose third segment is
  // "wallets". The number after the four-character "user" prefix of the last segment gives the
  // user index, and done keeps later writes to that wallet from moving credited[i].
  auto watch = store->Listen([&](const store::CommitEvent& e) {
    const auto now = Clock::now();
    for (const auto& c : e.changes) {
      const auto& seg = c.path.segments();
      if (seg.size() != 4 || seg[2] != "wallets" || !c.after) continue;
      const int i = std::atoi(seg[3].c_str() + 4);
      // Shares its mutex with the submit stamps below, because listener callbacks and submitter
      // threads touch the same vectors.
      std::lock_guard lock(mutex);
      if (!done[i]) {
        done[i] = 1;
        credited[i] = now;
        ++credited_count;
      }
    }
  });

  std::atomic<int> refused{0};
  const auto storm_start = Clock::now();
  Paced(storm_start, [&](int i) {
    const std::string id = Uid(i) + "_2026-W51";
    auto write = store::Write::Create(
        common::MustPath("orgs/acme/checkins/" + id),
        {{"id", id},
         {"orgId", "acme"},
         {"userId", Uid(i)},
         {"weekKey", "2026-W51"},
         {"status", i % 10 == 0 ? "on_leave" : "working"},
         {"score", 3.6},
         {"submittedAt", store::ServerValue{store::ServerValue::Kind::kServerTimestamp, {}}}});
    // The Missing precondition in a transactional batch makes the create fail if the check-in
    // already exists; each failed commit counts as refused.
    write.precondition = store::Precondition::Missing();
    store::WriteBatch batch;
    batch.transaction = true;
    batch.writes.push_back(std::move(write));
    {
      // submitted[i] is stamped before Commit, so the latency covers the check-in's own commit as
      // well as the trigger and the wallet write.
      std::lock_guard lock(mutex);
      submitted[i] = Clock::now();
    }
    if (!store->Commit(std::move(batch)).ok()) ++refused;
  });
  // Waits for the runner to go idle before the listener is cancelled and the runner stopped, so
  // late credits are still stamped.
  runner.WaitIdle(120'000'000);
  const auto storm_end = Clock::now();
  watch.Cancel();
  runner.Stop();

  // Only credited users enter the latency list; last becomes the latest credit time, which ends
  // the throughput span.
  std::vector<double> latency;
  Clock::time_point last = storm_start;
  for (int i = 0; i < kUsers; ++i) {
    if (!done[i]) continue;
    latency.push_back(
        std::chrono::duration<double, std::milli>(credited[i] - submitted[i]).count());
    last = std::max(last, credited[i]);
  }
  // Every balance must be exactly one credit.
  int wrong = 0;
  for (int i = 0; i < kUsers; ++i) {
    std::optional<store::Document> wallet;
    store->Get(common::MustPath(zidaz::WalletPath("acme", Uid(i))), &wallet);
    // One user in ten checked in as on_leave and expects a balance of 20, and the others expect
    // 80. A missing wallet or balance counts as wrong through the -1 fallback.
    const int64_t want = i % 10 == 0 ? 20 : 80;
    if (!wallet || common::IntField(wallet->fields, "balance").value_or(-1) != want) ++wrong;
  }
  const double seconds = std::chrono::duration<double>(last - storm_start).count();
  const double plain_p99 = Percentile(plain, 0.99);
  const double storm_p99 = Percentile(latency, 0.99);
  std::printf("check-in storm: %d users within %d s on SQLite (fsync)\n", kUsers,
              kWindowMillis / 1000);
  std::printf("  credited: %d of %d, wrong balances: %d, refused submissions: %d\n",
              credited_count.load(), kUsers, wrong, refused.load());
  // The 1e-9 floors avoid dividing by zero when no credit was seen or the plain p99 is zero.
  std::printf("  throughput: %.0f check-ins/s credited (%.1f s from first submit to last credit)\n",
              latency.size() / std::max(seconds, 1e-9), seconds);
  std::printf("  submit -> credited balance: p50 %.2f ms, p99 %.2f ms\n", Percentile(latency, 0.5),
              storm_p99);
  std::printf("  plain document write:       p50 %.2f ms, p99 %.2f ms\n", Percentile(plain, 0.5),
              plain_p99);
  std::printf("  ratio check-in p99 / plain write p99: %.2fx (target <= 3x)\n",
              storm_p99 / std::max(plain_p99, 1e-9));
  (void)storm_end;
  store.reset();
  std::filesystem::remove_all(dir);
  // Exits with 1 unless every wallet holds its expected balance and all 2000 users were credited.
  return wrong == 0 && credited_count.load() == kUsers ? 0 : 1;
}
