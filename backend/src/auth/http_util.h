// Small helpers shared by the account, function and file endpoints.
#ifndef TESSIV_AUTH_HTTP_UTIL_H_
#define TESSIV_AUTH_HTTP_UTIL_H_

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace tessiv::auth {

net::HttpResponse JsonResponse(int status, const boost::json::value& body);
// {"error": {"code": code, "message": message}}
net::HttpResponse JsonError(int status, std::string_view code, std::string_view message);

// The body as a JSON object; false with a sentence when it is not one.
bool ParseJsonObject(std::string_view body, boost::json::object* out, std::string* error);

// The path part of a request target, without the query.
std::string RequestPath(std::string_view target);
// One decoded parameter of a query string or form body ("a=1&b=x%20y"); empty when absent.
std::string FormValue(std::string_view encoded, std::string_view name);
std::string QueryValue(std::string_view target, std::string_view name);
// Percent-decodes; nullopt on malformed escapes or NUL. `plus_is_space` for form bodies.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// The token of an "Authorization: Bearer <token>" header, or empty.
std::string BearerToken(const net::HttpRequest& request);

// A string member, or nullptr when missing or not a string.
const boost::json::string* StringField(const boost::json::object& object, std::string_view key);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_HTTP_UTIL_H_
