// Latency rounds of a path and of its floor taken in alternation (ABAB..., the order
// flipped on every pair) so that both see the same load, summarised as the median over
// rounds of each round's p50 and p99: on a shared machine one slow stretch then moves
// neither figure much, where one pooled p99 would be that stretch's slowest sample.
#ifndef TESSIV_BENCH_PAIRED_ROUNDS_H_
#define TESSIV_BENCH_PAIRED_ROUNDS_H_

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tessiv::bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Which of a pair goes first in round `pair`: the path, then the floor, then the other
// way round, so that neither always follows the other's leftovers.
inline bool PathFirst(int pair) { return pair % 2 == 0; }

class PairedRounds {
 public:
  struct Summary {
    double p50 = 0, p99 = 0;  // Medians over rounds.
    std::size_t rounds = 0, samples = 0;
  };

  // One round's samples (microseconds) of the path or of its floor.
  void Add(bool path, const std::vector<double>& samples) {
    Side& s = side_[path ? 0 : 1];
    s.p50.push_back(Percentile(samples, 0.50));
    s.p99.push_back(Percentile(samples, 0.99));
    s.samples += samples.size();
  }

  Summary Of(bool path) const {
    const Side& s = side_[path ? 0 : 1];
    return {Median(s.p50), Median(s.p99), s.p50.size(), s.samples};
  }

 private:
  struct Side {
    std::vector<double> p50, p99;
    std::size_t samples = 0;
  };
  Side side_[2];
};

// Two lines (p99, then p50) of "figure | floor | ratio | goal", and the rounds behind them.
// `goal_ratio` > 0 judges the p99 ratio; `goal_micros` > 0 judges the p99 itself.
inline void PrintPaired(const std::string& name, const std::string& what,
                        const std::string& floor_what, const PairedRounds& rounds,
                        double goal_ratio, double goal_micros) {
  const auto path = rounds.Of(true), floor = rounds.Of(false);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::string goal, verdict;
  if (goal_ratio > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "p99 ratio <= %.1f", goal_ratio);
    goal = text;
    verdict = ratio(path.p99, floor.p99) <= goal_ratio ? "met" : "MISSED";
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "p99 <= %.0f ms", goal_micros / 1000);
    goal = text;
    verdict = path.p99 <= goal_micros ? "met" : "MISSED";
  }
  for (const bool p99 : {true, false}) {
    const double a = p99 ? path.p99 : path.p50, b = p99 ? floor.p99 : floor.p50;
    std::printf("%-18s %-3s %-34s %9.2f ms | floor (%s) %9.2f ms | ratio %6.2f", name.c_str(),
                p99 ? "p99" : "p50", what.c_str(), a / 1000, floor_what.c_str(), b / 1000,
                ratio(a, b));
    if (p99) std::printf(" | goal %s: %s", goal.c_str(), verdict.c_str());
    std::printf("\n");
  }
  std::printf("%-18s     medians of per-round figures over %zu + %zu rounds (%zu + %zu samples)\n",
              "", path.rounds, floor.rounds, path.samples, floor.samples);
  std::fflush(stdout);
}

}  // namespace tessiv::bench

#endif  // TESSIV_BENCH_PAIRED_ROUNDS_H_
