/*
 * Runs named callable functions over HTTP. Handle finds the function from the path and accepts
 * only POST. It verifies an optional bearer token, then checks suspension, body size, the JSON
 * "data" field and an optional X-Request-Id. It then runs the function and wraps the outcome as
 * {"result": …} or {"error": {status, message}}. Calls with the same caller, function and request
 * id within ten minutes share one answer through a shared future. Admit limits each caller per
 * function in fixed one-minute windows. Args reads the data object and keeps the first problem it
 * meets.
 */
#include "functions/callable.h"

#include <future>

#include "auth/http_util.h"

namespace tessiv::functions {
namespace {

constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr std::size_t kMaxRequestId = 128;
// Ten minutes (600,000 ms), during which a repeated request id receives the stored answer.
constexpr int64_t kReplayWindowMs = 10 * 60'000;
// Above this many entries, expired replays are pruned on the next call that carries a request id.
constexpr std::size_t kMaxReplays = 20'000;

net::HttpResponse ErrorResponse(std::string_view status, std::string_view message) {
  return auth::JsonResponse(HttpStatusFor(status),
                            {{"error", {{"status", status}, {"message", message}}}});
}

// Faults that may pass: a retry must run the function again rather than replay them.
bool Transient(std::string_view status) {
  return status == "unavailable" || status == "internal" || status == "deadline-exceeded" ||
         status == "aborted";
}

// Trims spaces, tabs and line breaks at both ends: "  ab \n" gives "ab", and text made only of
// these gives an empty string.
std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string CallContext::OrgId() const {
  if (!caller) return {};
  const auto* org = auth::StringField(caller->claims, "orgId");
  return org ? std::string(*org) : std::string();
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", which is two bytes,
  // counts as one character.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Any status not listed, "internal" included, maps to 500.
int HttpStatusFor(std::string_view status) {
  if (status == "invalid-argument" || status == "failed-precondition") return 400;
  if (status == "unauthenticated") return 401;
  if (status == "permission-denied") return 403;
  if (status == "not-found") return 404;
  if (status == "already-exists" || status == "aborted") return 409;
  if (status == "resource-exhausted") return 429;
  if (status == "unavailable") return 503;
  if (status == "deadline-exceeded") return 504;
  return 500;
}

Args::Args(const boost::json::value& data) {
  if (data.is_object()) {
    object_ = &data.as_object();
  } else {
    // object_ stays unset, so every later OptionalString returns nullopt without adding a problem.
    Problem("data must be an object");
  }
}

void Args::Problem(std::string message) {
  // Only the first message is kept, so the earliest bad argument is the one reported.
  if (error_.empty()) error_ = std::move(message);
}

std::optional<std::string> Args::OptionalString(std::string_view key, std::size_t max_chars) {
  if (!object_) return std::nullopt;
  const auto* value = object_->if_contains(key);
  // A missing key and JSON null both count as absent, which is not a problem here.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    Problem(std::string(key) + " must be a string");
    return std::nullopt;
  }
  std::string text = TrimSpaces(value->as_string());
  // Length is checked after trimming, in characters rather than bytes.
  if (Utf8Length(text) > max_chars) {
    Problem(std::string(key) + " must be at most " + std::to_string(max_chars) + " characters");
    return std::nullopt;
  }
  return text;
}

std::string Args::String(std::string_view key, std::size_t max_chars) {
  auto text = OptionalString(key, max_chars);
  // A value that trims to empty counts as missing. "is required" is added only when no earlier
  // problem exists, so a wrong type is not reported twice.
  if (ok() && (!text || text->empty())) Problem(std::string(key) + " is required");
  return text.value_or("");
}

// One remembered call: when it started, and the future that every repeat of it waits on.
struct FunctionRegistry::Replay {
  int64_t created_ms = 0;
  std::shared_future<net::HttpResponse> answer;
};

FunctionRegistry::FunctionRegistry(auth::AuthService& auth, auth::NowMs now)
    : auth_(auth), now_(std::move(now)) {}

FunctionRegistry::~FunctionRegistry() = default;

// The name is copied first because `definition` is moved into the map. Registering the same name
// again replaces the earlier function.
void FunctionRegistry::Register(FunctionDefinition definition) {
  std::string name = definition.name;
  functions_[name] = std::move(definition);
}

// Uses a fixed window per function and caller, and the count resets once 60 s have passed since
// the window began. With calls_per_minute 5, calls 1 to 5 pass and the 6th is refused until that
// minute ends. Refused calls still raise the count.
bool FunctionRegistry::Admit(const std::string& caller, const FunctionDefinition& definition,
                             int64_t now) {
  std::lock_guard lock(mutex_);
  // Above 100,000 windows, entries older than a minute are dropped.
  if (windows_.size() > 100'000) {
    std::erase_if(windows_, [now](const auto& e) { return now - e.second.first >= 60'000; });
  }
  auto& [start, count] = windows_[definition.name + "\n" + caller];
  if (now - start >= 60'000) {
    start = now;
    count = 0;
  }
  return ++count <= definition.calls_per_minute;
}

net::HttpResponse FunctionRegistry::Handle(const net::HttpRequest& request) {
  const std::string path = auth::RequestPath(request.target);
  const std::string name = path.substr(kFunctionsPrefix.size());
  auto it = functions_.find(name);
  // The name is checked before the method, so an unknown function gives 404 for any method.
  if (it == functions_.end()) {
    return ErrorResponse("not-found", "No function named '" + name + "'.");
  }
  if (request.method != "POST") {
    auto res = ErrorResponse("invalid-argument", "Functions are called with POST.");
    res.status = 405;
    res.SetHeader("Allow", "POST");
    return res;
  }
  const FunctionDefinition& definition = it->second;
  CallContext ctx;
  ctx.address = request.remote_address;
  ctx.now_ms = now_();
  const std::string token = auth::BearerToken(request);
  // A token that is sent must be valid, even for functions that need no caller.
  if (!token.empty()) {
    auto identity = auth_.VerifyAccessToken(token);
    if (!identity.ok()) return ErrorResponse("unauthenticated", identity.error.message);
    if (auth_.Suspended(identity.value->claims)) {
      return ErrorResponse("permission-denied", "The organisation is suspended.");
    }
    ctx.caller = std::move(*identity.value);
  }
  if (definition.requires_auth && !ctx.caller) {
    return ErrorResponse("unauthenticated", "This function needs a signed-in caller.");
  }
  if (request.body.size() > kMaxBody) {
    return ErrorResponse("invalid-argument", "The request body is larger than 1 MiB.");
  }
  boost::json::object body;
  std::string error;
  if (!auth::ParseJsonObject(request.body, &body, &error)) {
    return ErrorResponse("invalid-argument", "Bad request: " + error + ".");
  }
  const auto* data = body.if_contains("data");
  if (!data) return ErrorResponse("invalid-argument", "Bad request: the body has no 'data'.");

  ctx.request_id = request.Header("x-request-id");
  if (ctx.request_id.size() > kMaxRequestId) {
    return ErrorResponse("invalid-argument", "X-Request-Id is longer than 128 characters.");
  }
  // Signed-in callers are limited and deduplicated by uid; everyone else by address.
  const std::string caller_key = ctx.caller ? "uid:" + ctx.caller->uid : "ip:" + ctx.address;

  // A replay waits for, then returns, the first answer; it never runs the function again.
  std::string replay_key;
  std::promise<net::HttpResponse> promise;
  if (!ctx.request_id.empty()) {
    // Includes caller and function, so the same request id from another caller or for another
    // function never shares an answer.
    replay_key = caller_key + "\n" + name + "\n" + ctx.request_id;
    std::shared_future<net::HttpResponse> earlier;
    {
      std::lock_guard lock(mutex_);
      if (replays_.size() > kMaxReplays) {
        std::erase_if(replays_, [&](const auto& e) {
          return ctx.now_ms - e.second->created_ms > kReplayWindowMs;
        });
      }
      auto found = replays_.find(replay_key);
      // An entry older than the window counts as absent and is replaced in the else branch.
      if (found != replays_.end() && ctx.now_ms - found->second->created_ms <= kReplayWindowMs) {
        earlier = found->second->answer;
      } else {
        auto replay = std::make_shared<Replay>();
        replay->created_ms = ctx.now_ms;
        replay->answer = promise.get_future().share();
        replays_[replay_key] = replay;
      }
    }
    // Blocks until the first call sets its promise, then returns that same response.
    if (earlier.valid()) return earlier.get();
  }

  net::HttpResponse response;
  std::string status;
  // Checked after the replay lookup, so a replay never uses up the caller's quota.
  if (!Admit(caller_key, definition, ctx.now_ms)) {
    status = "resource-exhausted";
    // Shown as is by the screens.
    response =
        ErrorResponse(status, "Trop de demandes en peu de temps. Réessayez dans une minute.");
  } else {
    CallOutcome outcome;
    try {
      outcome = definition.run(ctx, *data);
    } catch (...) {
      // Any exception becomes "internal", which Transient accepts, so its replay entry is dropped
      // below.
      outcome = CallOutcome::Fail("internal", "The function failed unexpectedly.");
    }
    status = outcome.status;
    response = outcome.ok() ? auth::JsonResponse(200, {{"result", *outcome.result}})
                            : ErrorResponse(outcome.status, outcome.message);
  }
  if (!replay_key.empty()) {
    // Wakes every replay already waiting, including for answers about to be dropped from the
    // cache.
    promise.set_value(response);
    // Dropping these entries lets a retry with the same id run the function again instead of
    // receiving the same failure.
    if (Transient(status) || status == "resource-exhausted") {
      std::lock_guard lock(mutex_);
      replays_.erase(replay_key);
    }
  }
  return response;
}

// The handler holds a pointer to this registry, which must outlive it.
net::HttpHandler FunctionRegistry::Handler() {
  return [this](const net::HttpRequest& request) { return Handle(request); };
}

}  // namespace tessiv::functions
