/*
 * Parses the JSON update manifest with Boost.JSON into a Manifest and picks the package for this
 * machine. ParseManifest requires a semantic version, taken from `version` or from `name` when
 * `version` is absent, and checks the optional notes and pub_date. It then takes either a
 * `platforms` object of per-platform entries or a top-level url and signature, storing only one of
 * the two forms. SelectPlatform walks the keys from PlatformKeys in order over whichever form was
 * stored. The parsed JSON is kept in `raw` alongside the typed fields.
 */
#include "updater/manifest.h"

#include <boost/json/parse.hpp>

namespace tessiv::host {

namespace json = boost::json;

namespace {

using ManifestResult = Result<Manifest>;

// Reads exactly `n` decimal digits at `pos`, returning -1 when they run past the end or when any
// is not a digit; Digits("x0730", 1, 4) is 730. Since any value read is non-negative, -1 can mark
// failure.
int Digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Used both for a platform entry and for the top-level object. `where` prefixes each message so
// the failing place is named, and fields other than url and signature are ignored.
Result<PlatformEntry> ParseEntry(const json::value& v, const std::string& where) {
  if (!v.is_object()) return Result<PlatformEntry>::Fail(where + " must be an object");
  const auto& o = v.as_object();
  const auto* url = o.if_contains("url");
  const auto* sig = o.if_contains("signature");
  if (!url || !url->is_string()) {
    return Result<PlatformEntry>::Fail(where + ": the `url` field must be a string");
  }
  if (!sig || !sig->is_string()) {
    return Result<PlatformEntry>::Fail(where + ": the `signature` field must be a string");
  }
  return PlatformEntry{std::string(url->as_string()), std::string(sig->as_string())};
}

Result<std::optional<std::string>> OptionalString(const json::object& o, const char* key) {
  const auto* v = o.if_contains(key);
  // A missing field and a JSON null both give an empty optional; only a present value that is not
  // a string fails.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) {
    return Result<std::optional<std::string>>::Fail(std::string("the `") + key +
                                                    "` field must be a string");
  }
  return std::optional<std::string>(std::string(v->as_string()));
}

}  // namespace

bool IsRfc3339DateTime(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  // Each Digits call checks the length it needs, so once year through second are valid the string
  // holds at least 19 characters and the separators s[4] to s[16] can be read. A second of 60
  // allows a leap second.
  int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return false;
  }
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
      s[16] != ':') {
    return false;
  }
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gets 29 days in Gregorian leap years: 2000 is one, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  std::size_t pos = 19;
  // A fractional part needs at least one digit, and its length is not limited.
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // An offset is required, so a string that ends right after the seconds is refused.
  if (pos >= s.size()) return false;
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  // A numeric offset must be exactly "+HH:MM" or "-HH:MM" and must end the string, so pos + 6 is
  // the full length.
  int oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
  return pos + 6 == s.size() && s[pos + 3] == ':' && oh >= 0 && oh <= 23 && om >= 0 && om <= 59;
}

Result<Manifest> ParseManifest(std::string_view body) {
  json::error_code ec;
  json::value raw = json::parse(body, ec);
  if (ec) return ManifestResult::Fail("the update manifest is not valid JSON: " + ec.message());
  if (!raw.is_object()) return ManifestResult::Fail("the update manifest must be a JSON object");
  const auto& o = raw.as_object();

  Manifest m;
  const json::value* version = o.if_contains("version");
  // `name` is read only when `version` is absent; a `version` that is present but not a string
  // fails without trying `name`.
  if (!version) version = o.if_contains("name");
  if (!version)
    return ManifestResult::Fail("the `version` field was not set on the updater response");
  if (!version->is_string()) return ManifestResult::Fail("the `version` field must be a string");
  std::string_view text = version->as_string();
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto parsed = ParseSemVer(text);
  if (!parsed) return ManifestResult::Fail(parsed.error());
  m.version = parsed.value();

  auto notes = OptionalString(o, "notes");
  if (!notes) return ManifestResult::Fail(notes.error());
  m.notes = notes.value();
  auto date = OptionalString(o, "pub_date");
  if (!date) return ManifestResult::Fail(date.error());
  if (date.value() && !IsRfc3339DateTime(*date.value())) {
    return ManifestResult::Fail("the `pub_date` field is not an RFC 3339 date-time: " +
                                *date.value());
  }
  m.pub_date = date.value();

  // A null `platforms` counts as absent and falls through to the top-level form.
  if (const auto* platforms = o.if_contains("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object())
      return ManifestResult::Fail("the `platforms` field must be an object");
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [key, value] : platforms->as_object()) {
      auto entry = ParseEntry(value, "platform `" + std::string(key) + "`");
      if (!entry) return ManifestResult::Fail(entry.error());
      entries.emplace(std::string(key), entry.value());
    }
    m.platforms = std::move(entries);
  } else {
    // A missing url or signature gets its own message here, and ParseEntry then checks their types
    // on the whole object.
    const auto* url = o.if_contains("url");
    const auto* sig = o.if_contains("signature");
    if (!url) return ManifestResult::Fail("the `url` field was not set on the updater response");
    if (!sig)
      return ManifestResult::Fail("the `signature` field was not set on the updater response");
    auto entry = ParseEntry(raw, "the update manifest");
    if (!entry) return ManifestResult::Fail(entry.error());
    m.any_platform = entry.value();
  }
  // raw is moved only after every check, because `o` and `version` refer into it until then.
  m.raw = std::move(raw);
  return m;
}

// The "-app" key comes first, so a manifest that lists both forms gets that package.
std::vector<std::string> PlatformKeys(TargetPlatform platform) {
  switch (platform) {
    case TargetPlatform::kMacOsX86_64:
      return {"darwin-x86_64-app", "darwin-x86_64"};
    case TargetPlatform::kLinuxX86_64:
      return {"linux-x86_64-app", "linux-x86_64"};
  }
  // Reached only for a value outside the enum. No keys are returned, so SelectPlatform fails and
  // lists none.
  return {};
}

TargetPlatform ThisPlatform() {
#ifdef __APPLE__
  return TargetPlatform::kMacOsX86_64;
#else
  return TargetPlatform::kLinuxX86_64;
#endif
}

Result<PlatformEntry> SelectPlatform(const Manifest& manifest,
                                     const std::vector<std::string>& keys) {
  // Without a platforms map, the top-level entry is used whatever keys are passed.
  if (!manifest.platforms) {
    if (manifest.any_platform) return *manifest.any_platform;
    return Result<PlatformEntry>::Fail("the `url` field was not set on the updater response");
  }
  for (const auto& key : keys) {
    if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
  }
  // Builds the list of tried keys for the message; for the Linux keys it reads
  // ["linux-x86_64-app", "linux-x86_64"].
  std::string tried = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) tried += (i ? ", \"" : "\"") + keys[i] + "\"";
  tried += "]";
  return Result<PlatformEntry>::Fail("None of the fallback platforms `" + tried +
                                     "` were found in the response `platforms` object");
}

// Only a strictly greater version counts, so an equal version is not offered as an update.
bool IsNewer(const SemVer& offered, const SemVer& running) { return Compare(offered, running) > 0; }

}  // namespace tessiv::host
