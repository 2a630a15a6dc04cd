// How one write changes one document: preconditions, merges, field paths and server
// values. Engines call this inside their commit step; the live layer calls it to show
// the access policy the document a write would leave.
#ifndef TESSIV_STORE_APPLY_H_
#define TESSIV_STORE_APPLY_H_

#include <optional>

#include "store/store.h"

namespace tessiv::store {

// Applies `write` to `*doc` (empty when missing). Fields only: the caller sets
// version and times. Fails on a precondition (as "aborted" when `transaction`), a
// create over an existing document, an update of a missing one, or a result over
// the size and depth limits. `*doc` is unchanged on failure.
Status ApplyWrite(const Write& write, bool transaction, Timestamp commit_time,
                  std::optional<Document>* doc);

// The depth of the deepest map or array inside `value` (a scalar is 0).
int NestingDepth(const Value& value);

}  // namespace tessiv::store

#endif  // TESSIV_STORE_APPLY_H_
