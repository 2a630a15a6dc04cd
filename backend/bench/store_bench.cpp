// Equality-filtered queries on the SQLite store must cost what they return, not what
// the collection holds: one user's 24 newest check-ins among 500,000, next to the same
// query on a collection a hundred times smaller (the floor).
// Usage: store_bench [--quick]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tessiv::store;

// Returns the parsed path and discards Parse's result; every caller passes a fixed pattern.
ResourcePath P(const std::string& s) {
  ResourcePath p;
  (void)ResourcePath::Parse(s, &p);
  return p;
}

// Nearest-rank percentile on a sorted copy, with the index rounded from p·(n−1). For 2000 timings,
// p 0.99 gives 1979.01 + 0.5, truncated to index 1979, and p 0.5 gives index 1000.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

struct Result {
  double p50, p99;
};

// Builds a fresh store of users × per_user check-ins in dir and times `queries` random single-user
// queries. It prints and returns p50 and p99 in microseconds, then deletes the folder; any store
// failure aborts the whole run.
Result Measure(const std::string& dir, int users, int per_user, int queries) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::unique_ptr<Store> store;
  if (!OpenSqliteStore({dir + "/store.db", 2, 0}, &store).ok()) std::abort();
  const auto load_start = Clock::now();
  WriteBatch batch;
  // Weeks run in the outer loop and users in the inner one, so each user's rows are spread across
  // the whole load rather than written together.
  for (int week = 0; week < per_user; ++week) {
    for (int u = 0; u < users; ++u) {
      const std::string uid = "user" + std::to_string(u);
      batch.writes.push_back(
          Write::Create(P("orgs/o1/checkins/" + uid + "_" + std::to_string(week)),
                        {{"userId", uid},
                         {"weekStart", Timestamp{int64_t{week} * 604'800'000'000}},
                         {"score", 3.6},
                         {"mood", "bien"},
                         {"isAnonymous", false}}));
      // Commits whenever the batch reaches the store's limit; the remainder is committed after the
      // loops.
      if (batch.writes.size() == kMaxWritesPerBatch) {
        if (!store->Commit(std::move(batch)).ok()) std::abort();
        batch = {};
      }
    }
  }
  if (!batch.writes.empty() && !store->Commit(std::move(batch)).ok()) std::abort();
  const double load_s = std::chrono::duration<double>(Clock::now() - load_start).count();

  // Fixed seed, so for a given user count, repeated runs query the same users in the same order.
  std::mt19937 rng(42);
  std::vector<double> times;
  for (int i = 0; i < queries; ++i) {
    Query q{P("orgs/o1/checkins"),
            {{FieldPath({"userId"}), FilterOp::kEqual, "user" + std::to_string(rng() % users)}},
            OrderBy{FieldPath({"weekStart"}), true},
            24,
            {}};
    std::vector<Document> docs;
    const auto s = Clock::now();
    // The query must return exactly min(24, per_user) documents, which is 24 here; a shorter
    // answer aborts the run rather than timing a wrong result.
    if (!store->RunQuery(q, &docs).ok() ||
        docs.size() != static_cast<std::size_t>(std::min(24, per_user)))
      std::abort();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
  }
  std::printf("  %7d check-ins loaded in %.1f s; query p50 %.0f us, p99 %.0f us\n",
              users * per_user, load_s, Percentile(times, 0.5), Percentile(times, 0.99));
  std::filesystem::remove_all(dir);
  return {Percentile(times, 0.5), Percentile(times, 0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("tessiv-store-bench-" + std::to_string(::getpid())))
                              .string();
  const int per_user = 100;
  const int big_users = quick ? 500 : 5000;
  std::printf("store_bench: one user's 24 newest check-ins (equality + order + limit)\n");
  // Full run: the floor is 50 users × 100 = 5,000 check-ins against 500,000. With --quick it is
  // 500 against 50,000.
  const Result small = Measure(dir + "/small", big_users / 100, per_user, 2000);
  const Result big = Measure(dir + "/big", big_users, per_user, 2000);
  // A ratio near 1 means the query costs the same over a hundred times more rows.
  std::printf("%-16s %-28s %10.1f %-6s | floor (%s) %10.1f %-6s | ratio %6.2f | target %s\n",
              "equality query", ("p99 among " + std::to_string(big_users * per_user)).c_str(),
              big.p99, "us", "100x smaller", small.p99, "us", big.p99 / small.p99,
              "p99 < 1000 us, ratio ~1");
  return 0;
}
