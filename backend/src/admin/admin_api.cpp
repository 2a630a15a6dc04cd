/*
 * Turns an admin HTTP request into a command run. The handler checks path, caller address, bearer
 * secret, method and JSON body in that order, and answers 404, 403, 401, 405 or 400 at the first
 * check that fails. A request that passes is copied into a task on the auth service's hashing
 * thread, which runs it through AdminOps and sends the JSON answer from there. If the task cannot
 * be queued, the caller gets 503. Every answer, success or refusal, has the shape Answer builds.
 */
#include "admin/admin_api.h"

#include <sodium.h>

#include <boost/json.hpp>

#include "admin/admin_commands.h"

namespace tessiv::admin {
namespace {

// The body carries output on success and error otherwise, never both; no-store keeps the result
// out of caches.
net::HttpResponse Answer(int status, const CommandOutcome& outcome) {
  boost::json::object body{{"ok", outcome.ok}};
  if (outcome.ok) {
    body["output"] = outcome.output;
  } else {
    body["error"] = outcome.error;
  }
  return {status,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
          boost::json::serialize(body)};
}

net::HttpResponse Refusal(int status, std::string error) {
  return Answer(status, {false, {}, std::move(error)});
}

// Accepts any 127.x address, ::1, and IPv4 loopback mapped into IPv6 as ::ffff:127.x.
bool FromLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool SecretMatches(const std::string& expected, const std::string& authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  // The "Bearer " prefix must open the header exactly, case included; anything else fails before
  // any hashing.
  if (authorization.rfind(kBearer, 0) != 0) return false;
  const std::string_view given = std::string_view(authorization).substr(kBearer.size());
  // Compare digests so that neither the contents nor the length leak through timing.
  unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
  crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(expected.data()),
                     expected.size(), nullptr, 0);
  crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(given.data()),
                     given.size(), nullptr, 0);
  return sodium_memcmp(a, b, sizeof a) == 0;
}

// Every option value must be a JSON string, and a missing options key leaves the map empty. A
// password that is absent or not a string is skipped, leaving command->password empty.
bool ParseCommand(const std::string& text, AdminCommand* command, std::string* error) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) {
    *error = "the body must be a JSON object";
    return false;
  }
  const auto& body = parsed.as_object();
  const auto* name = body.if_contains("command");
  if (!name || !name->is_string()) {
    *error = "command must be a string";
    return false;
  }
  command->name = std::string(name->as_string());
  if (const auto* options = body.if_contains("options")) {
    if (!options->is_object()) {
      *error = "options must be an object of strings";
      return false;
    }
    for (const auto& [key, value] : options->as_object()) {
      if (!value.is_string()) {
        *error = "the option --" + std::string(key) + " must be a string";
        return false;
      }
      command->options[std::string(key)] = std::string(value.as_string());
    }
  }
  if (const auto* password = body.if_contains("password"); password && password->is_string()) {
    command->password = std::string(password->as_string());
  }
  return true;
}

}  // namespace

net::AsyncHttpHandler MakeAdminHandler(functions::Services& services, std::string secret) {
  return [&services, secret = std::move(secret)](const net::HttpRequest& request,
                                                 net::Responder respond) {
    // The query string is dropped before the path is matched, so "/v1/admin/run?x=1" still reaches
    // the endpoint.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path != kAdminRunPath) return respond(Refusal(404, "no admin endpoint at " + path));
    if (!FromLoopback(request.remote_address)) {
      return respond(Refusal(403, "administration is only accepted from this machine"));
    }
    // An empty configured secret refuses every request, whatever header is sent.
    if (secret.empty() || !SecretMatches(secret, request.Header("authorization"))) {
      return respond(Refusal(401, "the admin secret does not match this server's"));
    }
    if (request.method != "POST") return respond(Refusal(405, "use POST"));
    AdminCommand command;
    std::string error;
    if (!ParseCommand(request.body, &command, &error)) return respond(Refusal(400, error));
    // The task holds its own copies of command and respond so it can run after the handler
    // returns; services is captured by reference and must outlive every queued task.
    const bool queued = services.auth().RunOnHashingThread([&services, command, respond] {
      tools::AdminOps ops(services);
      const CommandOutcome outcome = RunCommand(ops, command);
      respond(Answer(outcome.ok ? 200 : 400, outcome));
    });
    if (!queued) respond(Refusal(503, "the server is busy; try again in a moment"));
  };
}

}  // namespace tessiv::admin
