#include "manager/anonymity.h"

#include <gtest/gtest.h>

namespace tessiv::manager {
namespace {

// Every published node's respondents not covered by its highest published descendants:
// what subtraction isolates. Must be 0 or reach the threshold.
void ExpectNoSmallDifference(const std::vector<int>& parent, const std::vector<int>& counts,
                             const std::vector<bool>& published, int threshold) {
  const int n = static_cast<int>(parent.size());
  for (int node = 0; node < n; ++node) {
    if (!published[node]) continue;
    int covered = 0;
    for (int d = 0; d < n; ++d) {
      if (d == node || !published[d]) continue;
      // d is a highest published descendant of node when no published node lies between.
      bool below = false, highest = true;
      for (int p = parent[d]; p >= 0; p = parent[p]) {
        if (p == node) {
          below = true;
          break;
        }
        if (published[p]) highest = false;
      }
      if (below && highest) covered += counts[d];
    }
    const int rest = counts[node] - covered;
    EXPECT_TRUE(rest == 0 || rest >= threshold) << "node " << node << " isolates " << rest;
  }
}

TEST(AnonymityTest, ThresholdSettingStaysInRange) {
  EXPECT_EQ(AnonymityThreshold(std::nullopt), 5);
  EXPECT_EQ(AnonymityThreshold(1), 3);
  EXPECT_EQ(AnonymityThreshold(7), 7);
  EXPECT_EQ(AnonymityThreshold(40), 10);
}

TEST(AnonymityTest, SmallGroupsAndTheirComplements) {
  struct Case {
    const char* what;
    std::vector<int> parent, counts;
    int threshold;
    std::vector<bool> want;
  } cases[] = {
      // A parent with children of 3, 6 and 7: the 3 goes, and the 6 with it, so that
      // parent − 7 = 9 people.
      {"children of 3, 6 and 7", {-1, 0, 0, 0}, {16, 3, 6, 7}, 5, {true, false, false, true}},
      // Two respondents placed directly in the parent, two children of 6: one child is
      // withheld so that parent − 6 = 8.
      {"2 of its own and two children of 6", {-1, 0, 0}, {14, 6, 6}, 5, {true, false, true}},
      {"everybody large enough", {-1, 0, 0}, {12, 6, 6}, 5, {true, true, true}},
      {"a group of 4 under 5", {-1}, {4}, 5, {false}},
      {"an empty child hides nothing", {-1, 0, 0}, {12, 0, 12}, 5, {true, false, true}},
      // The child is withheld for its parent's sake although its own children stay:
      // then the grand-parent must not let the small sibling out through them.
      // 0: 20 = [1: 3] + [2: 17 = [3: 9] + [4: 8]]
      {"across levels", {-1, 0, 0, 2, 2}, {20, 3, 17, 9, 8}, 5, {true, false, false, true, false}},
  };
  for (const auto& c : cases) {
    const auto got =
        PublishedScopes(c.parent, c.counts, std::vector<bool>(c.parent.size(), true), c.threshold);
    EXPECT_EQ(got, c.want) << c.what;
    ExpectNoSmallDifference(c.parent, c.counts, got, c.threshold);
  }
}

TEST(AnonymityTest, IneligibleScopesNeverPublish) {
  const auto got = PublishedScopes({-1, 0, 0}, {12, 6, 6}, {true, false, true}, 5);
  EXPECT_EQ(got, (std::vector<bool>{true, false, true})) << "6 left over is enough";
}

// Random trees: whatever the shape, no subtraction isolates a small group.
TEST(AnonymityTest, RandomTreesNeverIsolateASmallGroup) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 300; ++round) {
    const int n = 2 + next() % 12;
    std::vector<int> parent(n, -1), own(n), counts(n);
    for (int i = 1; i < n; ++i) parent[i] = next() % i;
    for (int i = 0; i < n; ++i) own[i] = next() % 4 == 0 ? 0 : next() % 9;
    for (int i = 0; i < n; ++i) {
      for (int p = i; p >= 0; p = parent[p]) counts[p] += own[i];
    }
    const int threshold = 3 + next() % 4;
    const auto got = PublishedScopes(parent, counts, std::vector<bool>(n, true), threshold);
    for (int i = 0; i < n; ++i) {
      if (got[i]) {
        EXPECT_GE(counts[i], threshold);
      }
    }
    ExpectNoSmallDifference(parent, counts, got, threshold);
  }
}

}  // namespace
}  // namespace tessiv::manager
