/*
 * Unit tests for the pure update rules: strict semantic-version parsing and precedence, manifest
 * parsing with its exact error messages, RFC 3339 date-time checks, choosing a package entry by
 * build platform, and the HTTPS-only endpoint rule. Every test passes literal inputs straight into
 * the parsing and selection functions, with no network or files. A failure therefore points at one
 * rule. Manifests go from ParseManifest into IsNewer or SelectPlatform, so those tests also rely
 * on the parser accepting their inputs.
 */
#include <gtest/gtest.h>

#include "core/semver.h"
#include "updater/manifest.h"
#include "updater/updater.h"

namespace tessiv::host {
namespace {

// Parses a literal the test expects to be valid. On failure it records a non-fatal expectation
// that names the text, then returns a default SemVer so the calling test keeps running and reports
// the rest.
SemVer V(const char* text) {
  auto v = ParseSemVer(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : SemVer{};
}

TEST(SemVerTest, ParsesOnlyStrictVersions) {
  // The last good value is 2^64−1, so a major number must fit an unsigned 64-bit integer; the bad
  // list holds 2^64 to check the other side of that edge.
  for (const char* good : {"0.2.12", "1.0.0-rc.1", "1.0.0-alpha-1", "1.0.0+build.7",
                           "1.0.0-0.3.7+x", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(ParseSemVer(good).ok()) << good;
  }
  // The bad list covers one strictness rule each: missing or extra parts, a leading v, leading
  // zeros in a number or a numeric prerelease identifier, empty prerelease or build, an empty
  // identifier, trailing space, non-digits, overflow and a non-ASCII prerelease character.
  for (const char* bad :
       {"", "0.2", "0.2.12.1", "v0.2.12", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-01",
        "1.2.3 ", "1.2.x", "18446744073709551616.0.0", "1.2.3-é"}) {
    EXPECT_FALSE(ParseSemVer(bad).ok()) << bad;
  }
  // The round trip shows ToString keeps both the prerelease and the build part.
  EXPECT_EQ(V("1.2.3-rc.1+b.2").ToString(), "1.2.3-rc.1+b.2");
}

// The chain shows this Compare does not ignore build metadata: 0.2.12 sorts below 0.2.12+build.1,
// which sorts below +build.2. Numeric identifiers compare as numbers (beta.2 < beta.11), a numeric
// identifier sorts below an alphanumeric one (alpha.1 < alpha.beta), and minor 10 sorts above
// minor 2.
TEST(SemVerTest, OrdersByPrecedence) {
  // Each version is lower than the next.
  const char* ascending[] = {
      "0.2.11",         "0.2.12-alpha", "0.2.12-alpha.1", "0.2.12-alpha.beta", "0.2.12-beta.2",
      "0.2.12-beta.11", "0.2.12-rc.1",  "0.2.12",         "0.2.12+build.1",    "0.2.12+build.2",
      "0.2.13",         "0.10.0",       "1.0.0"};
  // Each adjacent pair is checked in both directions, which catches a Compare that returns the
  // same sign whatever the order.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(Compare(V(ascending[i]), V(ascending[i + 1])) < 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(Compare(V(ascending[i + 1]), V(ascending[i])) > 0);
  }
  EXPECT_TRUE(Compare(V("0.2.12"), V("0.2.12")) == 0);
}

// Manifest versions may carry one or more leading v characters (vv0.2.13 is accepted) even though
// ParseSemVer refuses v0.2.12. A build suffix on the running version counts as newer and a
// prerelease of it as older, as in the precedence chain.
TEST(ManifestTest, OffersOnlyNewerVersions) {
  const SemVer running = V("0.2.12");
  struct Case {
    const char* version;
    bool newer;
  } cases[] = {{"v0.2.13", true},     {"vv0.2.13", true},       {"0.2.12", false},
               {"v0.2.11", false},    {"0.2.12+build.1", true}, {"0.2.13-rc.1", true},
               {"0.2.12-rc.1", false}};
  for (const auto& c : cases) {
    // Builds a minimal manifest with url and signature at the top level so that only the version
    // varies; the signature text is arbitrary because nothing is verified here.
    auto m = ParseManifest(std::string(R"({"version":")") + c.version +
                           R"(","url":"https://x/p.tar.gz","signature":"c2ln"})");
    ASSERT_TRUE(m.ok()) << c.version << ": " << m.error();
    EXPECT_EQ(IsNewer(m->version, running), c.newer) << c.version;
  }
}

// Shows that name stands in for version with its leading v stripped, that pub_date keeps
// fractional seconds and offset verbatim, that a platforms object removes the need for a top-level
// url and signature, and that unknown fields survive in raw.
TEST(ManifestTest, ReadsFieldsAndAliases) {
  auto m = ParseManifest(
      R"({"name":"v1.0.0","notes":"Corrections","pub_date":"2026-03-01T10:00:00.5+01:00",
    "platforms":{"linux-x86_64":{"url":"https://u","signature":"s"}},"extra":[1,2]})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version.ToString(), "1.0.0");
  EXPECT_EQ(m->notes, "Corrections");
  EXPECT_EQ(m->pub_date, "2026-03-01T10:00:00.5+01:00");
  EXPECT_TRUE(m->raw.as_object().contains("extra"));
}

