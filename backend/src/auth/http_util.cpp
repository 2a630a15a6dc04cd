/*
 * Builds the JSON answers the endpoints send and reads requests: the body as a JSON object, the
 * path without its query, one percent-decoded query or form parameter, a bearer token, and a
 * string member of an object.
 */
#include "auth/http_util.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace tessiv::auth {

net::HttpResponse JsonResponse(int status, const boost::json::value& body) {
  net::HttpResponse res;
  res.status = status;
  res.body = boost::json::serialize(body);
  res.SetHeader("Content-Type", "application/json");
  // Answers can carry tokens, so caches are told not to keep them.
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

net::HttpResponse JsonError(int status, std::string_view code, std::string_view message) {
  // E.g. JsonError(429, "auth/too-many-requests", "Slow down") gives
  // {"error":{"code":"auth/too-many-requests","message":"Slow down"}}.
  return JsonResponse(status, {{"error", {{"code", code}, {"message", message}}}});
}

bool ParseJsonObject(std::string_view body, boost::json::object* out, std::string* error) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(body, ec);
  // The parser's own message is not passed on; the client gets one fixed sentence.
  if (ec) {
    *error = "the body is not valid JSON";
    return false;
  }
  if (!parsed.is_object()) {
    *error = "the body must be a JSON object";
    return false;
  }
  *out = std::move(parsed.as_object());
  return true;
}

std::string RequestPath(std::string_view target) {
  // With no '?', find gives npos and the whole target is the path.
  return std::string(target.substr(0, target.find('?')));
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%') {
      // A '%' needs two more characters: for "%4", i is 0 and the size is 2, so it fails.
      if (i + 2 >= text.size()) return std::nullopt;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      // "%00" is refused, so a decoded value never holds a NUL byte.
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormValue(std::string_view encoded, std::string_view name) {
  std::size_t start = 0;
  // The `<=` also checks the empty pair after a trailing '&', and a single empty pair for empty
  // input; the first pair with a matching name wins.
  while (start <= encoded.size()) {
    auto end = encoded.find('&', start);
    if (end == std::string_view::npos) end = encoded.size();
    const auto pair = encoded.substr(start, end - start);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      // A bare "name" with no '=' answers empty, like an absent one.
      if (eq == std::string_view::npos) return {};
      // A malformed escape makes the value empty rather than partly decoded.
      return PercentDecode(pair.substr(eq + 1), true).value_or("");
    }
    start = end + 1;
  }
  return {};
}

std::string QueryValue(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  return FormValue(target.substr(q + 1), name);
}

std::string BearerToken(const net::HttpRequest& request) {
  const std::string header = request.Header("authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  // The prefix must match exactly, including case, and be followed by at least one character;
  // "Bearer " alone gives empty.
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  return header.substr(kPrefix.size());
}

const boost::json::string* StringField(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace tessiv::auth
