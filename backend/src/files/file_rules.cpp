/*
 * Decides whether a signed-in caller may upload, read metadata for, or delete a stored file. It
 * works from the path's slash-separated segments and the caller's "orgId" claim. Uploads and
 * deletions must match one of the fixed client path patterns in ClientPaths, and the variables
 * that match binds supply the organisation and, where set, the owning uid. Metadata reads only
 * compare the organisation found at a fixed position in the path. Uploads are also held to each
 * pattern's accepted types and byte limit, and ContentMatchesType checks the leading bytes of
 * image bodies against their declared type.
 */
#include "files/file_rules.h"

#include <set>
#include <vector>

#include "rules/rule_engine.h"

namespace tessiv::files {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// One client-writable path pattern. A declared type passes if it is in `types` or begins with any
// entry of `prefixes`, and the body may hold at most `max_bytes` bytes.
struct Limits {
  const char* pattern;
  std::set<std::string> types;  // Empty: any type starting with one of `prefixes`.
  std::vector<std::string> prefixes;
  std::size_t max_bytes;
  const char* owner_var;  // Path variable that must be the caller, or nullptr.
};

// Built once on first call and then shared. Order matters because Find returns the first pattern
// that matches. Every pattern contains {orgId}, which CanUpload and CanDelete compare with the
// caller's claim; the contest pattern has no owner variable.
const std::vector<Limits>& ClientPaths() {
  static const std::vector<Limits> paths = {
      {"orgs/{orgId}/users/{uid}/avatar/{name}",
       {"image/jpeg", "image/png", "image/gif", "image/webp"},
       {},
       5 * kMiB,
       "uid"},
      {"orgs/{orgId}/teamGifts/{tid}/contributions/{uid}/{name}",
       {"application/octet-stream"},
       {"image/", "video/"},
       50 * kMiB,
       "uid"},
      {"concours/{cid}/{orgId}/{id1}/{name}",
       {"image/jpeg", "image/png", "image/gif", "image/webp"},
       {},
       5'000'000,
       nullptr},
  };
  return paths;
}

// Splits on every '/' and keeps empty segments: "a/b" gives {"a","b"}, "a/" gives {"a",""} and ""
// gives {""}. A doubled or trailing slash therefore never collapses into a shorter path.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Empty when the claim is absent or is not a string.
std::string OrgClaim(const live::AuthContext& caller) {
  const auto* org = caller.claims.if_contains("orgId");
  return org && org->is_string() ? std::string(org->as_string()) : std::string();
}

// Files of an organisation live under "orgs/{orgId}/…" or "concours/{id}/{orgId}/…".
std::string OrgOfPath(const std::vector<std::string>& segments) {
  if (segments.size() >= 2 && segments[0] == "orgs") return segments[1];
  if (segments.size() >= 3 && segments[0] == "concours") return segments[2];
  return {};
}

// Tries each pattern in ClientPaths order and returns the first that MatchPattern accepts, with
// `vars` filled by that call. Returns nullptr when none matches.
const Limits* Find(const std::vector<std::string>& segments, rules::Vars* vars) {
  for (const auto& limits : ClientPaths()) {
    if (rules::MatchPattern(Split(limits.pattern), segments, vars)) return &limits;
  }
  return nullptr;
}

// Reduces a Content-Type header to its lowercased media type. For example, "Image/PNG ; charset=x"
// is cut at ';' to "Image/PNG ", trimmed to "Image/PNG", then lowercased to "image/png".
std::string BaseType(const std::string& content_type) {
  std::string base = content_type.substr(0, content_type.find(';'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base;
}

}  // namespace

// Only the four image types are sniffed, each by its signature at the start, and WebP also by a
// marker at byte 8. Any other declared type, video included, passes, so the type limits in
// CanUpload are what restrict those.
bool ContentMatchesType(const std::string& content_type, std::string_view bytes) {
  const std::string type = BaseType(content_type);
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (type == "image/png") return starts("\x89PNG\r\n\x1a\n");
  if (type == "image/jpeg") return starts("\xff\xd8\xff");
  if (type == "image/gif") return starts("GIF87a") || starts("GIF89a");
  if (type == "image/webp") return starts("RIFF") && starts("WEBP", 8);
  return true;
}

// The maximum of max_bytes over ClientPaths: 50 MiB (52,428,800 bytes) with this table.
std::size_t LargestUpload() {
  std::size_t largest = 0;
  for (const auto& limits : ClientPaths()) largest = std::max(largest, limits.max_bytes);
  return largest;
}

// Checks run in order: signed in, known pattern, same organisation, owner, type, size. The first
// failure's message is returned.
live::Decision CanUpload(const live::AuthContext& caller, const std::string& path,
                         const std::string& content_type, std::size_t size) {
  if (!caller.authenticated) return live::Decision::Deny("Sign in to upload files.");
  const auto segments = Split(path);
  rules::Vars vars;
  const Limits* limits = Find(segments, &vars);
  if (!limits) return live::Decision::Deny("Uploads are not allowed at this path.");
  const std::string org = OrgClaim(caller);
  // An empty claim is refused outright, so a caller without an organisation never matches.
  if (org.empty() || org != vars["orgId"]) {
    return live::Decision::Deny("Missing or insufficient permissions: another organisation.");
  }
  // Only patterns with an owner variable require that segment to equal the caller's uid. On the
  // contest pattern, any member of the organisation may upload.
  if (limits->owner_var && vars[limits->owner_var] != caller.uid) {
    return live::Decision::Deny("Missing or insufficient permissions: not your folder.");
  }
  const std::string type = BaseType(content_type);
  bool type_ok = limits->types.count(type) > 0;
  for (const auto& prefix : limits->prefixes) type_ok |= type.rfind(prefix, 0) == 0;
  // SVG is refused even where a prefix would admit it, as "image/" does on the team-gift path.
  if (!type_ok || type == "image/svg+xml") {
    return live::Decision::Deny("The content type '" + type + "' is not accepted here.");
  }
  // The limit is reported in decimal megabytes, rounded down: 5 MiB (5,242,880 bytes) shows as 5
  // MB and 50 MiB as 52 MB.
  if (size > limits->max_bytes) {
    return live::Decision::Deny("The file is larger than " +
                                std::to_string(limits->max_bytes / 1'000'000) + " MB.");
  }
  return live::Decision::Allow();
}

// No pattern match is needed. Any path whose organisation segment equals the caller's claim
// passes, including paths no client pattern covers.
live::Decision CanReadMetadata(const live::AuthContext& caller, const std::string& path) {
  const std::string org = OrgClaim(caller);
  const std::string owner_org = OrgOfPath(Split(path));
  return caller.authenticated && !org.empty() && org == owner_org
             ? live::Decision::Allow()
             : live::Decision::Deny("Missing or insufficient permissions.");
}

// Uses the same path, organisation and owner checks as CanUpload. The final `!limits->owner_var`
// term refuses every pattern without an owner variable, so contest files are never deletable by
// this rule.
live::Decision CanDelete(const live::AuthContext& caller, const std::string& path) {
  if (!caller.authenticated) return live::Decision::Deny("Sign in first.");
  rules::Vars vars;
  const Limits* limits = Find(Split(path), &vars);
  if (!limits || OrgClaim(caller) != vars["orgId"] ||
      (limits->owner_var && vars[limits->owner_var] != caller.uid) || !limits->owner_var) {
    return live::Decision::Deny("Missing or insufficient permissions.");
  }
  return live::Decision::Allow();
}

}  // namespace tessiv::files
