// The default engine: one SQLite file in WAL mode behind a commit log. A group of
// commits is one log record, so one fsync acknowledges them all; the database takes
// the logged groups in behind it, several at a time, and reads combine the two. Every
// top-level scalar field and every scalar element of a top-level array is indexed, so
// equality filters read only the matching documents and no index is ever declared.
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "store/commit_log.h"
#include "store/engine.h"
#include "store/index_keys.h"
#include "store/logged_groups.h"
#include "store/paced_writes_vfs.h"
#include "store/query.h"

namespace tessiv::store {
namespace {

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(Statement&& other) noexcept {
    std::swap(stmt_, other.stmt_);
    std::swap(error_, other.error_);
    return *this;
  }
  bool ok() const { return stmt_ != nullptr; }
  const std::string& error() const { return error_; }
  Statement& Text(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int i, std::string_view s) {
    sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Int(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string_view ColumnBytes(int i) {
    const void* p = sqlite3_column_blob(stmt_, i);
    return {static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
  }
  int64_t ColumnInt(int i) { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

// Resets a statement when the scope ends, whatever path leaves it.
struct ResetOnExit {
  Statement& s;
  ~ResetOnExit() { s.Reset(); }
};

constexpr const char* kDocColumns = "d.path, d.data, d.version, d.created, d.updated";

struct Connection {
  sqlite3* db = nullptr;
  Statement begin, commit, rollback, get_doc, get_meta, scan, idx_fetch, idx_count;
  // Writer only.
  Statement put_doc, del_doc, put_idx, del_idx, set_meta;

  ~Connection() { sqlite3_close_v2(db); }

  Status Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : "unknown error";
      sqlite3_free(err);
      return Status::Internal(message);
    }
    return Status::Ok();
  }

  Status Prepare(bool writer) {
    struct Item {
      Statement* s;
      std::string sql;
    };
    std::vector<Item> items = {
        {&begin, "BEGIN"},
        {&commit, "COMMIT"},
        {&rollback, "ROLLBACK"},
        {&get_doc,
         "SELECT d.path, d.data, d.version, d.created, d.updated FROM docs d WHERE d.path = ?"},
        {&get_meta, "SELECT v FROM meta WHERE k = ?"},
        {&scan, std::string("SELECT ") + kDocColumns + " FROM docs d WHERE d.parent = ?"},
        {&idx_fetch, std::string("SELECT ") + kDocColumns +
                         " FROM idx i JOIN docs d ON d.path = i.path"
                         " WHERE i.parent = ? AND i.field = ? AND i.key = ?"},
        {&idx_count,
         "SELECT count(*) FROM (SELECT 1 FROM idx WHERE parent = ? AND field = ? AND key = ? "
         "LIMIT 1000)"},
    };
    if (writer) {
      items.push_back({&put_doc,
                       "INSERT INTO docs(path, parent, data, version, created, updated) "
                       "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET "
                       "data = excluded.data, version = excluded.version, "
                       "created = excluded.created, updated = excluded.updated"});
      items.push_back({&del_doc, "DELETE FROM docs WHERE path = ?"});
      items.push_back(
          {&put_idx, "INSERT OR IGNORE INTO idx(parent, field, key, path) VALUES(?, ?, ?, ?)"});
      items.push_back(
          {&del_idx, "DELETE FROM idx WHERE parent = ? AND field = ? AND key = ? AND path = ?"});
      items.push_back(
          {&set_meta,
           "INSERT INTO meta(k, v) VALUES(?, ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v"});
    }
    for (auto& item : items) {
      *item.s = Statement(db, item.sql.c_str());
      if (!item.s->ok())
        return Status::Internal("cannot prepare '" + item.sql + "': " + item.s->error());
    }
    return Status::Ok();
  }

  int64_t Meta(const char* key) {
    ResetOnExit reset{get_meta};
    get_meta.Text(1, key);
    return get_meta.Step() == SQLITE_ROW ? get_meta.ColumnInt(0) : 0;
  }
};

Status RowToDocument(Statement& s, Document* out) {
  const std::string_view path = s.ColumnBytes(0);
  if (auto st = ResourcePath::Parse(path, &out->path); !st.ok()) {
    return Status::Internal("stored path is invalid: " + st.message());
  }
  Value fields;
  if (auto st = DecodeValue(s.ColumnBytes(1), &fields); !st.ok()) {
    return Status::Internal("stored document " + std::string(path) + " is corrupt");
  }
  if (fields.type() != Value::Type::kMap) return Status::Internal("stored document is not a map");
  out->fields = std::move(fields.as_map());
  out->version = s.ColumnInt(2);
  out->create_time = Timestamp{s.ColumnInt(3)};
  out->update_time = Timestamp{s.ColumnInt(4)};
  return Status::Ok();
}

Status ReadDocument(Connection& c, const ResourcePath& path, std::optional<Document>* out) {
  ResetOnExit reset{c.get_doc};
  c.get_doc.Text(1, path.str());
  const int rc = c.get_doc.Step();
  if (rc == SQLITE_DONE) {
    out->reset();
    return Status::Ok();
  }
  if (rc != SQLITE_ROW) return Status::Internal(sqlite3_errmsg(c.db));
  Document doc;
  if (auto s = RowToDocument(c.get_doc, &doc); !s.ok()) return s;
  *out = std::move(doc);
  return Status::Ok();
}

Status CollectRows(Connection& c, Statement& s, std::set<std::string>* seen,
                   std::vector<Document>* out) {
  for (;;) {
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return Status::Ok();
    if (rc != SQLITE_ROW) return Status::Internal(sqlite3_errmsg(c.db));
    if (seen && !seen->insert(std::string(s.ColumnBytes(0))).second) continue;
    Document doc;
    if (auto st = RowToDocument(s, &doc); !st.ok()) return st;
    out->push_back(std::move(doc));
  }
}

// Every stored document that may match `query`: the rows of its most selective
// indexed filter, or the whole collection. FinishQuery picks the result.
Status CollectCandidates(Connection& c, const Query& query, std::vector<Document>* out) {
  out->clear();
  const std::string& parent = query.collection.str();
  // Pick the indexed filter with the fewest matches; without one, scan the collection.
  const Filter* best = nullptr;
  std::vector<std::string> best_keys;
  int64_t best_count = INT64_MAX;
  int indexable = 0;
  for (const auto& f : query.filters) indexable += KeysForFilter(f, &best_keys) ? 1 : 0;
  best_keys.clear();
  for (const auto& f : query.filters) {
    std::vector<std::string> keys;
    if (!KeysForFilter(f, &keys)) continue;
    int64_t count = 0;
    if (indexable > 1) {
      for (const auto& k : keys) {
        ResetOnExit reset{c.idx_count};
        c.idx_count.Text(1, parent).Text(2, f.field.segments()[0]).Blob(3, k);
        if (c.idx_count.Step() == SQLITE_ROW) count += c.idx_count.ColumnInt(0);
      }
    }
    if (count < best_count) {
      best = &f;
      best_count = count;
      best_keys = std::move(keys);
    }
  }
  if (best) {
    std::set<std::string> seen;
    for (const auto& k : best_keys) {
      ResetOnExit reset{c.idx_fetch};
      c.idx_fetch.Text(1, parent).Text(2, best->field.segments()[0]).Blob(3, k);
      if (auto s = CollectRows(c, c.idx_fetch, best_keys.size() > 1 ? &seen : nullptr, out);
          !s.ok()) {
        return s;
      }
    }
  } else {
    ResetOnExit reset{c.scan};
    c.scan.Text(1, parent);
    if (auto s = CollectRows(c, c.scan, nullptr, out); !s.ok()) return s;
  }
  return Status::Ok();
}

Status OpenConnection(const std::string& file, bool writer, std::unique_ptr<Connection>* out) {
  auto c = std::make_unique<Connection>();
  const int flags = (writer ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX;
  // Only the writer's files are synced; see paced_writes_vfs.h.
  const char* vfs = writer ? PacedWritesVfsName() : nullptr;
  if (sqlite3_open_v2(file.c_str(), &c->db, flags, vfs) != SQLITE_OK) {
    return Status::Unavailable("cannot open the store file '" + file +
                               "': " + (c->db ? sqlite3_errmsg(c->db) : "out of memory"));
  }
  sqlite3_busy_timeout(c->db, 5000);
  if (writer) {
    const char* setup =
        "PRAGMA journal_mode = WAL;"
        // The commit log makes each group durable before it is acknowledged; the
        // database is synced at its checkpoints, and the log replays what it lost.
        "PRAGMA synchronous = NORMAL;"
        // Checkpoints stall the disk the log syncs on: fewer, larger ones keep the
        // commits' latency even.
        "PRAGMA wal_autocheckpoint = 4000;"
        "CREATE TABLE IF NOT EXISTS docs(path TEXT PRIMARY KEY, parent TEXT NOT NULL, "
        "  data BLOB NOT NULL, version INTEGER NOT NULL, created INTEGER NOT NULL, "
        "  updated INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS docs_by_parent ON docs(parent);"
        "CREATE TABLE IF NOT EXISTS idx(parent TEXT NOT NULL, field TEXT NOT NULL, "
        "  key BLOB NOT NULL, path TEXT NOT NULL, PRIMARY KEY(parent, field, key, path)) "
        "  WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v INTEGER NOT NULL) WITHOUT ROWID;";
    if (auto s = c->Exec(setup); !s.ok()) {
      return Status::Unavailable("cannot prepare the store file '" + file + "': " + s.message());
    }
  }
  if (auto s = c->Prepare(writer); !s.ok()) return s;
  *out = std::move(c);
  return Status::Ok();
}

// One document's change as the database takes it in: the stored state comes from its
// first logged change, the new one from its last.
struct Change {
  const std::string* key;
  const LoggedChange* first;
  const LoggedChange* last;
};

class SqliteStore final : public EngineStore {
 public:
  SqliteStore(std::unique_ptr<Connection> writer, std::unique_ptr<CommitLog> log)
      : writer_(std::move(writer)), log_(std::move(log)) {}
  ~SqliteStore() override {
    Stop();
    stopping_ = true;
    WakeBackground();
    for (auto& t : appliers_) {
      if (t.joinable()) t.join();
    }
    if (pruner_.joinable()) pruner_.join();
    // A clean stop leaves the database complete and no log to replay.
    std::lock_guard lock(logged_mutex_);
    if (unapplied_.empty() && Checkpoint()) log_->Trim(writer_->Meta("seq"), true);
  }

  // Takes in the groups the log holds beyond the database: they were acknowledged
  // before the last stop, but the database had not kept them yet.
  Status Recover(const RecoveryOptions& recovery) {
    Sequence stored = writer_->Meta("seq");
    const auto damage =
        recovery.skip_damage ? CommitLog::Damage::kSkip : CommitLog::Damage::kRefuse;
    Status s = log_->Replay(
        [&](int64_t last, std::string_view payload) -> Status {
          if (last <= stored) return Status::Ok();
          std::map<std::string, LoggedAfter> afters;
          if (auto st = DecodeLoggedGroup(payload, &afters); !st.ok()) {
            return Status::Internal("the commit log holds an unreadable group ending at commit " +
                                    std::to_string(last) + ": " + st.message());
          }
          std::vector<LoggedChange> logged;
          logged.reserve(afters.size());
          std::vector<Change> changes;
          for (auto& [key, state] : afters) {
            ResourcePath path;
            std::optional<Document> before;
            if (auto st = ResourcePath::ParseDocument(key, &path); !st.ok()) return st;
            if (auto st = ReadDocument(*writer_, path, &before); !st.ok()) return st;
            logged.push_back(LoggedChange::Of(key, std::move(before), std::move(state.after),
                                              std::move(state.fields)));
            changes.push_back({&key, &logged.back(), &logged.back()});
          }
          if (auto st = WriteToDatabase(changes, last); !st.ok()) return st;
          stored = last;
          return Status::Ok();
        },
        stored, damage, recovery.notice);
    if (!s.ok()) return s;
    if (Checkpoint()) log_->Trim(stored);
    log_->PrepareSpare();
    return Status::Ok();
  }

  Status OpenReaders(const std::string& file, int count) {
    // The commit thread reads on its own connection while the writer thread persists.
    if (auto s = OpenConnection(file, false, &commit_reader_); !s.ok()) return s;
    for (int i = 0; i < std::max(1, count); ++i) {
      std::unique_ptr<Connection> c;
      if (auto s = OpenConnection(file, false, &c); !s.ok()) return s;
      idle_.push_back(c.get());
      readers_.push_back(std::move(c));
    }
    return Status::Ok();
  }

  void Begin() {
    const Sequence last = writer_->Meta("seq");
    const Timestamp time{writer_->Meta("time")};
    appliers_[0] = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "store-apply");
      ApplyLoop(false);
    });
    appliers_[1] = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "store-apply!");
      ApplyLoop(true);
    });
    pruner_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "store-prune");
      PruneLoop();
    });
    Start(last, time);
  }

  Status Get(const ResourcePath& path, std::optional<Document>* out, ReadResult* read) override {
    if (!path.is_document()) {
      return Status::InvalidArgument("'" + path.str() + "' is not a document path");
    }
    const LoggedView logged = Logged([&] { return logged_index_.ForDocument(path.str()); });
    return WithReader([&](Connection& c) {
      const Sequence stored = c.Meta("seq");
      if (read) read->as_of = logged.AsOf(stored);
      if (const auto* after = logged.Newer(stored)) {
        *out = *after;
        return Status::Ok();
      }
      return ReadDocument(c, path, out);
    });
  }

  Status RunQuery(const Query& query, std::vector<Document>* out, ReadResult* read) override {
    if (auto s = ValidateQuery(query); !s.ok()) return s;
    const LoggedView logged = Logged([&] { return logged_index_.ForQuery(query); });
    return WithReader([&](Connection& c) {
      const Sequence stored = c.Meta("seq");
      if (read) read->as_of = logged.AsOf(stored);
      if (auto s = CollectCandidates(c, query, out); !s.ok()) return s;
      logged.Overlay(stored, out);
      FinishQuery(query, out);
      return Status::Ok();
    });
  }

 protected:
  Status Load(const ResourcePath& path, std::optional<Document>* out) override {
    const LoggedView logged = Logged([&] { return logged_index_.ForDocument(path.str()); });
    if (const auto* after = logged.Newer(0)) {
      *out = *after;
      return Status::Ok();
    }
    return ReadDocument(*commit_reader_, path, out);
  }

  Status QueryForCommit(const Query& query, std::vector<Document>* out) override {
    const LoggedView logged = Logged([&] { return logged_index_.ForQuery(query); });
    // One read transaction, so an index lookup and the rows it finds agree.
    Connection& c = *commit_reader_;
    Status s = c.Exec("BEGIN");
    if (s.ok()) {
      const Sequence stored = c.Meta("seq");
      s = CollectCandidates(c, query, out);
      (void)c.Exec("COMMIT");
      if (s.ok()) {
        logged.Overlay(stored, out);
        FinishQuery(query, out);
      }
    }
    return s;
  }

  Status Persist(const std::map<std::string, Persisted>& group, Sequence last) override {
    {
      // The database keeps up with the log, or new groups wait for it.
      std::unique_lock lock(logged_mutex_);
      room_cv_.wait(lock, [&] { return !LagAtLeast(1) || !apply_error_.empty(); });
      if (LagAtLeast(1)) {
        return Status::Unavailable("the database does not take in new commits: " + apply_error_);
      }
    }
    auto logged = std::make_shared<LoggedGroup>();
    for (const auto& [key, change] : group) {
      logged->docs.emplace(key, LoggedChange::Of(key, change.before, change.after));
    }
    logged->last = last;
    const std::string record = EncodeLoggedGroup(*logged);
    logged->bytes = record.size();
    if (auto s = log_->Append(record, last); !s.ok()) return s;
    LoggedGroups pruned;  // Freed once no lock is held.
    {
      std::lock_guard lock(logged_mutex_);
      logged_docs_ += group.size();
      logged_bytes_ += logged->bytes;
      pace_writes_ = !LagAtLeast(kUnpacedLagShare);
      logged_index_.Add(logged);
      logged_.push_back(logged);
      unapplied_.push_back(std::move(logged));
    }
    // The index sheds what the database took in here, on the commit thread: a thread
    // holding the lock for such upkeep could be preempted and hold commits back. Twice
    // what was added, a chunk per lock, so that readers wait for none of it long.
    for (std::size_t owed = 2 * group.size(); owed > 0;) {
      std::lock_guard lock(logged_mutex_);
      const std::size_t removed = PruneAppliedLocked(&pruned);
      if (removed == 0) break;
      owed -= std::min(owed, removed);
    }
    last_persist_ = std::chrono::steady_clock::now().time_since_epoch().count();
    WakeBackground();
    return Status::Ok();
  }

 private:
  // How far the database may lag behind the log, in documents and in bytes, before
  // commits wait for it.
  static constexpr std::size_t kMaxLoggedDocuments = 50000;
  static constexpr auto kApplyDelay = std::chrono::milliseconds(30);
  static constexpr std::size_t kApplyEarlyDocuments = 4000;
  static constexpr std::size_t kMaxLoggedBytes = 64 << 20;
  static constexpr double kUrgentLagShare = 0.25;
  static constexpr int kUrgentNice = 10;
  static constexpr auto kApplyRetry = std::chrono::milliseconds(200);
  static constexpr auto kPollStep = std::chrono::milliseconds(5);
  // The commit thread drops more applied documents from the index than it adds, so the
  // index never grows beyond the lag; the pruner finishes the job during pauses.
  static constexpr std::size_t kPruneChunk = 64;
  static constexpr auto kPrunePause = std::chrono::microseconds(200);
  static constexpr auto kQuietBeforePruning = std::chrono::milliseconds(100);
  // Past this share of the lag, the database writes at full speed to catch up.
  static constexpr double kUnpacedLagShare = 0.75;

  // Whether the lag reached `share` of its limit.
  bool LagAtLeast(double share) const {
    return static_cast<double>(logged_docs_) >= share * kMaxLoggedDocuments ||
           static_cast<double>(logged_bytes_) >= share * kMaxLoggedBytes;
  }

  template <typename Fn>
  LoggedView Logged(Fn&& fn) {
    std::lock_guard lock(logged_mutex_);
    LoggedView view = fn();
    view.logged_last = logged_.empty() ? 0 : logged_.back()->last;
    return view;
  }

  // Takes logged groups into the database in the background. The idle applier runs on
  // CPU time nothing else wants, so commits waiting on the log never queue behind it;
  // when other work leaves it no time and the lag grows, the urgent one steps in with
  // a share of the CPU that still favours the commit path.
  void ApplyLoop(bool urgent) {
    if (urgent) {
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUrgentNice);
    } else {
      sched_param idle{};
      (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
    }
    const ScopedWritePacing pacing(pace_writes_);
    for (;;) {
      if (urgent) {
        WaitUntil([&] { return stopping_ || LagAtLeast(kUrgentLagShare); });
        if (stopping_) return;
      } else {
        WaitUntil([&] { return logged_bytes_ > 0 || stopping_; });
        if (logged_bytes_ == 0) return;  // Stopping, with everything taken in.
        // Reads see logged groups at once, so the database may wait for company: many
        // documents in one transaction share their pages, and the WAL grows slower.
        PollFor(kApplyDelay, [&] { return stopping_ || logged_docs_ >= kApplyEarlyDocuments; });
      }
      // On failure the log still holds the groups: retry, and let commits wait once the
      // lag is full.
      if (!ApplyLogged() && PollFor(kApplyRetry, [&] { return stopping_.load(); })) return;
    }
  }

  void WakeBackground() {
    wakeups_.fetch_add(1);
    wakeups_.notify_all();
  }

  template <typename Ready>
  void WaitUntil(Ready&& ready) {
    for (;;) {
      const uint64_t seen = wakeups_.load();
      if (ready()) return;
      wakeups_.wait(seen);
    }
  }

  // Checks `ready` every few milliseconds for at most `limit`; tells whether it held.
  template <typename Ready>
  bool PollFor(std::chrono::milliseconds limit, Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kPollStep);
    }
    return true;
  }

  // Writes every logged group into the database; false when that failed.
  bool ApplyLogged() {
    std::lock_guard applying(apply_mutex_);
    LoggedGroups batch;
    {
      std::lock_guard lock(logged_mutex_);
      batch.swap(unapplied_);
    }
    if (batch.empty()) return true;
    std::map<std::string_view, Change> merged;
    std::size_t docs = 0, bytes = 0;
    for (const auto& group : batch) {
      docs += group->docs.size();
      bytes += group->bytes;
      for (const auto& [key, change] : group->docs) {
        auto [slot, fresh] = merged.try_emplace(key, Change{&key, &change, &change});
        if (!fresh) slot->second.last = &change;
      }
    }
    std::vector<Change> changes;
    changes.reserve(merged.size());
    for (const auto& [key, change] : merged) changes.push_back(change);
    const Sequence last = batch.back()->last;
    const Status s = WriteToDatabase(changes, last);
    {
      std::lock_guard lock(logged_mutex_);
      if (s.ok()) {
        applied_last_ = last;
        prunable_ = true;
        logged_docs_ -= docs;
        logged_bytes_ -= bytes;
        pace_writes_ = !LagAtLeast(kUnpacedLagShare);
        apply_error_.clear();
      } else {
        // Rare, and the log holds the groups: the next attempt takes them again.
        batch.insert(batch.end(), unapplied_.begin(), unapplied_.end());
        unapplied_.swap(batch);
        apply_error_ = s.message();
      }
    }
    room_cv_.notify_all();
    if (!s.ok()) return false;
    WakeBackground();
    if (log_->HasTrimmable(last) && Checkpoint()) log_->Trim(last);
    log_->PrepareSpare();
    return true;
  }

  // Under logged_mutex_: drops up to kPruneChunk documents of groups the database holds
  // from the index, and returns how many it dropped; groups done go to `pruned`.
  std::size_t PruneAppliedLocked(LoggedGroups* pruned) {
    auto applied = [&] { return !logged_.empty() && logged_.front()->last <= applied_last_; };
    std::size_t removed = 0;
    while (removed < kPruneChunk && applied()) {
      const LoggedGroup& front = *logged_.front();
      if (!prune_cursor_) prune_cursor_ = front.docs.begin();
      removed += logged_index_.Remove(front, &*prune_cursor_, kPruneChunk - removed);
      if (*prune_cursor_ == front.docs.end()) {
        pruned->push_back(std::move(logged_.front()));
        logged_.pop_front();
        prune_cursor_.reset();
      }
    }
    prunable_ = applied();
    return removed;
  }

  // Once commits pause, sheds the rest of what the database holds, a chunk at a time.
  void PruneLoop() {
    for (;;) {
      WaitUntil([&] { return stopping_ || prunable_; });
      if (PollFor(kQuietBeforePruning, [&] { return stopping_.load(); })) return;
      const auto quiet_since = std::chrono::steady_clock::now() - kQuietBeforePruning;
      for (bool more = true; more && last_persist_ < quiet_since.time_since_epoch().count();) {
        LoggedGroups pruned;
        std::unique_lock lock(logged_mutex_);
        more = PruneAppliedLocked(&pruned) > 0;
        // The mutex is not fair: without a pause, this loop would take it straight back
        // and the readers waiting for it would wait for the whole index.
        lock.unlock();
        std::this_thread::sleep_for(kPrunePause);
      }
    }
  }

  // Copies the WAL into the database file and syncs it: every commit the database
  // holds is then on disk without the log.
  bool Checkpoint() {
    return sqlite3_wal_checkpoint_v2(writer_->db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr,
                                     nullptr) == SQLITE_OK;
  }

  Status WriteToDatabase(const std::vector<Change>& changes, Sequence last) {
    Connection& c = *writer_;
    if (auto s = c.Exec("BEGIN IMMEDIATE"); !s.ok()) return s;
    Status s = WriteChanges(c, changes, last);
    if (s.ok()) s = c.Exec("COMMIT");
    if (!s.ok()) (void)c.Exec("ROLLBACK");
    return s;
  }

  Status WriteChanges(Connection& c, const std::vector<Change>& changes, Sequence last) {
    int64_t last_time = 0;
    for (const Change& change : changes) {
      const auto& before = change.first->before;
      const auto& after = change.last->after;
      // Created and deleted again before the database saw it.
      if (!before && !after) continue;
      const std::string& key = *change.key;
      const std::string parent = (after ? *after : *before).path.Parent().str();
      const IndexEntries& old_entries = change.first->before_entries;
      const IndexEntries& new_entries = change.last->after_entries;
      for (const auto& e : old_entries) {
        if (new_entries.count(e)) continue;
        ResetOnExit reset{c.del_idx};
        c.del_idx.Text(1, parent).Text(2, e.first).Blob(3, e.second).Text(4, key);
        if (c.del_idx.Step() != SQLITE_DONE) return Status::Internal(sqlite3_errmsg(c.db));
      }
      for (const auto& e : new_entries) {
        if (old_entries.count(e)) continue;
        ResetOnExit reset{c.put_idx};
        c.put_idx.Text(1, parent).Text(2, e.first).Blob(3, e.second).Text(4, key);
        if (c.put_idx.Step() != SQLITE_DONE) return Status::Internal(sqlite3_errmsg(c.db));
      }
      if (after) {
        const Document& d = *after;
        last_time = std::max(last_time, d.update_time.micros);
        ResetOnExit reset{c.put_doc};
        c.put_doc.Text(1, key)
            .Text(2, parent)
            .Blob(3, change.last->after_fields)
            .Int(4, d.version)
            .Int(5, d.create_time.micros)
            .Int(6, d.update_time.micros);
        if (c.put_doc.Step() != SQLITE_DONE) return Status::Internal(sqlite3_errmsg(c.db));
      } else {
        ResetOnExit reset{c.del_doc};
        c.del_doc.Text(1, key);
        if (c.del_doc.Step() != SQLITE_DONE) return Status::Internal(sqlite3_errmsg(c.db));
      }
    }
    for (const auto& [k, v] : {std::pair<const char*, int64_t>{"seq", last}, {"time", last_time}}) {
      if (v == 0) continue;
      ResetOnExit reset{c.set_meta};
      c.set_meta.Text(1, k).Int(2, v);
      if (c.set_meta.Step() != SQLITE_DONE) return Status::Internal(sqlite3_errmsg(c.db));
    }
    return Status::Ok();
  }

  template <typename Fn>
  Status WithReader(Fn&& fn) {
    Connection* c;
    {
      std::unique_lock lock(pool_mutex_);
      pool_cv_.wait(lock, [&] { return !idle_.empty(); });
      c = idle_.back();
      idle_.pop_back();
    }
    // One read transaction, so the sequence and the documents come from one snapshot.
    Status s = c->Exec("BEGIN");
    if (s.ok()) {
      s = fn(*c);
      (void)c->Exec("COMMIT");
    }
    {
      std::lock_guard lock(pool_mutex_);
      idle_.push_back(c);
    }
    pool_cv_.notify_one();
    return s;
  }

  std::unique_ptr<Connection> writer_;
  std::unique_ptr<CommitLog> log_;
  std::unique_ptr<Connection> commit_reader_;
  std::vector<std::unique_ptr<Connection>> readers_;
  std::mutex pool_mutex_;
  std::condition_variable pool_cv_;
  std::vector<Connection*> idle_;

  // Commits and readers wait for logged_mutex_, so every step the appliers take under it
  // is O(1): at idle priority a thread may be preempted anywhere and not run again for
  // a long while. Index upkeep happens on the commit thread, and on the pruner when
  // commits pause; readers ignore groups the database holds meanwhile.
  std::mutex logged_mutex_;
  std::condition_variable room_cv_;  // The database took groups in, or failed to.
  std::deque<std::shared_ptr<const LoggedGroup>> logged_;  // Indexed, oldest first.
  LoggedIndex logged_index_;
  LoggedGroups unapplied_;     // Groups no applier has taken yet, oldest first.
  Sequence applied_last_ = 0;  // The database holds every group up to this one.
  std::string apply_error_;
  // Of the groups the database does not hold yet; written under logged_mutex_.
  std::atomic<std::size_t> logged_docs_{0};
  std::atomic<std::size_t> logged_bytes_{0};  // Their log records' size.
  std::atomic<bool> pace_writes_{true};       // Whether the database may spread its writes out.
  std::atomic<bool> stopping_{false};

  // The background threads wait on this counter rather than a mutex, so that waking
  // them never holds a commit back. Bumped when a group is logged or taken in, and on
  // stopping.
  std::atomic<uint64_t> wakeups_{0};
  // The database holds groups the index still has; written under logged_mutex_.
  std::atomic<bool> prunable_{false};
  // Where pruning stopped inside the oldest group, when it did; under logged_mutex_.
  std::optional<LoggedIndex::DocumentCursor> prune_cursor_;
  std::mutex apply_mutex_;   // One applier at a time on the writer connection.
  std::thread appliers_[2];  // Idle, then urgent.
  std::thread pruner_;
  std::atomic<std::chrono::steady_clock::rep> last_persist_{0};
};

}  // namespace

Status OpenSqliteStore(const SqliteOptions& options, std::unique_ptr<Store>* out,
                       const RecoveryOptions& recovery) {
  std::unique_ptr<Connection> writer;
  if (auto s = OpenConnection(options.file, true, &writer); !s.ok()) return s;
  std::unique_ptr<CommitLog> log;
  if (auto s = CommitLog::Open(options.file + "-log", &log); !s.ok()) return s;
  auto store = std::make_unique<SqliteStore>(std::move(writer), std::move(log));
  if (auto s = store->Recover(recovery); !s.ok()) {
    return Status::Unavailable("cannot recover the store '" + options.file + "': " + s.message());
  }
  if (auto s = store->OpenReaders(options.file, options.read_connections); !s.ok()) return s;
  store->Begin();
  *out = std::move(store);
  return Status::Ok();
}

}  // namespace tessiv::store
