// Which scopes may publish a figure. A scope publishes only when the figure rests on at
// least `threshold` respondents, and never when publishing it would let a reader
// subtract published scopes from their parent and isolate fewer people than that
// (complementary suppression). docs/statistics.md explains the rule.
#ifndef TESSIV_MANAGER_ANONYMITY_H_
#define TESSIV_MANAGER_ANONYMITY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/fields.h"

namespace tessiv::manager {

using common::AnonymityThreshold;
using common::kDefaultAnonymityThreshold;
using common::kMaxAnonymityThreshold;
using common::kMinAnonymityThreshold;

// The scopes as a tree: node 0 is the whole organisation, every other node has a
// parent with a smaller depth (parent[0] is −1).
//
// `counts[i]` is the number of respondents behind the figure in node i's whole subtree,
// members placed directly in the node included; `eligible[i]` says whether the node
// could publish at all (an anonymised document publishes none of its figures).
// The result says which nodes publish the figure. For every published node, the
// respondents not covered by its highest published descendants — what subtraction
// would isolate — number zero or at least `threshold`: when they do not, the smallest
// of those descendants is withheld as well, and so on until they do.
std::vector<bool> PublishedScopes(const std::vector<int>& parent, const std::vector<int>& counts,
                                  const std::vector<bool>& eligible, int threshold);

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_ANONYMITY_H_
