// The document store: one interface, several engines (SQLite by default, in-memory
// for tests). Every acknowledged commit is durable, applies all of its writes or none,
// and is announced on the change feed in commit order.
#ifndef TESSIV_STORE_STORE_H_
#define TESSIV_STORE_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/path.h"
#include "store/status.h"
#include "store/value.h"

namespace tessiv::store {

// Commit sequence numbers grow by one per acknowledged commit, from 1.
using Sequence = int64_t;

struct Document {
  ResourcePath path;
  Map fields;
  // The sequence of the commit that last wrote it: the version preconditions name.
  Sequence version = 0;
  Timestamp create_time;
  Timestamp update_time;
};

// ---- Queries ----

enum class FilterOp { kEqual, kIn, kArrayContains, kLess, kLessEqual, kGreater, kGreaterEqual };
inline constexpr std::size_t kMaxInValues = 30;

struct Filter {
  FieldPath field;
  FilterOp op = FilterOp::kEqual;
  Value value;  // For kIn: an Array of at most kMaxInValues values.
};

struct OrderBy {
  FieldPath field;
  bool descending = false;
};

// Start after the document at `id` whose order-field value was `value`.
struct Cursor {
  Value value;
  std::string id;
};

// All documents directly in `collection` that pass every filter (AND). With `order`,
// documents lacking the order field are left out and ties break by id in the same
// direction; without it, results come by id ascending.
struct Query {
  ResourcePath collection;
  std::vector<Filter> filters;
  std::optional<OrderBy> order;
  std::optional<int64_t> limit;
  std::optional<Cursor> start_after;  // Needs `order`.
};

// Checks a query's shape (in-list sizes, cursor without order, limit > 0 ...).
Status ValidateQuery(const Query& query);
// Whether `doc` belongs to `query`'s result, ignoring limit and cursor.
bool QueryMatches(const Query& query, const Document& doc);
// Orders two result documents as `query` does (<0, 0, >0).
int CompareForQuery(const Query& query, const Document& a, const Document& b);
// Whether `doc` comes strictly after the query's cursor.
bool AfterCursor(const Query& query, const Document& doc);

// ---- Writes ----

struct Precondition {
  enum class Kind { kNone, kExists, kMissing, kVersion };
  Kind kind = Kind::kNone;
  Sequence version = 0;  // For kVersion.

  static Precondition None() { return {}; }
  static Precondition Exists() { return {Kind::kExists, 0}; }
  static Precondition Missing() { return {Kind::kMissing, 0}; }
  static Precondition AtVersion(Sequence v) { return {Kind::kVersion, v}; }
};

struct FieldUpdate {
  FieldPath field;
  Value value;  // May be a ServerValue (delete field, increment ...).
};

struct Write {
  enum class Kind {
    kCreate,  // Fails "already-exists" when the document exists.
    kSet,     // Replaces the document, or merges `fields` into it when `merge`.
    kUpdate,  // Applies `updates`; fails "not-found" when the document is missing.
    kDelete,  // Succeeds whether or not the document exists.
    kVerify,  // Writes nothing; only checks `precondition` (transactions' reads).
  };
  Kind kind = Kind::kSet;
  ResourcePath path;
  Map fields;  // kCreate, kSet.
  bool merge = false;
  std::vector<FieldUpdate> updates;  // kUpdate.
  Precondition precondition;

  static Write Create(ResourcePath path, Map fields);
  static Write Set(ResourcePath path, Map fields, bool merge = false);
  static Write Update(ResourcePath path, std::vector<FieldUpdate> updates);
  static Write Delete(ResourcePath path);
  static Write Verify(ResourcePath path, Precondition precondition);
};

inline constexpr std::size_t kMaxWritesPerBatch = 500;

// Several writes applied in order, all or none.
struct WriteBatch {
  std::vector<Write> writes;
  // A transaction's commit: a precondition that fails means a conflicting commit came
  // first, reported as "aborted" so that the caller runs its function again.
  bool transaction = false;
  // Transactions' queries: each must still return exactly these documents at these
  // versions when the batch commits.
  struct QueryCheck {
    Query query;
    std::vector<std::pair<std::string, Sequence>> expected;  // Path and version, in order.
  };
  std::vector<QueryCheck> query_checks;
  // Called on the commit thread for each write, with the document before and after
  // it, once the write applied; a failure fails the whole batch. The live layer puts
  // its access decisions here, so they see exactly what the commit changes. `after`
  // already carries the commit's time as its `update_time`.
  std::function<Status(const Write& write, const std::optional<Document>& before,
                       const std::optional<Document>& after)>
      check;
  // Called on the commit thread once the batch is settled in memory: accepted into the
  // commits waiting for the disk (true; the answer follows once they are durable) or
  // refused (false). Lets the live layer hand a contended document to the next
  // transaction without waiting for the disk.
  std::function<void(bool accepted)> settled;
};

// Checks paths, value shapes, sizes and nesting without touching stored data.
Status ValidateBatch(const WriteBatch& batch);

struct CommitResult {
  Sequence sequence = 0;
  Timestamp commit_time;
};

// ---- Change feed ----

struct Change {
  ResourcePath path;
  std::optional<Document> before;  // Empty when the write created the document.
  std::optional<Document> after;   // Empty when the write deleted it.
};

struct CommitEvent {
  Sequence sequence = 0;
  Timestamp commit_time;
  std::vector<Change> changes;  // One per document that changed, in write order.
};

// Called once per commit, in sequence order, on the store's writer thread, after the
// commit is durable and before the next commit's event. Must be quick and must not
// commit to the store itself; it may read from it.
using ChangeListener = std::function<void(const CommitEvent&)>;

class ListenerHandle {
 public:
  ListenerHandle() = default;
  explicit ListenerHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ListenerHandle(ListenerHandle&& other) noexcept : cancel_(std::move(other.cancel_)) {
    other.cancel_ = nullptr;
  }
  ListenerHandle& operator=(ListenerHandle&& other) noexcept;
  ~ListenerHandle() { Cancel(); }
  // Stops deliveries; once it returns, the listener is not running and never runs again.
  void Cancel();

