/*
 * Computes the field map one write leaves in one document. ApplyWrite checks the precondition
 * first, then builds new fields by kind: create and set go through MergeInto, and update copies
 * the stored fields and walks each field path with UpdateField. Both reach Resolve, which turns
 * server values into plain values against what the field holds now. Depth and size limits are
 * checked before the new fields replace the document's, so every failing path returns before
 * `*doc` is touched. WriteAsExpected reruns a write without its precondition to build before and
 * after documents.
 */
#include "store/apply.h"

#include <limits>

namespace tessiv::store {
namespace {

// Integer plus integer saturates instead of wrapping. On overflow the result clamps to the int64
// maximum when `by` is positive, else to the minimum, so max + 1 stays max. If either side is not
// an int but the field holds a number, the as_number values are added. A missing or non-numeric
// field simply takes `by`.
Value Increment(const Value* existing, const Value& by) {
  if (existing && existing->type() == Value::Type::kInt && by.type() == Value::Type::kInt) {
    int64_t out;
    if (__builtin_add_overflow(existing->as_int(), by.as_int(), &out)) {
      out = by.as_int() > 0 ? std::numeric_limits<int64_t>::max()
                            : std::numeric_limits<int64_t>::min();
    }
    return out;
  }
  if (existing && existing->is_number()) return existing->as_number() + by.as_number();
  return by;
}

// Resolves a write value against what the field holds now. Returns false when the
// field is to be removed.
bool Resolve(const Value& value, const Value* existing, Timestamp now, Value* out) {
  // Each key resolves against the old map's value at the same key, so nested server values see
  // their own prior value. The result holds only the write's keys: old keys it does not name are
  // dropped, and keys that resolve to a delete are left out.
  if (value.type() == Value::Type::kMap) {
    Map resolved;
    const Map* old =
        existing && existing->type() == Value::Type::kMap ? &existing->as_map() : nullptr;
    for (const auto& [k, v] : value.as_map()) {
      const Value* prior = nullptr;
      if (old) {
        auto it = old->find(k);
        if (it != old->end()) prior = &it->second;
      }
      Value r;
      if (Resolve(v, prior, now, &r)) resolved.emplace(k, std::move(r));
    }
    *out = std::move(resolved);
    return true;
  }
  // Plain values replace whatever the field held, whatever its type.
  if (value.type() != Value::Type::kServer) {
    *out = value;
    return true;
  }
  const ServerValue& sv = value.as_server();
  switch (sv.kind) {
    case ServerValue::Kind::kServerTimestamp:
      *out = now;
      return true;
    case ServerValue::Kind::kDeleteField:
      return false;
    case ServerValue::Kind::kIncrement:
      *out = Increment(existing, *sv.operand);
      return true;
    case ServerValue::Kind::kArrayUnion: {
      Array result;
      // Starts from the current array only when the field holds one, then appends each operand
      // element not already present. Duplicates within the operand collapse too: [1,2] with
      // [2,3,3] gives [1,2,3].
      if (existing && existing->type() == Value::Type::kArray) result = existing->as_array();
      for (const auto& e : sv.operand->as_array()) {
        bool present = false;
        for (const auto& have : result) present = present || have == e;
        if (!present) result.push_back(e);
      }
      *out = std::move(result);
      return true;
    }
    case ServerValue::Kind::kArrayRemove: {
      Array result;
      // Keeps each current element equal to none of the operand's. A missing or non-array field
      // becomes an empty array, not a removed field.
      if (existing && existing->type() == Value::Type::kArray) {
        for (const auto& have : existing->as_array()) {
          bool drop = false;
          for (const auto& e : sv.operand->as_array()) drop = drop || have == e;
          if (!drop) result.push_back(have);
        }
      }
      *out = std::move(result);
      return true;
    }
  }
  return false;
}

// Merge semantics: maps merge key by key, everything else replaces.
void MergeInto(Map& target, const Map& source, Timestamp now) {
  // Where both sides hold a map at a key, it recurses so the target's untouched keys survive.
  // Example: {a:{x:1,y:2}} merged with {a:{y:3}} gives {a:{x:1,y:3}}. Any other key is resolved
  // against its current value and stored, or erased on a delete.
  for (const auto& [k, v] : source) {
    auto it = target.find(k);
    if (v.type() == Value::Type::kMap && it != target.end() &&
        it->second.type() == Value::Type::kMap) {
      MergeInto(it->second.as_map(), v.as_map(), now);
      continue;
    }
    Value r;
    if (Resolve(v, it == target.end() ? nullptr : &it->second, now, &r)) {
      target[k] = std::move(r);
    } else if (it != target.end()) {
      target.erase(it);
    }
  }
}

// Every segment but the last names a map to descend into. operator[] inserts missing ones, and a
// non-map value in the way is replaced by an empty map, so a.b.c on {a:5} yields {a:{b:{c:…}}}.
// The path needs at least one segment because of segs.back().
void UpdateField(Map& target, const FieldPath& path, const Value& value, Timestamp now) {
  Map* map = &target;
  const auto& segs = path.segments();
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
    Value& next = (*map)[segs[i]];
    if (next.type() != Value::Type::kMap) next = Map{};
    map = &next.as_map();
  }
  auto it = map->find(segs.back());
  Value r;
  if (Resolve(value, it == map->end() ? nullptr : &it->second, now, &r)) {
    (*map)[segs.back()] = std::move(r);
  } else if (it != map->end()) {
    map->erase(it);
  }
}

// Each kind sets at most one problem. The same problem is reported as Aborted with a "transaction
// conflict" prefix inside a transaction, and as FailedPrecondition outside one.
Status CheckPrecondition(const Write& w, bool transaction, const std::optional<Document>& doc) {
  const Precondition& p = w.precondition;
  std::string problem;
  switch (p.kind) {
    case Precondition::Kind::kNone:
      return Status::Ok();
    case Precondition::Kind::kExists:
      if (!doc) problem = "does not exist";
      break;
    case Precondition::Kind::kMissing:
      if (doc) problem = "already exists";
      break;
    case Precondition::Kind::kVersion:
      if (!doc) {
        problem = "no longer exists";
      } else if (doc->version != p.version) {
        problem = "changed (version " + std::to_string(doc->version) + ", expected " +
                  std::to_string(p.version) + ")";
      }
      break;
  }
  if (problem.empty()) return Status::Ok();
  const std::string message = w.path.str() + " " + problem;
  return transaction ? Status::Aborted("transaction conflict: " + message)
                     : Status::FailedPrecondition(message);
}

}  // namespace

