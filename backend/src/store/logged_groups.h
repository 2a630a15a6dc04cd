// Commit groups that are durable in the commit log but not yet in the database, and
// the index readers use to combine the two.
//
// A reader takes a LoggedView before it opens its database snapshot. Groups leave the
// index only once the database holds them, so the view and the snapshot together show
// every commit up to the newer of the view's `logged_last` and the snapshot's own
// sequence: a logged state counts where its group is newer than the snapshot.
#ifndef TESSIV_STORE_LOGGED_GROUPS_H_
#define TESSIV_STORE_LOGGED_GROUPS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/engine.h"
#include "store/index_keys.h"
#include "store/store.h"

namespace tessiv::store {

// One document's change in a group, with the index entries of both states.
struct LoggedChange : Persisted {
  IndexEntries before_entries;
  IndexEntries after_entries;
  std::string after_fields;  // Encoded once, for the log and the database alike.
  // Both states' entries as LoggedIndex keys them, made before its owner's lock is taken.
  std::vector<std::string> index_keys;

  // `after_fields`: `after`'s fields already encoded, when the caller has them.
  static LoggedChange Of(const std::string& path, std::optional<Document> before,
                         std::optional<Document> after,
                         std::optional<std::string> after_fields = std::nullopt);
};

struct LoggedGroup {
  std::map<std::string, LoggedChange> docs;  // By document path.
  Sequence last = 0;
  std::size_t bytes = 0;  // Its log record's size.
};
using LoggedGroups = std::vector<std::shared_ptr<const LoggedGroup>>;

// A group's log record: each document's path and new state.
std::string EncodeLoggedGroup(const LoggedGroup& group);

// A document's new state as a record holds it, its fields both decoded and encoded.
struct LoggedAfter {
  std::optional<Document> after;
  std::string fields;
};
Status DecodeLoggedGroup(std::string_view record, std::map<std::string, LoggedAfter>* out);

// A document's newest logged state; it keeps its group alive while a reader holds it.
struct LoggedState {
  std::shared_ptr<const LoggedGroup> group;
  const LoggedChange* change = nullptr;
};

struct LoggedView {
  Sequence logged_last = 0;
  std::vector<std::pair<std::string, LoggedState>> states;

  Sequence AsOf(Sequence stored) const { return std::max(stored, logged_last); }
  // The state to read for a one-document view, or null when the database has the latest.
  const std::optional<Document>* Newer(Sequence stored) const;
  // Replaces a query's stored candidates with the newer logged states.
  void Overlay(Sequence stored, std::vector<Document>* candidates) const;
};

// Not thread-safe: its owner guards it.
class LoggedIndex {
 public:
  void Add(const std::shared_ptr<const LoggedGroup>& group);
  // The database now holds `group`: removes its documents from `*from` on, at most
  // `most` of them, and advances `*from`. Returns how many it removed. A group partly
  // removed reads as before to anyone whose database snapshot holds it.
  using DocumentCursor = std::map<std::string, LoggedChange>::const_iterator;
  std::size_t Remove(const LoggedGroup& group, DocumentCursor* from, std::size_t most);

  LoggedView ForDocument(const std::string& path) const;
  // Every logged document the query may have to add or replace: those that had, before
  // or after a logged change, the entry of one of its indexed filters; without one,
  // the whole collection.
  LoggedView ForQuery(const Query& query) const;

 private:
  // Collection, then document path: the newest logged state.
  std::unordered_map<std::string, std::unordered_map<std::string, LoggedState>> newest_;
  // Index key (collection, field and entry), then document path: how many logged groups
  // hold the entry for it.
  std::unordered_map<std::string, std::unordered_map<std::string, int>> by_entry_;
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_LOGGED_GROUPS_H_
