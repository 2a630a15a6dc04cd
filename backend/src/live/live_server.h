// The realtime protocol (docs/protocol.md) on top of a Store: one handler per
// WebSocket connection, live subscriptions fed by the store's change feed, and every
// request and delivery decided by the AccessPolicy.
#ifndef TESSIV_LIVE_LIVE_SERVER_H_
#define TESSIV_LIVE_LIVE_SERVER_H_

#include <functional>
#include <memory>
#include <string>

#include "live/access.h"
#include "net/websocket.h"
#include "store/store.h"

namespace tessiv::live {

inline constexpr const char* kLivePath = "/v1/live";

struct LiveOptions {
  std::size_t max_subscriptions_per_connection = 100;
  // A connection whose unread replies pile up beyond either bound is cut.
  std::size_t max_pending_reply_bytes = 16 * 1024 * 1024;
  std::size_t max_pending_replies = 10'000;
  // Microseconds since the epoch; tests pass a clock they move.
  std::function<int64_t()> now_micros;
};

struct LiveStats {
  std::size_t connections = 0;
  std::size_t subscriptions = 0;
};

class LiveServer {
 public:
  // `store`, `policy` and `verifier` must outlive the server.
  LiveServer(store::Store& store, AccessPolicy& policy, TokenVerifier& verifier,
             LiveOptions options = {});
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Plug into HttpServer::AddWebSocketRoute(kLivePath, ...).
  net::WebSocketAcceptor Acceptor();

  // The auth layer ends a sign-in session or every session of an account: their
  // subscriptions end with "unauthenticated" and the connections fall back to
  // anonymous until the client authenticates again. Takes effect before returning.
  void RevokeSession(const std::string& session_id);
  void RevokeUser(const std::string& uid);

  // Something the access policy decides on changed for these callers (their
  // organisation was suspended, say): each of their live queries is decided again at
  // once, and those now refused end with "permission-denied".
  void Recheck(const std::function<bool(const AuthContext&)>& callers);

  LiveStats Stats() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_LIVE_SERVER_H_
