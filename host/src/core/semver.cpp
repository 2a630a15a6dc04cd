/*
 * Parses and orders semantic versions. ParseSemVer splits off the build part at the first '+',
 * then the pre-release part at the first '-' of what is left, and reads the three dot-separated
 * numbers from the rest. Compare ranks by the numbers, then by whether a pre-release exists, then
 * by pre-release identifiers, and last by build identifiers.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>

namespace tessiv::host {
namespace {

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ParseNumber(std::string_view s, std::uint64_t& out) {
  // "0" passes but "01" is refused; from_chars fails for values above the uint64 range.
  if (!IsDigits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseIdentifiers(std::string_view s, bool numeric_without_zeros,
                      std::vector<std::string>& out) {
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    // An empty identifier, as in "1.2.3-" or "rc..1", fails the parse.
    if (id.empty()) return false;
    for (char c : id) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    // Only pre-release parsing sets this flag, so "rc.01" is refused while build "001" is
    // accepted.
    if (numeric_without_zeros && IsDigits(id) && id.size() > 1 && id[0] == '0') return false;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

std::strong_ordering CompareIdentifier(const std::string& a, const std::string& b) {
  bool an = IsDigits(a), bn = IsDigits(b);
  if (an && bn) {
    // Compare digit strings without overflow: longer (after leading zeros) is larger.
    auto strip = [](const std::string& s) {
      auto p = s.find_first_not_of('0');
      return p == std::string::npos ? std::string_view() : std::string_view(s).substr(p);
    };
    auto sa = strip(a), sb = strip(b);
    // After zeros are stripped, the longer digit string is larger: "10" beats "9" without
    // converting either to a number.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    return sa.compare(sb) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering CompareIdentifiers(const std::vector<std::string>& a,
                                        const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = CompareIdentifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the shorter ranks lower: "rc" < "rc.1".
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::ToString() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

Result<SemVer> ParseSemVer(std::string_view text) {
  auto fail = [&] {
    return Result<SemVer>::Fail("invalid semantic version: \"" + std::string(text) + "\"");
  };
  SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    if (!ParseIdentifiers(rest.substr(plus + 1), false, v.build)) return fail();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    if (!ParseIdentifiers(rest.substr(dash + 1), true, v.pre)) return fail();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail();
    if (!ParseNumber(rest.substr(0, dot), *parts[i])) return fail();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering Compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) {
    // A release ranks above its pre-release: 1.0.0 > 1.0.0-rc.1.
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = CompareIdentifiers(a.pre, b.pre); c != 0) return c;
  // Build identifiers break ties; an empty build list ranks below any non-empty one.
  return CompareIdentifiers(a.build, b.build);
}

}  // namespace tessiv::host
