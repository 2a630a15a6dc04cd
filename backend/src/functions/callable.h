// Callable functions: POST /v1/functions/<name> with {"data": …} answers
// {"result": …} or {"error": {"status", "message"}}. The caller comes from the access
// token; each function declares whether it needs one. Callers are rate-limited, and a
// request repeated with the same X-Request-Id gets the first answer again instead of
// running twice.
#ifndef TESSIV_FUNCTIONS_CALLABLE_H_
#define TESSIV_FUNCTIONS_CALLABLE_H_

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "net/http_types.h"

namespace tessiv::functions {

inline constexpr std::string_view kFunctionsPrefix = "/v1/functions/";

struct CallContext {
  std::optional<auth::Identity> caller;  // Empty for anonymous calls.
  std::string request_id;                // May be empty.
  std::string address;
  int64_t now_ms = 0;

  // The caller's `orgId` claim, or empty.
  std::string OrgId() const;
};

// The codes the client tables know: "invalid-argument", "not-found",
// "permission-denied", "failed-precondition", "resource-exhausted", "unauthenticated",
// "internal", and "unavailable" only for transient faults.
struct CallOutcome {
  std::optional<boost::json::value> result;
  std::string status;
  std::string message;

  bool ok() const { return result.has_value(); }
  static CallOutcome Ok(boost::json::value result) { return {std::move(result), {}, {}}; }
  static CallOutcome Fail(std::string status, std::string message) {
    return {std::nullopt, std::move(status), std::move(message)};
  }
};

using Callable = std::function<CallOutcome(const CallContext&, const boost::json::value& data)>;

struct FunctionDefinition {
  std::string name;
  Callable run;
  bool requires_auth = true;
  // Calls per caller (uid, or address when anonymous) per minute.
  int calls_per_minute = 30;
};

// Reads typed members of a call's `data`, collecting the first problem as an
// "invalid-argument" message that names the field.
class Args {
 public:
  explicit Args(const boost::json::value& data);

  // A string, trimmed; `max_chars` counts UTF-8 characters.
  std::string String(std::string_view key, std::size_t max_chars = 1000);
  std::optional<std::string> OptionalString(std::string_view key, std::size_t max_chars = 1000);
  bool ok() const { return error_.empty(); }
  CallOutcome Failure() const { return CallOutcome::Fail("invalid-argument", error_); }

 private:
  void Problem(std::string message);
  const boost::json::object* object_ = nullptr;
  std::string error_;
};

std::size_t Utf8Length(std::string_view text);
int HttpStatusFor(std::string_view status);

class FunctionRegistry {
 public:
  FunctionRegistry(auth::AuthService& auth, auth::NowMs now);
  ~FunctionRegistry();

  void Register(FunctionDefinition definition);
  net::HttpResponse Handle(const net::HttpRequest& request);
  net::HttpHandler Handler();

 private:
  struct Replay;
  bool Admit(const std::string& caller, const FunctionDefinition& definition, int64_t now);
  auth::AuthService& auth_;
  auth::NowMs now_;
  std::map<std::string, FunctionDefinition, std::less<>> functions_;
  std::mutex mutex_;
  // Guarded by mutex_: calls in the current minute per caller and function; answers
  // by request id for replays.
  std::map<std::string, std::pair<int64_t, int>> windows_;
  std::map<std::string, std::shared_ptr<Replay>> replays_;
};

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_CALLABLE_H_
