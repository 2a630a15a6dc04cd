// The rules for every path the client reads or writes. Data the server maintains
// (balances, ledgers, statistics, rankings, games, leagues, contests, notifications
// other than their read state) is never written by clients.
#ifndef TESSIV_RULES_CATALOGUE_RULES_H_
#define TESSIV_RULES_CATALOGUE_RULES_H_

#include <vector>

#include "rules/rule_engine.h"

namespace tessiv::rules {

std::vector<PathRules> CatalogueRules();

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_CATALOGUE_RULES_H_