// Counts containers along the deepest path: {a:[1]} is 2, an empty map or array is 1.
int NestingDepth(const Value& value) {
  int deepest = 0;
  if (value.type() == Value::Type::kArray) {
    for (const auto& e : value.as_array()) deepest = std::max(deepest, NestingDepth(e));
    return deepest + 1;
  }
  if (value.type() == Value::Type::kMap) {
    for (const auto& [k, e] : value.as_map()) deepest = std::max(deepest, NestingDepth(e));
    return deepest + 1;
  }
  return 0;
}

// The precondition is checked before the kind, so even verify and delete fail on it.
Status ApplyWrite(const Write& w, bool transaction, Timestamp now, std::optional<Document>* doc) {
  if (auto s = CheckPrecondition(w, transaction, *doc); !s.ok()) return s;
  Map fields;
  switch (w.kind) {
    case Write::Kind::kVerify:
      return Status::Ok();
    case Write::Kind::kDelete:
      doc->reset();
      return Status::Ok();
    case Write::Kind::kCreate:
      if (*doc) return Status::AlreadyExists("document already exists: " + w.path.str());
      MergeInto(fields, w.fields, now);
      break;
    case Write::Kind::kSet:
      // A set without merge, or on a missing document, starts from empty fields.
      if (w.merge && *doc) fields = (*doc)->fields;
      MergeInto(fields, w.fields, now);
      break;
    case Write::Kind::kUpdate:
      if (!*doc) return Status::NotFound("no document to update: " + w.path.str());
      fields = (*doc)->fields;
      for (const auto& u : w.updates) UpdateField(fields, u.field, u.value, now);
      break;
  }
  // The top-level field map itself counts as one level, hence the + 1.
  if (NestingDepth(Value(fields)) > kMaxNestingDepth + 1) {
    return Status::InvalidArgument(w.path.str() + ": the document would nest deeper than " +
                                   std::to_string(kMaxNestingDepth) + " levels");
  }
  if (const std::size_t size = EncodedSize(fields); size > kMaxDocumentBytes) {
    return Status::InvalidArgument(w.path.str() + ": the document would take " +
                                   std::to_string(size) + " bytes; the limit is 1 MiB (" +
                                   std::to_string(kMaxDocumentBytes) + " bytes)");
  }
  // A missing document is built fresh, with `now` in both time slots.
  if (!*doc) {
    *doc = Document{w.path, {}, 0, now, now};
  }
  (*doc)->fields = std::move(fields);
  // Access checks compare server-time fields with it before the commit is recorded.
  (*doc)->update_time = now;
  return Status::Ok();
}

bool DependsOnExistence(const Status& failure) {
  switch (failure.code()) {
    case Code::kNotFound:
    case Code::kAlreadyExists:
    case Code::kFailedPrecondition:
    case Code::kAborted:
      return true;
    default:
      return false;
  }
}

// The precondition is dropped, so only the existence checks inside ApplyWrite can fail. A create
// over a stored document is retried as if nothing were stored. An update of a missing one is
// retried on an empty document stamped with the commit time, while `before` stays empty.
bool WriteAsExpected(const Write& write, Timestamp commit_time,
                     const std::optional<Document>& stored, std::optional<Document>* before,
                     std::optional<Document>* after) {
  Write plain = write;
  plain.precondition = Precondition::None();
  *before = stored;
  *after = stored;
  Status s = ApplyWrite(plain, false, commit_time, after);
  if (s.code() == Code::kAlreadyExists) {
    before->reset();
    after->reset();
    s = ApplyWrite(plain, false, commit_time, after);
  } else if (s.code() == Code::kNotFound) {
    before->reset();
    *after = Document{write.path, {}, 0, commit_time, commit_time};
    s = ApplyWrite(plain, false, commit_time, after);
  }
  return s.ok();
}

}  // namespace tessiv::store
