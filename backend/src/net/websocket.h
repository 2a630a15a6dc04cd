// WebSocket sessions in plain types, so that protocol code never includes Beast or
// Asio. The transport reads text frames and hands them to a WebSocketHandler; it
// writes by pulling frames from the handler whenever the socket can take more, which
// lets the handler coalesce what a slow client has not yet received.
#ifndef TESSIV_NET_WEBSOCKET_H_
#define TESSIV_NET_WEBSOCKET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace tessiv::net {

// The transport side of one connection. Thread-safe.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  // The handler has frames ready: the writer will call NextFrame() soon.
  virtual void WakeWriter() = 0;
  // Sends what is ready, then a close frame with `code` and `reason` (at most 123
  // bytes), then ends the connection.
  virtual void Close(uint16_t code, std::string reason) = 0;
  // Ends the connection at once, dropping what is unsent: for a client that stopped
  // reading, whom a close frame would never reach.
  virtual void Abort() = 0;
};

// The application side of one connection.
class WebSocketHandler {
 public:
  virtual ~WebSocketHandler() = default;
  // One complete text message; calls never overlap for one connection.
  virtual void OnMessage(std::string_view text) = 0;
  // Moves the next frame to send into `*out`; false when there is none.
  virtual bool NextFrame(std::string* out) = 0;
  // The connection ended; called once, after the last OnMessage.
  virtual void OnClose() = 0;
};

// Creates the handler for an upgraded request. The handler should keep the peer
// only as a weak_ptr. Returning null refuses the upgrade with 403.
using WebSocketAcceptor = std::function<std::shared_ptr<WebSocketHandler>(
    const HttpRequest& request, std::shared_ptr<WebSocketPeer> peer)>;

struct WebSocketOptions {
  std::size_t max_message_bytes = 4 * 1024 * 1024;
  int ping_interval_seconds = 30;  // Ends connections that stop answering pings.
};

// Close codes used by the protocol.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kClosePolicyViolation = 1008;
inline constexpr uint16_t kCloseTooBig = 1009;

}  // namespace tessiv::net

#endif  // TESSIV_NET_WEBSOCKET_H_
