/*
 * Builds the single writes that make up a commit, checks a batch before it is committed, and
 * offers blocking and transactional ways to commit. Commit blocks until CommitAsync reports back.
 * RunTransaction runs the caller's function against a RecordingTransaction, which caches document
 * reads and records query results. Build then turns those records into preconditions, verify
 * writes and query checks. A commit that fails as aborted is retried from scratch.
 * transaction_mutex_ makes transactions on one store run one at a time.
 */
#include "store/store.h"

#include <future>
#include <set>

#include "store/apply.h"

namespace tessiv::store {

Write Write::Create(ResourcePath path, Map fields) {
  Write w;
  w.kind = Kind::kCreate;
  w.path = std::move(path);
  w.fields = std::move(fields);
  return w;
}

Write Write::Set(ResourcePath path, Map fields, bool merge) {
  Write w;
  w.kind = Kind::kSet;
  w.path = std::move(path);
  w.fields = std::move(fields);
  w.merge = merge;
  return w;
}

Write Write::Update(ResourcePath path, std::vector<FieldUpdate> updates) {
  Write w;
  w.kind = Kind::kUpdate;
  w.path = std::move(path);
  w.updates = std::move(updates);
  return w;
}

Write Write::Delete(ResourcePath path) {
  Write w;
  w.kind = Kind::kDelete;
  w.path = std::move(path);
  return w;
}

Write Write::Verify(ResourcePath path, Precondition precondition) {
  Write w;
  w.kind = Kind::kVerify;
  w.path = std::move(path);
  w.precondition = precondition;
  return w;
}

namespace {

// Recurses only through map entries, so a delete marker nested at any map depth is found, but
// arrays are not searched.
bool HasDeleteField(const Value& v) {
  if (v.type() == Value::Type::kServer) {
    return v.as_server().kind == ServerValue::Kind::kDeleteField;
  }
  if (v.type() == Value::Type::kMap) {
    for (const auto& [k, e] : v.as_map()) {
      if (HasDeleteField(e)) return true;
    }
  }
  return false;
}

Status CheckValue(const Value& v, const std::string& where) {
  if (NestingDepth(v) > kMaxNestingDepth) {
    return Status::InvalidArgument(where + ": nested deeper than " +
                                   std::to_string(kMaxNestingDepth) + " levels");
  }
  return Status::Ok();
}

}  // namespace

// Returns the first problem found, in write order, before looking at any query check. A batch must
// hold between 1 and kMaxWritesPerBatch writes, and every path must name a document.
Status ValidateBatch(const WriteBatch& batch) {
  if (batch.writes.empty()) return Status::InvalidArgument("a commit needs at least one write");
  if (batch.writes.size() > kMaxWritesPerBatch) {
    return Status::InvalidArgument("a commit holds at most " + std::to_string(kMaxWritesPerBatch) +
                                   " writes, not " + std::to_string(batch.writes.size()));
  }
  for (const Write& w : batch.writes) {
    if (!w.path.is_document()) {
      return Status::InvalidArgument("'" + w.path.str() + "' is not a document path");
    }
    const std::string where = w.path.str();
    switch (w.kind) {
      case Write::Kind::kCreate:
      case Write::Kind::kSet:
        for (const auto& [k, v] : w.fields) {
          if (auto s = CheckValue(v, where + " field " + k); !s.ok()) return s;
          // Only a merging Set may carry delete markers. A Create or a plain Set rejects one
          // anywhere in a field value, even nested.
          if (!(w.kind == Write::Kind::kSet && w.merge) && HasDeleteField(v)) {
            return Status::InvalidArgument(where + " field " + k +
                                           ": deleting a field needs an update or a merge");
          }
        }
        break;
      case Write::Kind::kUpdate: {
        if (w.updates.empty()) return Status::InvalidArgument(where + ": an update needs fields");
        std::set<FieldPath> seen;
        for (const auto& u : w.updates) {
          if (u.field.empty()) return Status::InvalidArgument(where + ": empty field path");
          const std::string name = u.field.CanonicalString();
          if (auto s = CheckValue(u.value, where + " field " + name); !s.ok()) return s;
          // A delete marker may be the whole value of an update, but not one buried inside a map
          // value, because the field path must name the deleted field directly.
          if (u.value.type() == Value::Type::kMap && HasDeleteField(u.value)) {
            return Status::InvalidArgument(where + " field " + name +
                                           ": a field deletion must name the field itself");
          }
          // Each field is compared with every earlier one. For example, "a" then "a.b" is rejected
          // because one path is a prefix of the other.
          for (const auto& other : seen) {
            if (other.IsPrefixOf(u.field) || u.field.IsPrefixOf(other)) {
              return Status::InvalidArgument(where + ": fields " + other.CanonicalString() +
                                             " and " + name + " overlap in one update");
            }
          }
          seen.insert(u.field);
        }
        break;
      }
      case Write::Kind::kDelete:
      case Write::Kind::kVerify:
        break;
    }
  }
  for (const auto& check : batch.query_checks) {
    if (auto s = ValidateQuery(check.query); !s.ok()) return s;
  }
  return Status::Ok();
}

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept {
  if (this != &other) {
    // Cancels the listener this handle already owns before taking over the other's, so the old one
    // is not left running with no handle.
    Cancel();
    cancel_ = std::move(other.cancel_);
    other.cancel_ = nullptr;
  }
  return *this;
}

void ListenerHandle::Cancel() {
  if (cancel_) {
    // Clears the member before invoking, so a Cancel reached from inside the callback finds
    // nothing and the callback runs at most once.
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    cancel();
  }
}

Status Store::Commit(WriteBatch batch, CommitResult* result) {
  std::promise<std::pair<Status, CommitResult>> promise;
  auto future = promise.get_future();
  // The promise is captured by reference. It is still alive when set_value runs because future.get
  // below blocks until then.
  CommitAsync(std::move(batch), [&promise](Status s, CommitResult r) {
    promise.set_value({std::move(s), r});
  });
  auto [status, r] = future.get();
  if (result) *result = r;
  return status;
}

namespace {

class RecordingTransaction final : public Transaction {
 public:
  explicit RecordingTransaction(Store& store) : store_(store) {}

