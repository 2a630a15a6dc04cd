/*
 * Builds, encodes and decodes the groups kept in the commit log, and keeps an in-memory index of
 * their newest document states for readers to merge with a database snapshot. LoggedChange::Of
 * precomputes each change's entries and index keys. LoggedIndex::Add registers a group's states
 * and counts its entries per document, and Remove undoes that in bounded steps once the database
 * holds the group. ForDocument and ForQuery copy states into a LoggedView, whose Newer and Overlay
 * pick out the states newer than the reader's snapshot.
 */
#include "store/logged_groups.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "store/byte_codec.h"

namespace tessiv::store {
namespace {

std::string CollectionOf(std::string_view path) {
  // 'users/alice' gives 'users'; a path without '/' is returned whole.
  return std::string(path.substr(0, path.rfind('/')));
}

// Collection and field names cannot hold a NUL, so the joined key is unambiguous.
std::string IndexKeyOf(std::string_view collection, std::string_view field, std::string_view key) {
  std::string out;
  out.reserve(collection.size() + field.size() + key.size() + 2);
  out.append(collection).push_back('\0');
  out.append(field).push_back('\0');
  out.append(key);
  return out;
}

}  // namespace

LoggedChange LoggedChange::Of(const std::string& path, std::optional<Document> before,
                              std::optional<Document> after,
                              std::optional<std::string> after_fields) {
  LoggedChange c;
  if (before) c.before_entries = IndexEntriesOf(*before);
  if (after) {
    c.after_entries = IndexEntriesOf(*after);
    c.after_fields = after_fields ? std::move(*after_fields) : EncodeValue(Value(after->fields));
  }
  const std::string collection = CollectionOf(path);
  // index_keys is the union of both states' entries without repeats, so a group adds at most one
  // count per key and document.
  for (const auto& e : c.before_entries) {
    c.index_keys.push_back(IndexKeyOf(collection, e.first, e.second));
  }
  for (const auto& e : c.after_entries) {
    if (!c.before_entries.count(e)) {
      c.index_keys.push_back(IndexKeyOf(collection, e.first, e.second));
    }
  }
  c.before = std::move(before);
  c.after = std::move(after);
  return c;
}

std::string EncodeLoggedGroup(const LoggedGroup& group) {
  // The layout is a varint count, then for each document its path, a presence byte and, only if it
  // exists, version, create and update times as fixed 64-bit values followed by the encoded
  // fields.
  std::string out;
  PutVarint(out, group.docs.size());
  for (const auto& [path, change] : group.docs) {
    PutBytes(out, path);
    out.push_back(change.after ? '\1' : '\0');
    if (!change.after) continue;
    const Document& d = *change.after;
    PutFixed64(out, static_cast<uint64_t>(d.version));
    PutFixed64(out, static_cast<uint64_t>(d.create_time.micros));
    PutFixed64(out, static_cast<uint64_t>(d.update_time.micros));
    PutBytes(out, change.after_fields);
  }
  return out;
}

Status DecodeLoggedGroup(std::string_view record, std::map<std::string, LoggedAfter>* out) {
  const Status cut_short = Status::Internal("a logged group is cut short");
  ByteReader r(record);
  uint64_t count;
  if (!r.Varint(&count)) return cut_short;
  for (uint64_t i = 0; i < count; ++i) {
    std::string path;
    uint8_t exists;
    if (!r.Bytes(&path) || !r.Byte(&exists)) return cut_short;
    // The slot is made before the presence byte is acted on, so a deleted document still appears
    // in out.
    LoggedAfter& slot = (*out)[path];
    if (!exists) continue;
    Document d;
    uint64_t version, created, updated;
    if (!r.Fixed64(&version) || !r.Fixed64(&created) || !r.Fixed64(&updated) ||
        !r.Bytes(&slot.fields)) {
      return cut_short;
    }
    if (auto s = ResourcePath::ParseDocument(path, &d.path); !s.ok()) return s;
    d.version = static_cast<Sequence>(version);
    d.create_time = Timestamp{static_cast<int64_t>(created)};
    d.update_time = Timestamp{static_cast<int64_t>(updated)};
    Value fields;
    if (auto s = DecodeValue(slot.fields, &fields); !s.ok()) return s;
    if (fields.type() != Value::Type::kMap) return Status::Internal("a logged document is no map");
    d.fields = std::move(fields.as_map());
    slot.after = std::move(d);
  }
  // Bytes left after the last document make the record invalid.
  return r.Done() ? Status::Ok() : Status::Internal("a logged group has bytes past its end");
}

const std::optional<Document>* LoggedView::Newer(Sequence stored) const {
  // A one-document view holds at most one state. With a snapshot at 40, a state whose group ends
  // at 42 is returned and one ending at 38 gives null; an empty optional means the document was
  // deleted.
  if (states.empty() || states.front().second.group->last <= stored) return nullptr;
  return &states.front().second.change->after;
}

// Stored copies of every newer path are removed first, then the newer states that still exist are
// appended, so deleted documents drop out of the candidates.
void LoggedView::Overlay(Sequence stored, std::vector<Document>* candidates) const {
  std::set<std::string_view> replaced;
  for (const auto& [path, state] : states) {
    if (state.group->last > stored) replaced.insert(path);
  }
  if (replaced.empty()) return;
  std::erase_if(*candidates, [&](const Document& d) { return replaced.count(d.path.str()) > 0; });
  for (const auto& [path, state] : states) {
    if (state.group->last > stored && state.change->after) {
      candidates->push_back(*state.change->after);
    }
  }
}

void LoggedIndex::Add(const std::shared_ptr<const LoggedGroup>& group) {
  for (const auto& [path, change] : group->docs) {
    // A later Add for the same path replaces the state, so groups must be added oldest first for
    // it to stay the newest.
    newest_[CollectionOf(path)].insert_or_assign(path, LoggedState{group, &change});
    for (const auto& key : change.index_keys) ++by_entry_[key][path];
  }
}

std::size_t LoggedIndex::Remove(const LoggedGroup& group, DocumentCursor* from, std::size_t most) {
  std::size_t removed = 0;
  // The cursor moves past each document handled, so a later call resumes where this one stopped; a
  // continue still counts the document.
  for (; *from != group.docs.end() && removed < most; ++*from, ++removed) {
    const auto& [path, change] = **from;
    for (const auto& key : change.index_keys) {
      auto entry = by_entry_.find(key);
      if (entry == by_entry_.end()) continue;
      auto doc = entry->second.find(path);
      // Each group drops the count by one; the path goes at zero, and the key goes once no path is
      // left.
      if (doc != entry->second.end() && --doc->second == 0) entry->second.erase(doc);
      if (entry->second.empty()) by_entry_.erase(entry);
    }
    auto docs = newest_.find(CollectionOf(path));
    if (docs == newest_.end()) continue;
    // A later group may have written the document again: that state stays.
    if (auto d = docs->second.find(path);
        d != docs->second.end() && d->second.group.get() == &group) {
      docs->second.erase(d);
      if (docs->second.empty()) newest_.erase(docs);
    }
  }
  return removed;
}

LoggedView LoggedIndex::ForDocument(const std::string& path) const {
  LoggedView view;
  if (auto docs = newest_.find(CollectionOf(path)); docs != newest_.end()) {
    if (auto d = docs->second.find(path); d != docs->second.end()) view.states.push_back(*d);
  }
  return view;
}

LoggedView LoggedIndex::ForQuery(const Query& query) const {
  LoggedView view;
  const std::string& collection = query.collection.str();
  auto docs = newest_.find(collection);
  if (docs == newest_.end()) return view;

  // The indexed filter with the fewest logged documents narrows the search.
  std::optional<std::set<std::string_view>> narrowed;
  for (const auto& f : query.filters) {
    std::vector<std::string> keys;
    if (!KeysForFilter(f, &keys)) continue;
    // Keys come from both before and after states, so a document whose value left the filter is
    // found too, and Overlay can drop its stale stored copy.
    std::set<std::string_view> paths;
    for (const auto& k : keys) {
      auto entry = by_entry_.find(IndexKeyOf(collection, f.field.segments()[0], k));
      if (entry == by_entry_.end()) continue;
      for (const auto& [path, count] : entry->second) paths.insert(path);
    }
    // Any indexed filter yields a superset of the logged matches, so the smallest set is used; an
    // empty set gives an empty view.
    if (!narrowed || paths.size() < narrowed->size()) narrowed = std::move(paths);
  }
  // Without an indexed filter, every logged document of the collection is returned.
  if (!narrowed) {
    view.states.assign(docs->second.begin(), docs->second.end());
    return view;
  }
  for (std::string_view path : *narrowed) {
    if (auto d = docs->second.find(std::string(path)); d != docs->second.end()) {
      view.states.push_back(*d);
    }
  }
  return view;
}

}  // namespace tessiv::store
