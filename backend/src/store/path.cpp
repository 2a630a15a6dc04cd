/*
 * Validates resource paths and splits them into segments, keeping the original text for comparison
 * and for cheap Parent and Child. Field paths are built from segments or parsed from dotted text
 * with backtick quoting. CanonicalString writes them back in a form that Parse reads to the same
 * segments. A strict UTF-8 check serves both kinds, and NewDocumentId draws ids from libsodium's
 * random source.
 */
#include "store/path.h"

#include <sodium.h>

namespace tessiv::store {
namespace {

Status ParseInto(std::string_view text, std::vector<std::string>* segments) {
  // Long paths are cut to 80 bytes, for error messages only.
  const std::string shown =
      text.size() > 80 ? std::string(text.substr(0, 80)) + "…" : std::string(text);
  if (text.empty()) return Status::InvalidArgument("path is empty");
  if (text.size() > kMaxPathBytes) {
    return Status::InvalidArgument("path is longer than " + std::to_string(kMaxPathBytes) +
                                   " bytes");
  }
  if (!IsValidUtf8(text)) return Status::InvalidArgument("path is not valid UTF-8: " + shown);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    // With no further slash the count is npos and the segment runs to the end. "a//b", a leading
    // slash and a trailing slash each yield an empty segment and fail.
    std::string_view seg =
        text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg.empty()) return Status::InvalidArgument("path has an empty segment: " + shown);
    if (seg == "." || seg == "..") {
      return Status::InvalidArgument("path segments may not be '.' or '..': " + shown);
    }
    segments->emplace_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return Status::Ok();
}

// The first character is a letter or underscore, then letters, digits or underscores follow: "a1"
// and "_x" are plain, while "1a" and "a-b" get quoted.
bool IsPlainIdentifier(const std::string& s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!(alpha || (i > 0 && c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    const unsigned char c = s[i];
    // A zero byte fails here; its two-byte overlong form fails the overlong check below.
    if (c == 0) return false;
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte needs all its continuation bytes before the end. C3 A9 at i = 0 has extra = 1
    // and size 2, so it passes and decodes to cp = (0x03 << 6) | 0x29 = 0xE9.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

Status ResourcePath::Parse(std::string_view text, ResourcePath* out) {
  std::vector<std::string> segments;
  // `out` is written only when parsing succeeds.
  if (auto s = ParseInto(text, &segments); !s.ok()) return s;
  out->text_ = std::string(text);
  out->segments_ = std::move(segments);
  return Status::Ok();
}

Status ResourcePath::ParseDocument(std::string_view text, ResourcePath* out) {
  // On a wrong kind, `out` already holds the parsed path.
  if (auto s = Parse(text, out); !s.ok()) return s;
  if (!out->is_document()) {
    return Status::InvalidArgument("'" + out->str() +
                                   "' is a collection path, not a document path");
  }
  return Status::Ok();
}

Status ResourcePath::ParseCollection(std::string_view text, ResourcePath* out) {
  if (auto s = Parse(text, out); !s.ok()) return s;
  if (!out->is_collection()) {
    return Status::InvalidArgument("'" + out->str() +
                                   "' is a document path, not a collection path");
  }
  return Status::Ok();
}

ResourcePath ResourcePath::Parent() const {
  ResourcePath p;
  // A single-segment path has no parent and yields an empty path.
  if (segments_.size() <= 1) return p;
  p.segments_.assign(segments_.begin(), segments_.end() - 1);
  // Slices the text instead of rejoining: "orgs/a/users/u" drops "u" and its slash to give
  // "orgs/a/users".
  p.text_ = text_.substr(0, text_.size() - segments_.back().size() - 1);
  return p;
}

ResourcePath ResourcePath::Child(std::string_view id) const {
  ResourcePath p = *this;
  p.segments_.emplace_back(id);
  // The id is not checked here; on an empty path the child is just the id.
  p.text_ = text_.empty() ? std::string(id) : text_ + "/" + std::string(id);
  return p;
}

Status FieldPath::FromSegments(std::vector<std::string> segments, FieldPath* out) {
  if (segments.empty()) return Status::InvalidArgument("field path is empty");
  if (segments.size() > 20) return Status::InvalidArgument("field path is deeper than 20 levels");
  for (const auto& s : segments) {
    if (s.empty()) return Status::InvalidArgument("field path has an empty segment");
    if (s.find('\0') != std::string::npos) {
      return Status::InvalidArgument("field path segment contains NUL");
    }
    if (!IsValidUtf8(s)) return Status::InvalidArgument("field path segment is not valid UTF-8");
  }
  out->segments_ = std::move(segments);
  return Status::Ok();
}

Status FieldPath::Parse(std::string_view text, FieldPath* out) {
  std::vector<std::string> segments;
  std::string current;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a backslash takes the next character literally; a backslash as the last
      // character is kept as it is.
      if (c == '\\' && i + 1 < text.size()) {
        current.push_back(text[++i]);
      } else if (c == '`') {
        quoted = false;
      } else {
        current.push_back(c);
      }
    } else if (c == '`') {
      quoted = was_quoted = true;
    } else if (c == '.') {
      // An empty unquoted segment, as in "a..b", fails at once; an empty quoted one passes here
      // and FromSegments rejects it.
      if (current.empty() && !was_quoted) {
        return Status::InvalidArgument("field path '" + std::string(text) +
                                       "' has an empty segment");
      }
      segments.push_back(std::move(current));
      current.clear();
      was_quoted = false;
    } else {
      current.push_back(c);
    }
  }
  if (quoted)
    return Status::InvalidArgument("field path '" + std::string(text) + "' has an open quote");
  // The last segment is pushed even when empty, so "a." fails in FromSegments.
  segments.push_back(std::move(current));
  return FromSegments(std::move(segments), out);
}

std::string FieldPath::CanonicalString() const {
  std::string out;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (i) out.push_back('.');
    const auto& s = segments_[i];
    if (IsPlainIdentifier(s)) {
      out += s;
      continue;
    }
    out.push_back('`');
    for (char c : s) {
      // The escapes match Parse: segment a`b becomes `a\`b`, which parses back to a`b.
      if (c == '`' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('`');
  }
  return out;
}

bool FieldPath::IsPrefixOf(const FieldPath& other) const {
  // An empty path is a prefix of every path, and a path is a prefix of itself.
  if (segments_.size() > other.segments_.size()) return false;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i] != other.segments_[i]) return false;
  }
  return true;
}

std::string NewDocumentId() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // This is a function-local static, so sodium_init runs once, on the first call.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::string id(20, 'A');
  // randombytes_uniform gives each of the 62 characters equal odds.
  for (auto& c : id) c = kChars[randombytes_uniform(62)];
  return id;
}

}  // namespace tessiv::store
