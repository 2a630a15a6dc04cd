// Document and collection paths ("orgs/a/users/u" is a document, "orgs/a/users" a
// collection) and field paths inside a document.
#ifndef TESSIV_STORE_PATH_H_
#define TESSIV_STORE_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "store/status.h"

namespace tessiv::store {

inline constexpr std::size_t kMaxPathBytes = 1500;

// A validated slash-separated path: no empty segment, no "." or "..", valid UTF-8,
// at most kMaxPathBytes. Odd segment count = collection, even = document.
class ResourcePath {
 public:
  ResourcePath() = default;

  // Fails with invalid-argument naming the fault.
  static Status Parse(std::string_view text, ResourcePath* out);
  static Status ParseDocument(std::string_view text, ResourcePath* out);
  static Status ParseCollection(std::string_view text, ResourcePath* out);

  const std::string& str() const { return text_; }
  const std::vector<std::string>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }
  bool is_document() const { return !segments_.empty() && segments_.size() % 2 == 0; }
  bool is_collection() const { return segments_.size() % 2 == 1; }

  // The last segment: the document id or the collection id.
  const std::string& id() const { return segments_.back(); }
  // A document's collection ("orgs/a/users" for "orgs/a/users/u"), or a collection's
  // owning document; empty for a root collection.
  ResourcePath Parent() const;
  // This collection's document with the given id; the id must be a valid segment.
  ResourcePath Child(std::string_view id) const;

  friend bool operator==(const ResourcePath& a, const ResourcePath& b) {
    return a.text_ == b.text_;
  }
  friend bool operator<(const ResourcePath& a, const ResourcePath& b) { return a.text_ < b.text_; }

 private:
  std::string text_;
  std::vector<std::string> segments_;
};

// A field inside a document, as map keys from the top: {"reactions", "😀"}.
// Segments may hold any non-empty Unicode text, dots included.
class FieldPath {
 public:
  FieldPath() = default;
  explicit FieldPath(std::vector<std::string> segments) : segments_(std::move(segments)) {}

  // Validates segments: at least one, each non-empty valid UTF-8, depth at most 20.
  static Status FromSegments(std::vector<std::string> segments, FieldPath* out);
  // Server-side shorthand: "a.b" splits on dots; a segment with dots or backticks
  // is written quoted, "reactions.`a.b`", with "\`" and "\\" escapes inside.
  static Status Parse(std::string_view text, FieldPath* out);

  const std::vector<std::string>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }
  // Canonical text: plain identifiers joined by dots, anything else quoted in backticks.
  std::string CanonicalString() const;
  // True when `other` starts with all of this path's segments.
  bool IsPrefixOf(const FieldPath& other) const;

  friend bool operator==(const FieldPath&, const FieldPath&) = default;
  friend bool operator<(const FieldPath& a, const FieldPath& b) {
    return a.segments_ < b.segments_;
  }

 private:
  std::vector<std::string> segments_;
};

// True when `text` is well-formed UTF-8 without NUL characters.
bool IsValidUtf8(std::string_view text);

// 20 characters from [A-Za-z0-9], uniformly random (libsodium).
std::string NewDocumentId();

}  // namespace tessiv::store

#endif  // TESSIV_STORE_PATH_H_