  // The first result for a path is kept for the whole attempt: repeated Gets return it without
  // asking the store again, and read_order_ records the path only once.
  Status Get(const ResourcePath& path, std::optional<Document>* out) override {
    if (auto it = reads_.find(path.str()); it != reads_.end()) {
      *out = it->second;
      return Status::Ok();
    }
    if (auto s = store_.GetForTransaction(path, out); !s.ok()) return s;
    reads_[path.str()] = *out;
    read_order_.push_back(path);
    return Status::Ok();
  }

  // Query results are not cached. Each run adds a check listing every returned document's path and
  // version, for the commit to compare against.
  Status RunQuery(const Query& query, std::vector<Document>* out) override {
    if (auto s = store_.RunQuery(query, out); !s.ok()) return s;
    WriteBatch::QueryCheck check{query, {}};
    for (const auto& d : *out) check.expected.emplace_back(d.path.str(), d.version);
    checks_.push_back(std::move(check));
    return Status::Ok();
  }

  void Stage(Write write) override { writes_.push_back(std::move(write)); }

  // Example: reads of a (version 3) and b (missing), plus one staged write to a, give that write
  // AtVersion(3) and append Verify(b, Missing).
  WriteBatch Build() {
    WriteBatch batch;
    batch.transaction = true;
    std::set<std::string> checked;
    auto precondition_for = [&](const std::string& key) {
      const auto& doc = reads_.at(key);
      return doc ? Precondition::AtVersion(doc->version) : Precondition::Missing();
    };
    for (Write& w : writes_) {
      const std::string key = w.path.str();
      // A write that already has a precondition keeps it and leaves the path unchecked. A later
      // write or an appended Verify then guards the read.
      if (reads_.count(key) && !checked.count(key) &&
          w.precondition.kind == Precondition::Kind::kNone) {
        checked.insert(key);
        w.precondition = precondition_for(key);
      }
      batch.writes.push_back(std::move(w));
    }
    for (const auto& path : read_order_) {
      if (!checked.count(path.str())) {
        batch.writes.push_back(Write::Verify(path, precondition_for(path.str())));
      }
    }
    batch.query_checks = std::move(checks_);
    return batch;
  }

 private:
  Store& store_;
  std::map<std::string, std::optional<Document>> reads_;
  std::vector<ResourcePath> read_order_;
  std::vector<WriteBatch::QueryCheck> checks_;
  std::vector<Write> writes_;
};

}  // namespace

Status Store::RunTransaction(const TransactionFunction& fn, CommitResult* result,
                             int max_attempts) {
  // The lock is held across every attempt, including the commits.
  std::lock_guard lock(transaction_mutex_);
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    RecordingTransaction tx(*this);
    // An error from the caller's function ends the transaction with no commit and no retry.
    if (auto s = fn(tx); !s.ok()) return s;
    WriteBatch batch = tx.Build();
    // Nothing was read, queried or staged, so there is nothing to commit.
    if (batch.writes.empty() && batch.query_checks.empty()) return Status::Ok();
    if (batch.writes.empty()) {
      // Queries only: an always-true check carries them to the commit step.
      batch.writes.push_back(
          Write::Verify(batch.query_checks.front().query.collection.Child("_"), {}));
    }
    Status s = Commit(std::move(batch), result);
    // Only aborted commits retry. Each retry reruns fn on a fresh recorder, so reads are taken
    // anew.
    if (s.code() != Code::kAborted) return s;
  }
  return Status::Aborted("the transaction kept conflicting with other writes after " +
                         std::to_string(max_attempts) + " attempts");
}

}  // namespace tessiv::store
