// The page's single way into the host: one JSON message per call, answered
// with a result or a coded error. Transport-free, so tests drive it directly.
#ifndef TESSIV_HOST_BRIDGE_BRIDGE_H_
#define TESSIV_HOST_BRIDGE_BRIDGE_H_

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/access_list.h"

namespace tessiv::host {

struct BridgeError {
  std::string code;  // "not_allowed", "unknown_command", "invalid_args", "bad_request", "failed"
  std::string message;
};

using BridgeOutcome = std::variant<boost::json::value, BridgeError>;
// Called exactly once per call, possibly later (downloads) but always on the
// main thread.
using Responder = std::function<void(BridgeOutcome)>;
using CommandHandler = std::function<void(const boost::json::object& args, Responder respond)>;

BridgeError InvalidArgs(std::string_view command, std::string_view why);
BridgeError Failed(std::string message);

class Bridge {
 public:
  // `token` is handed only to the host's own top-frame script; a message
  // without it comes from somewhere else (an embedded frame) and is refused.
  explicit Bridge(std::string token) : token_(std::move(token)) {}

  void Register(std::string command, CommandHandler handler);

  // Parses the message {"token", "cmd", "args"}, checks the access list for
  // the calling page, then runs the command. Never throws.
  void Dispatch(std::string_view message, const CallOrigin& origin, Responder respond) const;

  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Encodes an outcome as the page's script expects: {"ok":value} or
// {"error":{"code","message"}}.
std::string EncodeOutcome(const BridgeOutcome& outcome);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_BRIDGE_BRIDGE_H_
