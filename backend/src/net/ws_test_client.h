// A blocking WebSocket client over POSIX sockets for tests and benchmarks, so that
// they never compile Beast. Text frames only; answers pings; masks as clients must.
#ifndef TESSIV_NET_WS_TEST_CLIENT_H_
#define TESSIV_NET_WS_TEST_CLIENT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tessiv::net {

class WsTestClient {
 public:
  WsTestClient() = default;
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Connects to 127.0.0.1:port and upgrades `path`. False when the upgrade fails;
  // `status` then holds the HTTP status (0: no connection).
  bool Connect(uint16_t port, const std::string& path = "/v1/live", int* status = nullptr);

  bool SendText(const std::string& text);
  bool SendBinary(const std::string& bytes);
  // Sends raw bytes as they are (for broken framing).
  bool SendRaw(const std::string& bytes);

  // The next text message, or nothing after `timeout_ms` or when the connection ended.
  std::optional<std::string> Receive(int timeout_ms = 5000);
  // Bytes already read from the socket and not yet taken: a poller that waits on the
  // socket alone would not see the frames they hold.
  bool HasBuffered() const { return !pending_.empty(); }

  bool closed() const { return closed_; }
  // The close frame's code and reason, once the server closed.
  uint16_t close_code() const { return close_code_; }
  const std::string& close_reason() const { return close_reason_; }
  int fd() const { return fd_; }
  void Close();

 private:
  bool SendFrame(uint8_t opcode, const std::string& payload);
  bool ReadExact(char* out, std::size_t n, int timeout_ms);

  int fd_ = -1;
  bool closed_ = false;
  uint16_t close_code_ = 0;
  std::string close_reason_;
  std::string pending_;  // Bytes received but not yet taken.
};

}  // namespace tessiv::net

#endif  // TESSIV_NET_WS_TEST_CLIENT_H_
