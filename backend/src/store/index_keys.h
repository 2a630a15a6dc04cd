// Index entries of documents: what an equality, "in" or "array-contains" filter finds
// a document by. Every top-level scalar field and every scalar element of a top-level
// array has one, so such filters never need a declared index.
#ifndef TESSIV_STORE_INDEX_KEYS_H_
#define TESSIV_STORE_INDEX_KEYS_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace tessiv::store {

// (field, key) pairs.
using IndexEntries = std::set<std::pair<std::string, std::string>>;

// Equal values (1 and 1.0 included) get equal keys; only scalars have keys.
bool IndexKey(const Value& v, std::string* out);
// 'v' + key for a scalar field, 'e' + key for each array element.
IndexEntries IndexEntriesOf(const Document& doc);
// The keys that find every match of `f`, or false when entries cannot serve it.
bool KeysForFilter(const Filter& f, std::vector<std::string>* keys);

}  // namespace tessiv::store

#endif  // TESSIV_STORE_INDEX_KEYS_H_
