// Query evaluation shared by every engine and by the live layer.
#ifndef TESSIV_STORE_QUERY_H_
#define TESSIV_STORE_QUERY_H_

#include <algorithm>
#include <vector>

#include "store/store.h"

namespace tessiv::store {

// The value at `path`, or null when a segment is missing or crosses a non-map.
const Value* GetField(const Map& fields, const FieldPath& path);

// Keeps the documents that match and follow the cursor, sorts them, applies the limit.
void FinishQuery(const Query& query, std::vector<Document>* docs);

}  // namespace tessiv::store

#endif  // TESSIV_STORE_QUERY_H_
