// The weekly statistics of a large organisation: 10,000 members in 500 services with 52
// weeks of check-ins on the SQLite store. Measures the whole weekly computation (read,
// compute every scope, write the documents) next to reading, once, the check-ins it
// needs, in the same run; and the memory the computation takes.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/records.h"
#include "manager/engine.h"
#include "manager/stats_job.h"
#include "store/store.h"

namespace {

using namespace tessiv;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 10'000;
constexpr int kServices = 500;
constexpr int kWeeks = 52;
constexpr const char* kLastWeek = "2026-W50";
constexpr const char* kKeys[] = {"charge", "collaboration", "management", "engagement",
                                 "clarteAutonomie"};

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// kB of the process's resident memory: now ("VmRSS") or at its peak ("VmHWM").
long MemoryKb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size() + 1));
  }
  return -1;
}

// The memory of the computation alone, in a fresh process on the seeded folder: its
// resident memory once the store is open, and its peak after computing.
int MeasureMemory(const std::string& file) {
  std::unique_ptr<store::Store> store;
  if (!store::OpenSqliteStore({file, 4, 0}, &store).ok()) return 1;
  const long before = MemoryKb("VmRSS:");
  jobs::TimeZoneCache zones;
  if (!manager::ComputeWeek(*store, zones, "big", kLastWeek).ok()) return 1;
  const long peak = MemoryKb("VmHWM:");
  std::printf(
      "  memory (fresh process): %ld MiB with the store open, peak %ld MiB computing "
      "(+%ld MiB)\n",
      before / 1024, peak / 1024, (peak - before) / 1024);
  store->Close();
  return 0;
}

bool Commit(store::Store& s, std::vector<store::Write>* writes) {
  store::WriteBatch batch;
  batch.writes = std::move(*writes);
  writes->clear();
  auto st = s.Commit(std::move(batch));
  if (!st.ok()) std::fprintf(stderr, "seed failed: %s\n", st.ToString().c_str());
  return st.ok();
}

bool Seed(store::Store& s) {
  std::mt19937 rng(42);
  std::vector<store::Write> w;
  auto add = [&](const std::string& path, store::Map fields) {
    w.push_back(store::Write::Set(common::MustPath(path), std::move(fields)));
    return w.size() < 500 || Commit(s, &w);
  };
  add("orgs/big", {{"name", "Grande organisation"}});
  // Twenty divisions of about twenty-five services, two levels below each.
  for (int i = 0; i < kServices; ++i) {
    store::Value parent = nullptr;
    if (i >= 20) parent = "s" + std::to_string(i < 120 ? i % 20 : 20 + i % 100);
    if (!add("orgs/big/services/s" + std::to_string(i),
             {{"name", "Service " + std::to_string(i)}, {"parentId", parent}})) {
      return false;
    }
  }
  for (int m = 0; m < kMembers; ++m) {
    if (!add(common::UserPath("big", "m" + std::to_string(m)),
             {{"isActive", true}, {"primaryServiceId", "s" + std::to_string(rng() % kServices)}})) {
      return false;
    }
  }
  const auto weeks = manager::WeeksEndingWith(kLastWeek, kWeeks);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int m = 0; m < kMembers; ++m) {
    const std::string uid = "m" + std::to_string(m);
    for (const auto& week : weeks) {
      const double roll = unit(rng);
      if (roll < 0.12) continue;
      const std::string status = roll < 0.2 ? "on_leave" : roll < 0.23 ? "sick" : "working";
      store::Map fields{{"userId", uid}, {"weekKey", week}, {"status", status}, {"version", 1}};
      if (status == "working") {
        store::Map answers;
        int sum = 0;
        for (const char* k : kKeys) {
          const int v = 1 + static_cast<int>(rng() % 5);
          answers[k] = v;
          sum += v;
        }
        fields["answers"] = std::move(answers);
        fields["score"] = sum / 5.0;
      }
      if (!add("orgs/big/checkins/" + uid + "_" + week, std::move(fields))) return false;
    }
  }
  return w.empty() || Commit(s, &w);
}

std::size_t ReadCheckins(store::Store& s, const std::vector<std::string>& weeks) {
  store::Array keys;
  std::size_t n = 0;
  // At most 30 values per "in": several queries for a year.
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    keys.push_back(weeks[i]);
    if (keys.size() < store::kMaxInValues && i + 1 < weeks.size()) continue;
    store::Query q;
    q.collection = common::MustPath("orgs/big/checkins");
    q.filters.push_back(common::MakeFilter("weekKey", store::FilterOp::kIn, std::move(keys)));
    keys.clear();
    std::vector<store::Document> docs;
    if (auto st = s.RunQuery(q, &docs); !st.ok())
      std::fprintf(stderr, "%s\n", st.ToString().c_str());
    n += docs.size();
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--memory") return MeasureMemory(argv[2]);
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessiv-stats-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::unique_ptr<store::Store> store;
  if (auto s = store::OpenSqliteStore({(dir / "store.db").string(), 4, 0}, &store); !s.ok()) {
    std::fprintf(stderr, "cannot open the store: %s\n", s.ToString().c_str());
    return 1;
  }
  auto t = Clock::now();
  if (!Seed(*store)) return 1;
  std::printf("manager statistics: %d members, %d services, %d weeks of check-ins (SQLite)\n",
              kMembers, kServices, kWeeks);
  std::printf("  seeding: %.1f s\n", Seconds(t));

  const auto window = manager::WeeksEndingWith(kLastWeek, manager::kHistoryWeeks);
  const auto year = manager::WeeksEndingWith(kLastWeek, kWeeks);
  // Warm the store's cache the same way for both measures.
  ReadCheckins(*store, window);

  t = Clock::now();
  const std::size_t read_window = ReadCheckins(*store, window);
  const double floor = Seconds(t);
  t = Clock::now();
  const std::size_t read_year = ReadCheckins(*store, year);
  const double year_read = Seconds(t);

  // The store allows one process at a time: hand it to the measuring process and back.
  store->Close();
  store.reset();
  std::fflush(stdout);
  const std::string file = (dir / "store.db").string();
  if (const pid_t child = ::fork(); child == 0) {
    ::execl("/proc/self/exe", argv[0], "--memory", file.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  } else if (child > 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("  memory: the measuring process failed\n");
    }
  }
  if (auto s = store::OpenSqliteStore({file, 4, 0}, &store); !s.ok()) {
    std::fprintf(stderr, "cannot reopen the store: %s\n", s.ToString().c_str());
    return 1;
  }
  ReadCheckins(*store, window);  // The same warm cache as the floor's.

  jobs::TimeZoneCache zones;
  manager::StatsRun run;
  t = Clock::now();
  if (auto s = manager::ComputeWeek(*store, zones, "big", kLastWeek, &run); !s.ok()) {
    std::fprintf(stderr, "computation failed: %s\n", s.ToString().c_str());
    return 1;
  }
  const double compute = Seconds(t);

  std::printf("  read the %zu check-ins of the %d weeks it needs, once: %.3f s (floor)\n",
              read_window, manager::kHistoryWeeks, floor);
  std::printf("  read all %zu check-ins of the %d weeks, once:         %.3f s\n", read_year, kWeeks,
              year_read);
  std::printf("  weekly computation (read, %d scopes, %d documents written): %.3f s\n", run.scopes,
              run.scopes * 3, compute);
  std::printf("  ratio computation / floor: %.2fx (target <= 3x)\n", compute / floor);
  store->Close();
  std::filesystem::remove_all(dir);
  return 0;
}
