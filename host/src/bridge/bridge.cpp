/*
 * Turns one JSON call message from the page into a handler call and its answer. Dispatch checks
 * the message shape first, then the token and the access list, and only then looks up a handler
 * added by Register, so a command outside the list is answered not_allowed even when no handler
 * exists. Handlers answer through the Responder they are given, and EncodeOutcome turns that
 * answer into text for the page.
 */
#include "bridge/bridge.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <exception>

namespace tessiv::host {

namespace json = boost::json;

BridgeError InvalidArgs(std::string_view command, std::string_view why) {
  return {"invalid_args",
          "invalid args for command " + std::string(command) + ": " + std::string(why)};
}

BridgeError Failed(std::string message) { return {"failed", std::move(message)}; }

void Bridge::Register(std::string command, CommandHandler handler) {
  // Registering the same name again replaces the earlier handler.
  handlers_[std::move(command)] = std::move(handler);
}

void Bridge::Dispatch(std::string_view message, const CallOrigin& origin, Responder respond) const {
  auto bad = [&] { respond(BridgeError{"bad_request", "malformed bridge message"}); };
  json::error_code ec;
  json::value parsed = json::parse(message, ec);
  if (ec || !parsed.is_object()) return bad();
  const json::object& call = parsed.as_object();
  const json::value* token = call.if_contains("token");
  const json::value* cmd = call.if_contains("cmd");
  const json::value* args = call.if_contains("args");
  // args may be absent, null or an object; an array, string or number makes the whole message
  // bad_request.
  if (!cmd || !cmd->is_string() || (args && !args->is_object() && !args->is_null())) return bad();
  std::string_view command = cmd->as_string();
  // A missing or wrong token and a refused command get the same answer, so the reply does not say
  // which check failed.
  if (!token || !token->is_string() || token->as_string() != token_ ||
      !IsAllowed(command, origin)) {
    return respond(BridgeError{"not_allowed", "operation not allowed: " + std::string(command)});
  }
  auto handler = handlers_.find(command);
  if (handler == handlers_.end()) {
    return respond(BridgeError{"unknown_command", "unknown command: " + std::string(command)});
  }
  static const json::object kNoArgs;
  // Absent or null args reach the handler as an empty object, so a handler only has to look up
  // keys.
  const json::object& arg_object = (args && args->is_object()) ? args->as_object() : kNoArgs;
  try {
    handler->second(arg_object, respond);
  } catch (const std::exception& e) {
    // A thrown exception becomes a "failed" outcome naming the command.
    respond(Failed(std::string(command) + " failed: " + e.what()));
  }
}

std::string EncodeOutcome(const BridgeOutcome& outcome) {
  json::object out;
  if (const auto* value = std::get_if<json::value>(&outcome)) {
    out["ok"] = *value;
  } else {
    const auto& error = std::get<BridgeError>(outcome);
    out["error"] = json::object{{"code", error.code}, {"message", error.message}};
  }
  return json::serialize(out);
}

}  // namespace tessiv::host
