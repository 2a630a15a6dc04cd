// A volatile engine: documents in an ordered map. Queries scan the collection, which
// is fine at test sizes.
#include <shared_mutex>

#include "store/engine.h"
#include "store/query.h"

namespace tessiv::store {
namespace {

// Keeps every document in memory, keyed by its path text; one shared mutex lets readers run
// together while Persist shuts them out.
class MemoryStore final : public EngineStore {
 public:
  // Nothing survives a restart, so the engine always starts from commit 0 at time 0.
  MemoryStore() { Start(0, Timestamp{0}); }
  ~MemoryStore() override { Stop(); }

  Status Get(const ResourcePath& path, std::optional<Document>* out, ReadResult* read) override {
    if (!path.is_document())
      return Status::InvalidArgument("'" + path.str() + "' is not a document path");
    std::shared_lock lock(mutex_);
    // This is read under the same lock as the lookup, so as_of names exactly the commits the
    // result reflects.
    if (read) read->as_of = persisted_;
    return Lookup(path, out);
  }

  Status RunQuery(const Query& query, std::vector<Document>* out, ReadResult* read) override {
    if (auto s = ValidateQuery(query); !s.ok()) return s;
    std::shared_lock lock(mutex_);
    if (read) read->as_of = persisted_;
    return Scan(query, out);
  }

 protected:
  Status Load(const ResourcePath& path, std::optional<Document>* out) override {
    std::shared_lock lock(mutex_);
    return Lookup(path, out);
  }

  Status QueryForCommit(const Query& query, std::vector<Document>* out) override {
    std::shared_lock lock(mutex_);
    return Scan(query, out);
  }

  // Each entry maps a document path to its change, and an empty `after` deletes it. The sequence
  // moves under the same exclusive lock, so no reader sees the documents without it.
  Status Persist(const std::map<std::string, Persisted>& group, Sequence last) override {
    std::unique_lock lock(mutex_);
    for (const auto& [key, change] : group) {
      if (change.after) {
        docs_[key] = *change.after;
      } else {
        docs_.erase(key);
      }
    }
    persisted_ = last;
    return Status::Ok();
  }

 private:
  Status Lookup(const ResourcePath& path, std::optional<Document>* out) {
    auto it = docs_.find(path.str());
    if (it == docs_.end()) {
      out->reset();
    } else {
      *out = it->second;
    }
    return Status::Ok();
  }

  Status Scan(const Query& query, std::vector<Document>* out) {
    out->clear();
    const std::string prefix = query.collection.str() + "/";
    // The map is ordered, so every path under the collection sits in one run that starts at the
    // lower_bound of the prefix.
    for (auto it = docs_.lower_bound(prefix); it != docs_.end() && it->first.starts_with(prefix);
         ++it) {
      // Only direct children count: for prefix "orgs/", "orgs/a" is kept and "orgs/a/users/u" is
      // skipped.
      if (it->first.find('/', prefix.size()) != std::string::npos) continue;
      out->push_back(it->second);
    }
    FinishQuery(query, out);
    return Status::Ok();
  }

  std::shared_mutex mutex_;
  std::map<std::string, Document> docs_;
  Sequence persisted_ = 0;
};

}  // namespace

std::unique_ptr<Store> NewMemoryStore() { return std::make_unique<MemoryStore>(); }

}  // namespace tessiv::store
