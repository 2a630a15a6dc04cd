/*
 * Serves stored files over HTTP under kFilesPrefix: each request path is percent-decoded and
 * parsed as a store path, then routed by method. A GET or HEAD with a non-empty token is a
 * download, checked only against the file's token; every other request needs a signed-in caller of
 * an organisation that is not suspended, and passes the file rules for upload, metadata or delete.
 * Downloads honour a single byte range through ParseRange. MakeFileHandler shares one
 * FileEndpoints among every copy of the returned handler, and UploadBodyRoute makes large uploads
 * arrive as spooled files, which Upload reads from body_file.
 */
#include "files/file_api.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "auth/http_util.h"
#include "files/file_rules.h"
#include "rules/token_verifier.h"
#include "store/path.h"

namespace tessiv::files {
namespace {

// Used when an upload sends no X-Cache-Control header; it passes PlausibleCacheControl.
constexpr const char* kDefaultCache = "private, max-age=0";

net::HttpResponse Error(int status, std::string_view code, std::string_view message) {
  return auth::JsonError(status, code, message);
}

// Keeps letters, digits, '/', '-', '_', '.' and '~', and writes every other byte as %XX; "b c.png"
// becomes "b%20c.png", and each byte of a multi-byte character is encoded on its own.
std::string EncodePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

bool ParseInt(std::string_view text, int64_t* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // The whole text must parse and be non-negative: "12a" and "-3" both give false.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && *out >= 0;
}

// Cache directives are echoed back to browsers: keep them to a safe character set.
bool PlausibleCacheControl(std::string_view value) {
  if (value.size() > 128) return false;
  for (char c : value) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == ' ' || c == '=' ||
          c == '-')) {
      return false;
    }
  }
  return true;
}

class FileEndpoints {
 public:
  FileEndpoints(FileStore& files, auth::AuthService& auth) : files_(files), auth_(auth) {}

  net::HttpResponse Handle(const net::HttpRequest& request) {
    // The request path must start with kFilesPrefix, which the handler's mount point provides; the
    // rest is the file path.
    const std::string raw = auth::RequestPath(request.target).substr(kFilesPrefix.size());
    auto decoded = auth::PercentDecode(raw, false);
    store::ResourcePath parsed;
    if (!decoded || !store::ResourcePath::Parse(*decoded, &parsed).ok()) {
      return Error(400, "invalid-argument", "The file path is malformed.");
    }
    const std::string path = parsed.str();
    if (request.method == "GET" || request.method == "HEAD") {
      const std::string token = auth::QueryValue(request.target, "token");
      // Only GET and HEAD with a token skip sign-in; a GET without one asks for metadata, and a
      // HEAD without one ends as unsupported after the sign-in checks.
      if (!token.empty()) return Download(request, path, token);
    }
    live::AuthContext caller;
    std::string error;
    if (!rules::CallerOf(auth_, auth::BearerToken(request), &caller, &error)) {
      return Error(401, "unauthenticated", error);
    }
    // A request with no token can pass CallerOf yet leave the caller signed out, so that case is
    // refused separately.
    if (!caller.authenticated) return Error(401, "unauthenticated", "Sign in first.");
    if (auth_.Suspended(caller.claims)) {
      return Error(403, "unauthorized", "The organisation is suspended.");
    }
    // Upload runs its own rule check, since the decision needs the type and size.
    if (request.method == "PUT" || request.method == "POST") return Upload(request, caller, path);
    if (request.method == "GET") {
      if (auto d = CanReadMetadata(caller, path); !d.allowed) {
        return Error(403, "unauthorized", d.message);
      }
      auto meta = files_.Find(path);
      if (!meta) return Error(404, "object-not-found", "No file at " + path + ".");
      return auth::JsonResponse(200, Describe(*meta));
    }
    if (request.method == "DELETE") {
      if (auto d = CanDelete(caller, path); !d.allowed)
        return Error(403, "unauthorized", d.message);
      // Remove returning false is reported as a missing file.
      if (!files_.Remove(path)) return Error(404, "object-not-found", "No file at " + path + ".");
      return auth::JsonResponse(200, boost::json::object{});
    }
    return Error(405, "invalid-argument", "Unsupported method " + request.method + ".");
  }

 private:
  boost::json::object Describe(const FileMeta& meta) const {
    return {{"fullPath", meta.path},
            {"name", meta.path.substr(meta.path.rfind('/') + 1)},
            {"size", meta.size},
            {"contentType", meta.content_type},
            {"cacheControl", meta.cache_control},
            {"downloadURL", auth_.options().public_url + std::string(kFilesPrefix) +
                                EncodePath(meta.path) + "?token=" + meta.token}};
  }

