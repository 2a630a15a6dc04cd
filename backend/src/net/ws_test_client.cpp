/*
 * Implements the blocking test WebSocket client on POSIX sockets. Connect opens a loopback TCP
 * connection, sends an upgrade request and keeps bytes read past the response head in pending_,
 * which ReadExact serves before reading the socket again. SendFrame builds masked client frames
 * for SendText and SendBinary. Receive parses server frames, answering pings, skipping pongs,
 * joining fragments until FIN, and recording the close code and reason.
 */
#include "net/ws_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tessiv::net {

WsTestClient::~WsTestClient() { Close(); }

// Setting fd_ to -1 makes a second call, such as the one from the destructor, do nothing.
void WsTestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool WsTestClient::Connect(uint16_t port, const std::string& path, int* status) {
  if (status) *status = 0;
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string request =
      "GET " + path +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  if (!SendRaw(request)) return false;
  std::string head;
  char buf[1024];
  // Reads until the blank line ending the head, giving up after 5 seconds without data or when the
  // peer closes.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t end = head.find("\r\n\r\n") + 4;
  // Frames the server sent right after the 101 can arrive in the same recv; they stay in pending_
  // for Receive.
  pending_ = head.substr(end);
  // The status starts after "HTTP/1.1 " (9 bytes): "HTTP/1.1 101 Switching Protocols" gives 101.
  const int code = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
  if (status) *status = code;
  return code == 101;
}

bool WsTestClient::SendRaw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer yield an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool WsTestClient::SendFrame(uint8_t opcode, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::size_t n = payload.size();
  // Lengths under 126 fit the second byte; 126 adds a 16-bit length and 127 a 64-bit one,
  // big-endian. A 300-byte payload gives 0xFE, 0x01, 0x2C, where 0x80 marks the frame as masked.
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n < 65536) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  static thread_local std::mt19937 rng(std::random_device{}());
  char mask[4];
  for (char& m : mask) m = static_cast<char>(rng());
  frame.append(mask, 4);
  const std::size_t start = frame.size();
  frame += payload;
  // Each payload byte is XORed with mask byte i % 4, as RFC 6455 requires of client frames.
  for (std::size_t i = 0; i < n; ++i) frame[start + i] ^= mask[i % 4];
  return SendRaw(frame);
}

bool WsTestClient::SendText(const std::string& text) { return SendFrame(0x1, text); }
bool WsTestClient::SendBinary(const std::string& bytes) { return SendFrame(0x2, bytes); }

bool WsTestClient::ReadExact(char* out, std::size_t n, int timeout_ms) {
  // Reads ahead, and waits only when nothing is there: one recv per frame in the usual
  // case, so benchmarks measure the server rather than this client.
  while (pending_.size() < n) {
    char buffer[16384];
    // Non-blocking read first; only when nothing is waiting does it poll, up to timeout_ms per
    // wait.
    const ssize_t r = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      continue;
    }
    // Zero means the peer closed; any other error also ends reading.
    if (r <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(r));
  }
  std::memcpy(out, pending_.data(), n);
  pending_.erase(0, n);
  return true;
}

std::optional<std::string> WsTestClient::Receive(int timeout_ms) {
  std::string message;
  for (;;) {
    if (closed_ || fd_ < 0) return std::nullopt;
    unsigned char h[2];
    if (!ReadExact(reinterpret_cast<char*>(h), 2, timeout_ms)) return std::nullopt;
    const bool fin = h[0] & 0x80;
    const uint8_t opcode = h[0] & 0x0f;
    // Reads no mask key, since server frames are unmasked; 126 and 127 announce a 2- or 8-byte
    // extended length.
    uint64_t len = h[1] & 0x7f;
    if (len == 126 || len == 127) {
      unsigned char ext[8];
      const std::size_t k = len == 126 ? 2 : 8;
      if (!ReadExact(reinterpret_cast<char*>(ext), k, timeout_ms)) return std::nullopt;
      len = 0;
      for (std::size_t i = 0; i < k; ++i) len = (len << 8) | ext[i];
    }
    std::string payload(len, '\0');
    if (len && !ReadExact(payload.data(), len, timeout_ms)) return std::nullopt;
    // A close frame holds a 2-byte big-endian code, then the reason; no message is returned.
    if (opcode == 0x8) {
      closed_ = true;
      if (payload.size() >= 2) {
        close_code_ = static_cast<uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                            static_cast<unsigned char>(payload[1]));
        close_reason_ = payload.substr(2);
      }
      return std::nullopt;
    }
    if (opcode == 0x9) {
      // Answers with a pong carrying the same payload, then keeps reading.
      SendFrame(0xA, payload);
      continue;
    }
    if (opcode == 0xA) continue;
    // Fragments of one message are joined until the frame with FIN set.
    message += payload;
    if (fin) return message;
  }
}

}  // namespace tessiv::net
