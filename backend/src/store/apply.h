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

// Whether a failure of ApplyWrite depends on the stored document's existence or
// version: "not-found", "already-exists", or a precondition that does not hold.
bool DependsOnExistence(const Status& failure);

// For a write that failed on existence: the document before and after the write as it
// would act were the stored document present or missing as the write expects (the
// precondition left out, a create on a missing document, an update on an empty one).
// An access check on these answers the same whether or not the document exists. False
// when even that write cannot apply.
bool WriteAsExpected(const Write& write, Timestamp commit_time,
                     const std::optional<Document>& stored, std::optional<Document>* before,
                     std::optional<Document>* after);

// The depth of the deepest map or array inside `value` (a scalar is 0).
int NestingDepth(const Value& value);

}  // namespace tessiv::store

#endif  // TESSIV_STORE_APPLY_H_