// Messages are compared exactly. Missing-field and wrong-type messages differ, and a platform
// entry's errors carry its key as a prefix. In the platform case there is no top-level url or
// signature, yet the error is about the entry's signature.
TEST(ManifestTest, RefusesBadManifestsWithAMessage) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"version":"1.0.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://u"})",
       "the `signature` field was not set on the updater response"},
      {R"({"url":"https://u","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {R"({"version":1,"url":"https://u","signature":"s"})",
       "the `version` field must be a string"},
      {R"({"version":"1.0","url":"https://u","signature":"s"})",
       "invalid semantic version: \"1.0\""},
      {R"({"version":"1.0.0","url":5,"signature":"s"})",
       "the update manifest: the `url` field must be a string"},
      {R"({"version":"1.0.0","notes":["x"],"url":"https://u","signature":"s"})",
       "the `notes` field must be a string"},
      {R"({"version":"1.0.0","platforms":[],"url":"https://u","signature":"s"})",
       "the `platforms` field must be an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
       "platform `linux-x86_64`: the `signature` field must be a string"},
      {R"({"version":"1.0.0","pub_date":"01/03/2026","url":"https://u","signature":"s"})",
       "the `pub_date` field is not an RFC 3339 date-time: 01/03/2026"},
      {R"([1])", "the update manifest must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto m = ParseManifest(c.body);
    ASSERT_FALSE(m.ok()) << c.body;
    EXPECT_EQ(m.error(), c.message) << c.body;
  }
  // Malformed JSON must also fail, but its message comes from the JSON parser and is not pinned.
  EXPECT_FALSE(ParseManifest("{not json").ok());
}

TEST(ManifestTest, Rfc3339DateTimes) {
  // Accepted: a leap second (second 60), 29 February of a leap year, lowercase t and z, a negative
  // offset with minutes, and six fractional digits.
  for (const char* good : {"2026-02-28T23:59:60Z", "2024-02-29T00:00:00z",
                           "2026-01-01t10:00:00-05:30", "2026-01-01T10:00:00.123456Z"}) {
    EXPECT_TRUE(IsRfc3339DateTime(good)) << good;
  }
  for (const char* bad :
       {"2026-01-01", "2026-01-01T10:00:00", "2025-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
        "2026-01-01T24:00:00Z", "2026-01-01T10:00:00.Z", "2026-01-01T10:00:00+0100",
        "2026-01-01 10:00:00Z", "2026-01-01T10:00:00Zjunk"}) {
    EXPECT_FALSE(IsRfc3339DateTime(bad)) << bad;
  }
}

// PlatformKeys lists the -app key before the plain one for each build. SelectPlatform takes the
// first key of that list that is present, so -app wins whatever its position in the JSON, and keys
// for another system are ignored.
TEST(PlatformKeysTest, SelectsTheFirstKeyPresentForEachBuild) {
  const auto mac = PlatformKeys(TargetPlatform::kMacOsX86_64);
  const auto linux_keys = PlatformKeys(TargetPlatform::kLinuxX86_64);
  EXPECT_EQ(mac, (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(linux_keys, (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));

  // These manifests have platforms but no top-level url, so SelectPlatform is the only source of
  // the package entry.
  auto manifest = [](const char* platforms) {
    return ParseManifest(std::string(R"({"version":"0.2.13","platforms":)") + platforms + "}")
        .value();
  };
  struct Case {
    const char* platforms;
    const std::vector<std::string>* keys;
    const char* url;  // nullptr: no entry
  } cases[] = {
      {R"({"darwin-x86_64":{"url":"https://a","signature":"s"}})", &mac, "https://a"},
      {R"({"darwin-x86_64":{"url":"https://a","signature":"s"},
           "darwin-x86_64-app":{"url":"https://b","signature":"s"}})",
       &mac, "https://b"},
      {R"({"linux-x86_64":{"url":"https://c","signature":"s"},
           "darwin-x86_64-app":{"url":"https://b","signature":"s"}})",
       &linux_keys, "https://c"},
      {R"({"linux-x86_64-app":{"url":"https://d","signature":"s"},
           "linux-x86_64":{"url":"https://c","signature":"s"}})",
       &linux_keys, "https://d"},
      {R"({"windows-x86_64":{"url":"https://w","signature":"s"}})", &mac, nullptr},
  };
  for (const auto& c : cases) {
    auto entry = SelectPlatform(manifest(c.platforms), *c.keys);
    if (c.url) {
      ASSERT_TRUE(entry.ok()) << c.platforms;
      EXPECT_EQ(entry->url, c.url);
    } else {
      EXPECT_EQ(entry.error(),
                "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were "
                "found in the response `platforms` object");
    }
  }
  // Without platforms, the top-level package serves every platform.
  auto any = ParseManifest(R"({"version":"0.2.13","url":"https://t","signature":"s"})").value();
  EXPECT_EQ(SelectPlatform(any, mac)->url, "https://t");
  // Both builds get the same top-level entry.
  EXPECT_EQ(SelectPlatform(any, linux_keys)->url, "https://t");
}

TEST(UpdaterSettingsTest, EndpointMustBeHttps) {
  EXPECT_TRUE(ValidateEndpoint("https://tessiv.app/downloads/latest.json").ok());
  // An uppercase HTTP scheme and an empty string get the same message as plain http.
  for (const char* bad : {"http://tessiv.app/downloads/latest.json", "ftp://x", "", "HTTP://x"}) {
    EXPECT_EQ(ValidateEndpoint(bad).error(),
              "The configured updater endpoint must use a secure protocol like `https`.")
        << bad;
  }
}

}  // namespace
}  // namespace tessiv::host
