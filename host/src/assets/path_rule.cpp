/*
 * Maps request paths onto compiled-in file keys and chooses a Content-Type for each answer. A path
 * is first percent-decoded, and any byte that is not valid UTF-8 is replaced. The result is then
 * tried as a file, as the same name plus ".html", as a folder index, and finally as the root
 * index.html. The content type comes from the extension for SVG, then from the file's leading
 * bytes, then from a short extension table.
 */
#include "assets/path_rule.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tessiv::host {
namespace {

// Returns -1 for anything that is not a hexadecimal digit, so malformed escapes are kept as
// literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  // The continuation check bounds-tests i + k before reading, so a truncated sequence at the end
  // of the string returns 0 rather than reading past it.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 must be followed by at least A0, otherwise the sequence is overlong. ED followed by A0 or
    // more would encode a surrogate. F0 below 90 is overlong, and F4 at 90 or above is beyond the
    // Unicode range.
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Each bad byte is replaced separately with the UTF-8 replacement character (three bytes), and
// scanning resumes at the next byte. For example, "a\xFFb" becomes "a" + replacement character +
// "b".
std::string ReplaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Only file signatures and an HTML start are recognised. Anything else, including an empty file or
// one made only of white space, yields nothing, and the caller then falls back to the extension.
std::optional<std::string> SniffContentType(std::string_view content) {
  if (StartsWith(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (StartsWith(content, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(content, "GIF87a") || StartsWith(content, "GIF89a")) return "image/gif";
  if (content.size() >= 12 && StartsWith(content, "RIFF") && content.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  if (StartsWith(content, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (StartsWith(content, "wOF2")) return "font/woff2";
  if (StartsWith(content, "wOFF")) return "font/woff";
  if (StartsWith(content, std::string_view("\0\1\0\0", 4)) || StartsWith(content, "OTTO")) {
    return "font/ttf";
  }
  if (StartsWith(content, "ID3") ||
      (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
       (static_cast<unsigned char>(content[1]) & 0xE0) == 0xE0)) {
    return "audio/mpeg";
  }
  // HTML: skip a byte-order mark and leading white space, then look for a
  // document or element start.
  std::string_view text = content;
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return std::nullopt;
  // Only the first 16 characters after the skipped prefix are lowered and compared, which is
  // enough for the longest tag, "<!doctype html".
  std::string head = Lower(text.substr(first, 16));
  for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<!--"}) {
    if (StartsWith(head, tag)) return "text/html";
  }
  return std::nullopt;
}

}  // namespace

// Decodes escapes into raw bytes first and validates UTF-8 only afterwards, so multi-byte escapes
// such as "%C3%A9" combine into one character.
std::string PercentDecodeUtf8(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = HexValue(path[i + 1]), lo = HexValue(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  return ReplaceInvalidUtf8(bytes);
}

std::optional<AssetChoice> ResolveAsset(std::string_view url_path, const FileExists& exists) {
  // Only one trailing slash is removed, so "/" becomes empty and is served as index.html.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string decoded = PercentDecodeUtf8(url_path);
  std::string name;
  if (decoded.empty()) {
    name = "index.html";
  } else {
    name = decoded[0] == '/' ? decoded.substr(1) : decoded;
  }
  // Candidates are tried in this order. For example, "/manager/live/" becomes the name
  // "manager/live", which finds "manager/live.html" when that file exists. The final "index.html"
  // means any unknown path gets the root page whenever it exists. An empty candidate is skipped.
  for (std::string candidate :
       {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    if (!candidate.empty() && exists(candidate)) return AssetChoice{candidate, decoded};
  }
  return std::nullopt;
}

// For example, "app.JS" with plain text content gives "text/javascript", and any path whose
// content starts with a PNG signature gives "image/png". SVG is decided by extension because its
// text has no signature. A name with a dot but an extension not in the table falls through to
// "text/html".
std::string ContentTypeFor(std::string_view requested_path, std::string_view content) {
  auto slash = requested_path.rfind('/');
  std::string_view base =
      slash == std::string_view::npos ? requested_path : requested_path.substr(slash + 1);
  auto dot = base.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : Lower(base.substr(dot + 1));
  if (ext == "svg") return "image/svg+xml";
  if (auto sniffed = SniffContentType(content)) return *sniffed;
  if (dot == std::string_view::npos) return "application/octet-stream";
  static const std::array<std::pair<const char*, const char*>, 8> kByExtension = {{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"ico", "image/x-icon"},
      {"htm", "text/html"},
  }};
  for (const auto& [e, type] : kByExtension) {
    if (ext == e) return type;
  }
  return "text/html";
}

}  // namespace tessiv::host
