#include "manager/anonymity.h"

#include <algorithm>

namespace tessiv::manager {

namespace {

// The highest published nodes below `node`.
void Cover(const std::vector<std::vector<int>>& children, const std::vector<bool>& published,
           int node, std::vector<int>* out) {
  for (int child : children[node]) {
    if (published[child]) {
      out->push_back(child);
    } else {
      Cover(children, published, child, out);
    }
  }
}

}  // namespace

std::vector<bool> PublishedScopes(const std::vector<int>& parent, const std::vector<int>& counts,
                                  const std::vector<bool>& eligible, int threshold) {
  const int n = static_cast<int>(parent.size());
  std::vector<std::vector<int>> children(n);
  for (int i = 1; i < n; ++i) children[parent[i]].push_back(i);
  std::vector<bool> published(n);
  for (int i = 0; i < n; ++i) published[i] = eligible[i] && counts[i] >= threshold;

  // Withholding only ever removes published nodes, so this ends after at most n rounds.
  bool changed = true;
  std::vector<int> cover;
  while (changed) {
    changed = false;
    for (int node = 0; node < n; ++node) {
      if (!published[node]) continue;
      cover.clear();
      Cover(children, published, node, &cover);
      int covered = 0;
      for (int c : cover) covered += counts[c];
      const int rest = counts[node] - covered;
      if (rest == 0 || rest >= threshold) continue;
      // Withholding the smallest covering scope joins its respondents to the rest.
      const int smallest = *std::min_element(cover.begin(), cover.end(), [&](int a, int b) {
        return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
      });
      published[smallest] = false;
      changed = true;
    }
  }
  return published;
}

}  // namespace tessiv::manager
