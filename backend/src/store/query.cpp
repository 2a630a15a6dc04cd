/*
 * Evaluates queries in memory once an engine has gathered candidate documents. FinishQuery drops
 * every document that QueryMatches rejects or that does not follow the startAfter cursor. It then
 * orders the rest with CompareForQuery and applies the limit, and all three read fields through
 * GetField. ValidateQuery checks a query's shape first, and FilterHolds relies on it, for instance
 * on an 'in' value being an array.
 */
#include "store/query.h"

#include <algorithm>

namespace tessiv::store {

// Walks nested maps one segment at a time. For {a: {b: 1}}, "a.b" gives 1, "a" gives the inner
// map, and "a.b.c" gives null because 1 is not a map.
const Value* GetField(const Map& fields, const FieldPath& path) {
  const Map* map = &fields;
  const Value* value = nullptr;
  for (const auto& seg : path.segments()) {
    if (!map) return nullptr;
    auto it = map->find(seg);
    if (it == map->end()) return nullptr;
    value = &it->second;
    map = value->type() == Value::Type::kMap ? &value->as_map() : nullptr;
  }
  return value;
}

namespace {

// Ints and doubles share one rank so that range filters compare them with each other; any other
// type ranks by its own type value.
int Rank(const Value& v) {
  switch (v.type()) {
    case Value::Type::kInt:
    case Value::Type::kDouble:
      return 2;
    default:
      return static_cast<int>(v.type());
  }
}

bool FilterHolds(const Filter& f, const Map& fields) {
  const Value* v = GetField(fields, f.field);
  // A document without the field matches no filter of any kind.
  if (!v) return false;
  switch (f.op) {
    case FilterOp::kEqual:
      return *v == f.value;
    case FilterOp::kIn:
      for (const auto& candidate : f.value.as_array()) {
        if (*v == candidate) return true;
      }
      return false;
    case FilterOp::kArrayContains:
      if (v->type() != Value::Type::kArray) return false;
      for (const auto& e : v->as_array()) {
        if (e == f.value) return true;
      }
      return false;
    default:
      break;
  }
  // Range operators compare only values of the same rank, so a string field never meets a numeric
  // bound.
  if (Rank(*v) != Rank(f.value)) return false;
  const int c = CompareValues(*v, f.value);
  switch (f.op) {
    case FilterOp::kLess:
      return c < 0;
    case FilterOp::kLessEqual:
      return c <= 0;
    case FilterOp::kGreater:
      return c > 0;
    case FilterOp::kGreaterEqual:
      return c >= 0;
    default:
      return false;
  }
}

}  // namespace

Status ValidateQuery(const Query& query) {
  if (!query.collection.is_collection()) {
    return Status::InvalidArgument("a query needs a collection path");
  }
  for (const auto& f : query.filters) {
    if (f.field.empty()) return Status::InvalidArgument("a filter needs a field");
    if (ContainsServerValue(f.value)) {
      return Status::InvalidArgument("server values cannot be used in filters");
    }
    if (f.op == FilterOp::kIn) {
      if (f.value.type() != Value::Type::kArray || f.value.as_array().empty()) {
        return Status::InvalidArgument("'in' filter on '" + f.field.CanonicalString() +
                                       "' needs a non-empty array");
      }
      if (f.value.as_array().size() > kMaxInValues) {
        return Status::InvalidArgument("'in' filter on '" + f.field.CanonicalString() +
                                       "' has more than " + std::to_string(kMaxInValues) +
                                       " values");
      }
    }
  }
  if (query.order && query.order->field.empty()) {
    return Status::InvalidArgument("orderBy needs a field");
  }
  if (query.limit && *query.limit <= 0) return Status::InvalidArgument("limit must be positive");
  // AfterCursor compares the cursor value against the order field, so a cursor without an order
  // has nothing to compare.
  if (query.start_after && !query.order) {
    return Status::InvalidArgument("startAfter needs an orderBy");
  }
  return Status::Ok();
}

bool QueryMatches(const Query& query, const Document& doc) {
  // Only direct children of the collection count. A document lacking the order field is left out,
  // so sorting never meets a missing value here.
  if (!(doc.path.Parent() == query.collection)) return false;
  if (query.order && !GetField(doc.fields, query.order->field)) return false;
  for (const auto& f : query.filters) {
    if (!FilterHolds(f, doc.fields)) return false;
  }
  return true;
}

int CompareForQuery(const Query& query, const Document& a, const Document& b) {
  int c = 0;
  bool descending = false;
  if (query.order) {
    descending = query.order->descending;
    const Value* va = GetField(a.fields, query.order->field);
    const Value* vb = GetField(b.fields, query.order->field);
    static const Value kNull;
    c = CompareValues(va ? *va : kNull, vb ? *vb : kNull);
  }
  // Ids break ties, and in a descending order they descend too, since the whole result is negated.
  if (c == 0) {
    const int ids = a.path.id().compare(b.path.id());
    c = ids < 0 ? -1 : (ids > 0 ? 1 : 0);
  }
  return descending ? -c : c;
}

// Take an ascending order on score with cursor {5, "b"}. A document with score 5 and id "c"
// follows the cursor and stays, one with id "a" is dropped, and so is any with score 4.
bool AfterCursor(const Query& query, const Document& doc) {
  if (!query.start_after || !query.order) return true;
  const Value* v = GetField(doc.fields, query.order->field);
  if (!v) return false;
  int c = CompareValues(*v, query.start_after->value);
  if (c == 0) {
    const int ids = doc.path.id().compare(query.start_after->id);
    c = ids < 0 ? -1 : (ids > 0 ? 1 : 0);
  }
  return query.order->descending ? c < 0 : c > 0;
}

void FinishQuery(const Query& query, std::vector<Document>* docs) {
  std::erase_if(
      *docs, [&](const Document& d) { return !QueryMatches(query, d) || !AfterCursor(query, d); });
  auto before = [&](const Document& a, const Document& b) {
    return CompareForQuery(query, a, b) < 0;
  };
  if (query.limit && docs->size() > static_cast<std::size_t>(*query.limit)) {
    // A page of a large collection: ordering only the page costs a pass over the rest
    // instead of a sort of all of it. Ids break ties, so the page is the same.
    const auto end = docs->begin() + static_cast<std::ptrdiff_t>(*query.limit);
    std::partial_sort(docs->begin(), end, docs->end(), before);
    docs->erase(end, docs->end());
  } else {
    std::sort(docs->begin(), docs->end(), before);
  }
}

}  // namespace tessiv::store
