/*
 * Turns protocol JSON into store queries and writes, turns stored documents back into JSON text,
 * and pulls a top-level "id" out of raw frame text that could not be parsed whole. ParseQuery and
 * ParseWrite fill the caller's object in place as they go, so on an error it may be left partly
 * filled. Their error messages name where the problem is, such as "filter" or "write 3".
 * ParseQuery first rejects unknown members, then parses each member, and leaves rules that span
 * several members to store::ValidateQuery. ParseWrite branches on "kind", then parses one optional
 * precondition shared by every kind.
 */
#include "live/wire.h"

#include <boost/json.hpp>
#include <charconv>

namespace tessiv::live {
namespace {

using store::Status;
namespace json = boost::json;

// A missing value and a non-array give the same error. Each element must be a string, so ["a","b"]
// gives two segments while ["a",1] is rejected. Errors from FromSegments are kept, prefixed with
// `where`.
Status ParseFieldPath(const json::value* v, const std::string& where, store::FieldPath* out) {
  if (!v || !v->is_array()) {
    return Status::InvalidArgument(where + " needs a field path: an array of key strings");
  }
  std::vector<std::string> segments;
  for (const auto& s : v->as_array()) {
    if (!s.is_string()) return Status::InvalidArgument(where + ": field path segments are strings");
    segments.emplace_back(s.as_string());
  }
  if (auto s = store::FieldPath::FromSegments(std::move(segments), out); !s.ok()) {
    return Status::InvalidArgument(where + ": " + s.message());
  }
  return Status::Ok();
}

// Matching is exact and case-sensitive over these seven names, so "!=" or "IN" is reported as
// unknown.
Status ParseFilterOp(std::string_view op, store::FilterOp* out) {
  static const std::pair<std::string_view, store::FilterOp> kOps[] = {
      {"==", store::FilterOp::kEqual},
      {"in", store::FilterOp::kIn},
      {"array-contains", store::FilterOp::kArrayContains},
      {"<", store::FilterOp::kLess},
      {"<=", store::FilterOp::kLessEqual},
      {">", store::FilterOp::kGreater},
      {">=", store::FilterOp::kGreaterEqual},
  };
  for (const auto& [name, value] : kOps) {
    if (name == op) {
      *out = value;
      return Status::Ok();
    }
  }
  return Status::InvalidArgument("unknown filter operator '" + std::string(op) + "'");
}

// The object must have exactly one member. {"exists": true} gives Exists, {"exists": false} gives
// Missing, {"version": 3} gives AtVersion(3), and an object holding both members is rejected.
Status ParsePrecondition(const json::value& v, store::Precondition* out) {
  const json::object* o = v.if_object();
  if (o && o->size() == 1 && o->contains("exists") && o->at("exists").is_bool()) {
    *out =
        o->at("exists").as_bool() ? store::Precondition::Exists() : store::Precondition::Missing();
    return Status::Ok();
  }
  if (o && o->size() == 1 && o->contains("version") && o->at("version").is_int64()) {
    *out = store::Precondition::AtVersion(o->at("version").as_int64());
    return Status::Ok();
  }
  return Status::InvalidArgument(
      "precondition must be {\"exists\": true|false} or {\"version\": n}");
}

}  // namespace

Status ParseQuery(const json::value& v, store::Query* out) {
  const json::object* o = v.if_object();
  if (!o) return Status::InvalidArgument("query must be an object");
  // Member names are checked before any is parsed, so a misspelt key such as "orderby" fails the
  // whole query at once.
  for (const auto& [key, value] : *o) {
    if (key != "collection" && key != "where" && key != "orderBy" && key != "limit" &&
        key != "startAfter") {
      return Status::InvalidArgument("query has an unknown member '" + std::string(key) + "'");
    }
  }
  const json::value* coll = o->if_contains("collection");
  if (!coll || !coll->is_string()) return Status::InvalidArgument("query needs a collection path");
  // Errors from the collection path are returned as they are, with no prefix.
  if (auto s = store::ResourcePath::ParseCollection(coll->as_string(), &out->collection); !s.ok()) {
    return s;
  }
  if (const json::value* where = o->if_contains("where")) {
    if (!where->is_array()) return Status::InvalidArgument("query 'where' must be an array");
    // Filters are appended to out->filters in array order, and the first bad filter stops the
    // whole parse.
    for (const auto& item : where->as_array()) {
      const json::object* f = item.if_object();
      if (!f) return Status::InvalidArgument("each filter must be an object");
      store::Filter filter;
      if (auto s = ParseFieldPath(f->if_contains("field"), "filter", &filter.field); !s.ok())
        return s;
      const json::value* op = f->if_contains("op");
      if (!op || !op->is_string()) return Status::InvalidArgument("filter needs an 'op'");
      if (auto s = ParseFilterOp(op->as_string(), &filter.op); !s.ok()) return s;
      const json::value* value = f->if_contains("value");
      if (!value) return Status::InvalidArgument("filter needs a 'value'");
      if (auto s = store::FromJson(*value, false, &filter.value); !s.ok()) {
        return Status::InvalidArgument("filter value: " + s.message());
      }
      out->filters.push_back(std::move(filter));
    }
  }
  if (const json::value* order = o->if_contains("orderBy")) {
    const json::object* ob = order->if_object();
    if (!ob) return Status::InvalidArgument("'orderBy' must be an object");
    store::OrderBy by;
    if (auto s = ParseFieldPath(ob->if_contains("field"), "orderBy", &by.field); !s.ok()) return s;
    // A missing direction leaves `descending` as OrderBy was built. A non-string direction, such
    // as 1, matches neither "desc" nor "asc" and is rejected.
    if (const json::value* dir = ob->if_contains("direction")) {
      if (*dir == "desc") {
        by.descending = true;
      } else if (*dir != "asc") {
        return Status::InvalidArgument("orderBy direction must be \"asc\" or \"desc\"");
      }
    }
    out->order = std::move(by);
  }
  if (const json::value* limit = o->if_contains("limit")) {
    // Zero, negative numbers, doubles such as 2.0 and numbers that don't fit in int64 are all
    // rejected.
    if (!limit->is_int64() || limit->as_int64() <= 0) {
      return Status::InvalidArgument("limit must be a positive integer");
    }
    out->limit = limit->as_int64();
  }
  if (const json::value* cursor = o->if_contains("startAfter")) {
    const json::object* c = cursor->if_object();
    // "id" must be a string, while "value" may be any JSON that store::FromJson accepts.
    if (!c || !c->contains("value") || !c->contains("id") || !c->at("id").is_string()) {
      return Status::InvalidArgument("startAfter needs a 'value' and an 'id'");
    }
    store::Cursor cur;
    if (auto s = store::FromJson(c->at("value"), false, &cur.value); !s.ok()) {
      return Status::InvalidArgument("startAfter value: " + s.message());
    }
    cur.id = std::string(c->at("id").as_string());
    out->start_after = std::move(cur);
  }
  return store::ValidateQuery(*out);
}

Status ParseWrite(const json::value& v, std::size_t index, store::Write* out) {
  // `index` only labels errors: index 2 gives messages that begin "write 2".
  const std::string where = "write " + std::to_string(index);
  const json::object* o = v.if_object();
  if (!o) return Status::InvalidArgument(where + " must be an object");
  const json::value* kind = o->if_contains("kind");
  const json::value* path = o->if_contains("path");
  if (!kind || !kind->is_string()) return Status::InvalidArgument(where + " needs a 'kind'");
  if (!path || !path->is_string()) return Status::InvalidArgument(where + " needs a 'path'");
  // The path is parsed before the kind is checked, so a bad path is reported even when the kind is
  // unknown.
  if (auto s = store::ResourcePath::ParseDocument(path->as_string(), &out->path); !s.ok()) {
    return Status::InvalidArgument(where + ": " + s.message());
  }
  const std::string k(kind->as_string());
  // Shared by create and set, which both need an object of fields. The error names the parsed
  // document path.
  auto fields = [&]() -> Status {
    const json::value* f = o->if_contains("fields");
    if (!f || !f->is_object())
      return Status::InvalidArgument(where + " needs 'fields' (an object)");
    if (auto s = store::MapFromJson(f->as_object(), true, &out->fields); !s.ok()) {
      return Status::InvalidArgument(where + " (" + out->path.str() + "): " + s.message());
    }
    return Status::Ok();
  };
  if (k == "create" || k == "set") {
    out->kind = k == "create" ? store::Write::Kind::kCreate : store::Write::Kind::kSet;
    if (auto s = fields(); !s.ok()) return s;
    // "merge" is optional. When present it must be a JSON boolean.
    if (const json::value* merge = o->if_contains("merge")) {
      if (!merge->is_bool())
        return Status::InvalidArgument(where + ": 'merge' must be true or false");
      out->merge = merge->as_bool();
    }
  } else if (k == "update") {
    out->kind = store::Write::Kind::kUpdate;
    const json::value* updates = o->if_contains("updates");
    // A missing, non-array or empty "updates" value gives the same error. Each element is parsed
    // in order and appended.
    if (!updates || !updates->is_array() || updates->as_array().empty()) {
      return Status::InvalidArgument(where + " needs 'updates' (a non-empty array)");
    }
    for (const auto& u : updates->as_array()) {
      const json::object* uo = u.if_object();
      if (!uo) return Status::InvalidArgument(where + ": each update must be an object");
      store::FieldUpdate fu;
      if (auto s = ParseFieldPath(uo->if_contains("field"), where, &fu.field); !s.ok()) return s;
      const json::value* value = uo->if_contains("value");
      if (!value) return Status::InvalidArgument(where + ": an update needs a 'value'");
      if (auto s = store::FromJson(*value, true, &fu.value); !s.ok()) {
        return Status::InvalidArgument(where + " field " + fu.field.CanonicalString() + ": " +
                                       s.message());
      }
      out->updates.push_back(std::move(fu));
    }
  } else if (k == "delete") {
    out->kind = store::Write::Kind::kDelete;
  } else if (k == "verify") {
    // Only verify requires a precondition. Its shape is checked by the shared step below.
    out->kind = store::Write::Kind::kVerify;
    if (!o->contains("precondition")) {
      return Status::InvalidArgument(where + ": a verify write needs a precondition");
    }
  } else {
    return Status::InvalidArgument(where + " has an unknown kind '" + k + "'");
  }
  // Every kind may carry a precondition, including delete.
  if (const json::value* pre = o->if_contains("precondition")) {
    if (auto s = ParsePrecondition(*pre, &out->precondition); !s.ok()) {
      return Status::InvalidArgument(where + ": " + s.message());
    }
  }
  return Status::Ok();
}

// Scans the text by hand instead of parsing it, so a frame nested too deep for the parser can
// still yield its id.
std::optional<int64_t> TopLevelId(std::string_view text) {
  auto skip_space = [&](std::size_t i) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
      ++i;
    }
    return i;
  };
  std::size_t i = skip_space(0);
  // Anything other than an object after leading whitespace, such as an array frame, gives no id.
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  // Only depth and strings matter: a member of the top object starts after its '{' or
  // one of its commas.
  int depth = 0;
  bool member_next = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // An unterminated string means truncated text, so no id is reported.
      if (end >= text.size()) return std::nullopt;
      const std::string_view key = text.substr(i + 1, end - i - 1);
      i = end + 1;
      // Only a string right after the top object's '{' or one of its commas is a key. Value
      // strings follow ':' and nested keys sit deeper, so both are passed over.
      if (depth != 1 || !member_next) continue;
      member_next = false;
      i = skip_space(i);
      // A top-level key other than "id" clears member_next, and scanning goes on until the next
      // top-level comma.
      if (key != "id" || i >= text.size() || text[i] != ':') continue;
      i = skip_space(i + 1);
      int64_t id = 0;
      // from_chars takes only an optional '-' and digits. So "id": 12.5 reads 12, leaving '.'
      // where ',' or '}' must follow, and a quoted "7" fails outright.
      const auto [next, ec] = std::from_chars(text.data() + i, text.data() + text.size(), id);
      const std::size_t after = skip_space(static_cast<std::size_t>(next - text.data()));
      if (ec != std::errc() || id <= 0 || after >= text.size() ||
          (text[after] != ',' && text[after] != '}')) {
        return std::nullopt;
      }
      // The first top-level "id" decides the result, and any later one is never read.
      return id;
    }
    if (c == '{' || c == '[') {
      // Brackets inside strings never reach this point, because whole strings are consumed above.
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
    // Checked after depth is updated: the opening '{' takes depth from 0 to 1 and sets the flag,
    // while a '}' that closes a nested object does not.
    if (depth == 1 && (c == '{' || c == ',')) member_next = true;
    ++i;
  }
  // The text ended, or the top object closed, without a top-level "id" key.
  return std::nullopt;
}

// Both times are written as microseconds, and the fields go through store::MapToJson.
std::string DocumentJson(const store::Document& doc) {
  json::object o;
  o["path"] = doc.path.str();
  o["fields"] = store::MapToJson(doc.fields);
  o["version"] = doc.version;
  o["createTime"] = doc.create_time.micros;
  o["updateTime"] = doc.update_time.micros;
  return json::serialize(o);
}

}  // namespace tessiv::live