  net::HttpResponse Upload(const net::HttpRequest& request, const live::AuthContext& caller,
                           const std::string& path) {
    std::string type = request.Header("content-type");
    if (type.empty()) type = "application/octet-stream";
    std::string cache = request.Header("x-cache-control");
    if (cache.empty()) cache = kDefaultCache;
    if (!PlausibleCacheControl(cache)) {
      return Error(400, "invalid-argument", "The cache directive is malformed.");
    }
    // A large upload arrives as a file; only its first bytes are read here.
    const bool streamed = !request.body_file.empty();
    std::error_code ec;
    const std::size_t size =
        streamed ? std::filesystem::file_size(request.body_file, ec) : request.body.size();
    std::string head;
    if (streamed) {
      head.resize(16);
      std::ifstream in(request.body_file, std::ios::binary);
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      // A file shorter than 16 bytes shrinks head to what was read, for example 10 bytes.
      head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    }
    // Checked after the head is read because ec holds any file_size failure.
    if (ec) return Error(500, "unknown", "The upload could not be read.");
    // Size and type are checked against the rules before the contents are compared with the type.
    if (auto d = CanUpload(caller, path, type, size); !d.allowed) {
      return Error(403, "unauthorized", d.message);
    }
    if (!ContentMatchesType(type, streamed ? head : request.body)) {
      return Error(400, "invalid-format",
                   "The file's contents do not match its type " + type + ".");
    }
    FileMeta meta;
    std::string error;
    // Spooled uploads go through PutFile and in-memory bodies through Put; both record the caller
    // as owner and the service's current time.
    const bool stored = streamed ? files_.PutFile(path, type, cache, request.body_file, caller.uid,
                                                  auth_.Now(), &meta, &error)
                                 : files_.Put(path, type, cache, request.body, caller.uid,
                                              auth_.Now(), &meta, &error);
    if (!stored) return Error(500, "unknown", "The file could not be stored.");
    return auth::JsonResponse(200, Describe(meta));
  }

  net::HttpResponse Download(const net::HttpRequest& request, const std::string& path,
                             const std::string& token) {
    auto meta = files_.Find(path);
    // A missing file and a wrong token give the same 404, so a bad address does not reveal whether
    // the file exists; the length test comes first because sodium_memcmp compares equal-length
    // buffers in constant time.
    if (!meta || meta->token.size() != token.size() ||
        sodium_memcmp(meta->token.data(), token.data(), token.size()) != 0) {
      return Error(404, "object-not-found", "No file at this address.");
    }
    std::string bytes;
    if (!files_.Read(*meta, &bytes)) return Error(500, "unknown", "The file could not be read.");
    net::HttpResponse res;
    res.SetHeader("Content-Type", meta->content_type);
    res.SetHeader("Cache-Control", meta->cache_control);
    res.SetHeader("Accept-Ranges", "bytes");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SetHeader("Content-Security-Policy", "default-src 'none'; sandbox");
    int64_t first = 0, last = 0;
    bool whole = true;
    const std::string range = request.Header("range");
    if (!ParseRange(range, static_cast<int64_t>(bytes.size()), &first, &last, &whole)) {
      res.status = 416;
      res.SetHeader("Content-Range", "bytes */" + std::to_string(bytes.size()));
      return res;
    }
    if (whole) {
      res.status = 200;
      res.body = std::move(bytes);
    } else {
      res.status = 206;
      // Both bounds are inclusive: with 1000 bytes and "bytes=-100", first is 900, last 999, the
      // body holds 100 bytes and the header reads "bytes 900-999/1000".
      res.SetHeader("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                         "/" + std::to_string(bytes.size()));
      res.body =
          bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    }
    // HEAD computes the same status and headers, then drops the body.
    if (request.method == "HEAD") res.body.clear();
    return res;
  }

  FileStore& files_;
  auth::AuthService& auth_;
};

}  // namespace

// A header without the bytes unit, with several ranges or without a dash leaves the whole file to
// be sent. With size 1000: "bytes=500-" gives 500 to 999, "bytes=500-200" gives the whole file,
// "bytes=1000-" and "bytes=-0" give false.
bool ParseRange(std::string_view header, int64_t size, int64_t* first, int64_t* last, bool* whole) {
  *whole = true;
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return true;
  const auto range_list = header.substr(kUnit.size());
  if (range_list.find(',') != std::string_view::npos) return true;  // Several ranges: send it all.
  const auto dash = range_list.find('-');
  if (dash == std::string_view::npos) return true;
  const auto a = range_list.substr(0, dash);
  const auto b = range_list.substr(dash + 1);
  int64_t x = 0, y = 0;
  if (a.empty()) {
    if (!ParseInt(b, &y) || y == 0) return size == 0 ? true : false;
    *first = std::max<int64_t>(0, size - y);
    *last = size - 1;
  } else {
    if (!ParseInt(a, &x)) return true;
    if (x >= size) return false;
    *first = x;
    *last = b.empty() ? size - 1 : (ParseInt(b, &y) && y >= x ? std::min(y, size - 1) : -1);
    if (*last < 0) return true;
  }
  // An empty file cannot satisfy a range, so a suffix range on it gives false.
  if (size == 0) return false;
  *whole = false;
  return true;
}

net::HttpHandler MakeFileHandler(FileStore& files, auth::AuthService& auth) {
  // The shared pointer keeps the endpoints alive for as long as any copy of the handler exists.
  auto endpoints = std::make_shared<FileEndpoints>(files, auth);
  return [endpoints](const net::HttpRequest& request) { return endpoints->Handle(request); };
}

net::BodyRoute UploadBodyRoute() {
  // to_file makes large bodies arrive as body_file, the streamed branch of Upload, capped at the
  // largest upload the rules allow.
  return {std::string(kFilesPrefix), LargestUpload(), /*to_file=*/true};
}

}  // namespace tessiv::files
