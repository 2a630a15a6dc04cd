/*
 * Maps URL paths to files under a root folder and returns them as HTTP responses. Serve asks
 * CandidateFiles for the names to try. That function percent-decodes the path, refuses backslashes
 * and ".." segments, and offers the name, the name with ".html" and the name's index.html.
 * ReadFile loads the first candidate that is a regular file, ContentTypeFor picks its type from
 * the extension, and Serve sets a cache policy. A miss falls back to the root's 404.html, and then
 * to plain text.
 */
#include "app/static_files.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace tessiv::app {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares whole segments between slashes, so "a/../b" is caught while "..x" or "a..b" pass. The
// <= bound also visits the empty segment after a trailing slash.
bool HasParentSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // An escape needs two more characters: "%4" at the end of the path returns nothing.
    if (i + 2 >= path.size()) return std::nullopt;
    const int hi = HexValue(path[i + 1]);
    const int lo = HexValue(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Decoding happens before the checks in CandidateFiles, so "%2e%2e" and "%2F" are judged as
    // "..", "/" after decoding.
    const char decoded = static_cast<char>(hi * 16 + lo);
    if (decoded == '\0') return std::nullopt;
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

std::optional<std::vector<std::string>> CandidateFiles(std::string_view url_path) {
  // One trailing slash is dropped so "/manager/" and "/manager" try the same files.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  auto decoded = PercentDecode(url_path);
  if (!decoded) return std::nullopt;
  std::string path = std::move(*decoded);
  if (path.find('\\') != std::string::npos || HasParentSegment(path)) return std::nullopt;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) return std::vector<std::string>{"index.html"};
  // For example, "/manager/live" tries manager/live, then manager/live.html, then
  // manager/live/index.html.
  return std::vector<std::string>{path, path + ".html", path + "/index.html"};
}

std::string ContentTypeFor(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".mp3", "audio/mpeg"},
      {".map", "application/json"},
  }};
  const auto slash = file_name.rfind('/');
  const auto dot = file_name.rfind('.');
  // The dot must come after the last slash, so "a.b/file" has no extension. Matching is
  // case-sensitive, so ".PNG" falls through to octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = file_name.substr(dot);
    for (const auto& [ext, type] : kTypes) {
      if (ext == extension) return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> StaticFiles::ReadFile(const std::string& relative) const {
  const std::filesystem::path file = std::filesystem::path(root_) / relative;
  std::error_code ec;
  // A directory fails this test, letting the ".html" and "/index.html" candidates be tried.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body(static_cast<std::size_t>(std::filesystem::file_size(file, ec)), '\0');
  if (ec) return std::nullopt;
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  // A short read, for instance from a file that shrank after its size was taken, returns nothing
  // rather than a body padded with NUL bytes.
  if (in.gcount() != static_cast<std::streamsize>(body.size())) return std::nullopt;
  return body;
}

net::HttpResponse StaticFiles::Serve(std::string_view url_path) const {
  auto candidates = CandidateFiles(url_path);
  if (!candidates) {
    return {400, {{"Content-Type", "text/plain; charset=utf-8"}}, "bad path\n"};
  }
  for (const auto& name : *candidates) {
    if (auto body = ReadFile(name)) {
      net::HttpResponse res{200, {{"Content-Type", ContentTypeFor(name)}}, std::move(*body)};
      // Hashed build chunks never change; documents must be revalidated.
      const bool immutable = name.rfind("assets/", 0) == 0 && name.find('-') != std::string::npos &&
                             (name.ends_with(".js") || name.ends_with(".css"));
      res.SetHeader("Cache-Control",
                    immutable ? "public, max-age=31536000, immutable" : "no-cache");
      return res;
    }
  }
  // The fallback page is read from the root directly, without going through CandidateFiles.
  if (auto not_found = ReadFile("404.html")) {
    return {404, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(*not_found)};
  }
  return {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found\n"};
}

}  // namespace tessiv::app