 private:
  std::function<void()> cancel_;
};

// ---- Server-side transactions ----

// Reads inside a transaction are recorded; at commit each read document must still
// be at the version read (or still missing), and each query must still return the
// same documents at the same versions, or the whole function runs again. That makes
// RunTransaction serializable.
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual Status Get(const ResourcePath& path, std::optional<Document>* out) = 0;
  virtual Status RunQuery(const Query& query, std::vector<Document>* out) = 0;
  // Buffered until the function returns OK; writes are not visible to later reads
  // of the same transaction.
  virtual void Stage(Write write) = 0;
};

using TransactionFunction = std::function<Status(Transaction&)>;

// Snapshot reads return the sequence they saw, so a live query can start at a known
// point of the change feed.
struct ReadResult {
  Sequence as_of = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // Reads the latest committed state. `out` is empty when the document is missing.
  virtual Status Get(const ResourcePath& path, std::optional<Document>* out,
                     ReadResult* read = nullptr) = 0;
  // A read for an optimistic transaction: it may also see commits accepted but not yet
  // durable, which lets transactions on a busy document follow each other without
  // waiting for the disk. Safe because a commit that depends on such a read is
  // acknowledged only after the commits it read. Never show its result as such.
  virtual Status GetForTransaction(const ResourcePath& path, std::optional<Document>* out) {
    return Get(path, out);
  }
  // Runs a query without any declared index; equality filters use the store's own
  // field index, so cost follows the matches, not the collection size.
  virtual Status RunQuery(const Query& query, std::vector<Document>* out,
                          ReadResult* read = nullptr) = 0;

  // Validates, applies and makes durable, then calls `done` (on a store thread).
  // Failures: invalid-argument, not-found (update of a missing document),
  // already-exists (create), failed-precondition (a precondition other than the
  // create's), unavailable (the store is closing or the disk failed).
  virtual void CommitAsync(WriteBatch batch, std::function<void(Status, CommitResult)> done) = 0;
  // Blocking form of CommitAsync.
  Status Commit(WriteBatch batch, CommitResult* result = nullptr);

  // Runs `fn` as a serializable transaction, retrying it on conflicting commits up to
  // `max_attempts` times (then "aborted"). `fn` must not have side effects outside the
  // Transaction: it may run several times. Blocks; never call it from a ChangeListener.
  Status RunTransaction(const TransactionFunction& fn, CommitResult* result = nullptr,
                        int max_attempts = 25);

  // The change feed. Listeners added later see only later commits.
  virtual ListenerHandle Listen(ChangeListener listener) = 0;

  // The sequence of the last durable commit.
  virtual Sequence LastSequence() = 0;

  // Finishes queued commits, then refuses new ones with "unavailable". Idempotent.
  virtual void Close() = 0;

 private:
  // Server transactions run one at a time: they then conflict only with client
  // commits, so a busy counter cannot starve them.
  std::mutex transaction_mutex_;
};

struct SqliteOptions {
  std::string file;  // e.g. "<data folder>/store.db"
  int read_connections = 4;
  // Longest a commit waits for companions before its group is written.
  int max_group_wait_micros = 0;
};

// How opening treats damage found in the commit log (see docs/storage.md).
struct RecoveryOptions {
  // Keep every commit that can still be read past damage, rather than refusing to open
  // (`tessiv-admin repair`).
  bool skip_damage = false;
  // Where what recovery cut or skipped is reported; standard error when empty.
  std::function<void(const std::string&)> notice;
};

// Opens (creating if needed) the SQLite store. Fails naming the file and the reason.
Status OpenSqliteStore(const SqliteOptions& options, std::unique_ptr<Store>* out,
                       const RecoveryOptions& recovery = {});
// A volatile store with the same behaviour, for tests.
std::unique_ptr<Store> NewMemoryStore();

}  // namespace tessiv::store

#endif  // TESSIV_STORE_STORE_H_
