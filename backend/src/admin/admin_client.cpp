/*
 * Sends one admin command to a backend on loopback and reads back its outcome. SendCommand accepts
 * only a 127.x or ::1 address, connects, and writes a hand-built HTTP/1.1 POST with the bearer
 * secret and Connection: close. It then reads until the server closes and parses the JSON after
 * the header block. reached is false only when the socket cannot be created or connected. Every
 * later failure comes back as reached, with a failed outcome whose message names the port.
 */
#include "admin/admin_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "admin/admin_api.h"

namespace tessiv::admin {
namespace {

// Owns one socket descriptor and closes it on destruction; copying is deleted so the descriptor is
// closed exactly once.
class Socket {
 public:
  explicit Socket(int family) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a zero or
    // negative count ends the write as failed.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

CommandOutcome Failed(std::string error) { return {false, {}, std::move(error)}; }

}  // namespace

RemoteOutcome SendCommand(const AdminLink& link, const AdminCommand& command) {
  // Only loopback addresses: the link file must not send the secret anywhere else.
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, link.address.c_str(), &v4->sin_addr) == 1 &&
      (ntohl(v4->sin_addr.s_addr) >> 24) == 127) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(link.port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, link.address.c_str(), &v6->sin6_addr) == 1 &&
             IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(link.port);
    length = sizeof *v6;
  } else {
    // Reported as reached, so the caller takes it as an answer rather than as a stale link.
    return {true, Failed("the admin link names '" + link.address +
                         "', which is not a loopback address; remove the link file")};
  }
  Socket socket(address.ss_family);
  if (socket.fd() < 0) return {false, {}};
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return {false, {}};
  }
  // Seeding the demo hashes dozens of passwords; anything slower means a stuck server.
  timeval timeout{300, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  boost::json::object options;
  for (const auto& [key, value] : command.options) options[key] = value;
  boost::json::object body{{"command", command.name}, {"options", options}};
  // The password key is sent only when non-empty, which the server treats as no password.
  if (!command.password.empty()) body["password"] = command.password;
  const std::string payload = boost::json::serialize(body);
  const std::string request =
      "POST " + std::string(kAdminRunPath) +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Authorization: Bearer " +
      link.secret +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
      "\r\n\r\n" + payload;
  const std::string where = "the backend on port " + std::to_string(link.port);
  if (!WriteAll(socket.fd(), request)) return {true, Failed(where + " closed the connection")};

  std::string response;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    // A negative count covers the 300-second receive timeout as well as any other receive error.
    if (n < 0) return {true, Failed(where + " did not answer in time")};
    // Zero means the server closed the connection, which Connection: close asks it to do after
    // answering.
    if (n == 0) break;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  const auto body_start = response.find("\r\n\r\n");
  if (response.rfind("HTTP/1.", 0) != 0 || body_start == std::string::npos) {
    return {true, Failed(where + " sent no HTTP answer; is it a Tessiv backend?")};
  }
  boost::system::error_code ec;
  auto parsed = boost::json::parse(std::string_view(response).substr(body_start + 4), ec);
  if (ec || !parsed.is_object()) {
    return {true, Failed(where + " answered something other than an admin result")};
  }
  const auto& answer = parsed.as_object();
  const auto* ok = answer.if_contains("ok");
  const auto* output = answer.if_contains("output");
  const auto* error = answer.if_contains("error");
  CommandOutcome outcome;
  // ok counts only as a JSON true, so a missing or non-boolean ok is a failure. A failure with no
  // error text gets the generic refusal below.
  outcome.ok = ok && ok->is_bool() && ok->as_bool();
  if (output && output->is_string()) outcome.output = std::string(output->as_string());
  if (error && error->is_string()) outcome.error = std::string(error->as_string());
  if (!outcome.ok && outcome.error.empty()) outcome.error = where + " refused the command";
  return {true, std::move(outcome)};
}

}  // namespace tessiv::admin
