// Runs a query for a caller who may see only some of its documents: the window a
// limit asks for is filled with documents the caller may receive, so a hidden document
// never shortens a page nor leaks through one.
#ifndef TESSIV_LIVE_VISIBLE_QUERY_H_
#define TESSIV_LIVE_VISIBLE_QUERY_H_

#include <vector>

#include "live/access.h"
#include "store/store.h"

namespace tessiv::live {

// Like Store::RunQuery, keeping only documents `keep` accepts (all when it is empty).
store::Status RunVisibleQuery(store::Store& store, const store::Query& query, const RowFilter& keep,
                              std::vector<store::Document>* out, store::ReadResult* read = nullptr);

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_VISIBLE_QUERY_H_
