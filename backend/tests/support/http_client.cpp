/*
 * Sends HTTP/1.1 requests to a server on the loopback interface over one reused TCP socket and
 * reads back exactly one response per request. Send turns a method, target, headers and body into
 * request text and hands it to SendRaw, which connects lazily, writes the whole request, then
 * reads until the headers and Content-Length body bytes have arrived. The socket in fd_ is the
 * only state kept between calls: -1 means no connection, so the next call reconnects. A failed
 * send, or a first read that returns nothing, is retried once on a fresh connection.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace tessiv::testing {

HttpClient::~HttpClient() { Close(); }

bool HttpClient::Connect() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Resets fd_ to -1 so the next call starts a new socket instead of reusing one that never
    // connected.
    Close();
    return false;
  }
  return true;
}

void HttpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Setting -1 lets Close run twice, e.g. from the destructor after an explicit Close, without
  // closing the descriptor number again.
  fd_ = -1;
}

ClientResponse HttpClient::Send(const std::string& method, const std::string& target,
                                const std::string& body,
                                const std::map<std::string, std::string>& headers) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // Always sent, 0 for an empty body, so the server knows where the request ends on the kept-alive
  // connection.
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // A HEAD reply announces a Content-Length but carries no body, so the read must not wait for
  // one.
  return SendRaw(request, method == "HEAD");
}

ClientResponse HttpClient::SendRaw(const std::string& request, bool head_request) {
  // Two attempts: a kept-alive connection the server has already closed fails on first use, and
  // the second attempt reconnects.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0 && !Connect()) return {};
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE; a
    // partial write counts as a failure.
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      Close();
      continue;
    }
    std::string raw;
    char chunk[65536];
    ClientResponse response;
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = raw.find("\r\n\r\n");
        if (header_end == std::string::npos) continue;
        std::size_t line_end = raw.find("\r\n");
        // Bytes 9 to 11 follow the "HTTP/1.1 " prefix: in "HTTP/1.1 404 Not Found" they read 404.
        response.status = std::atoi(raw.substr(9, 3).c_str());
        std::size_t pos = line_end + 2;
        while (pos < header_end) {
          std::size_t eol = raw.find("\r\n", pos);
          std::string line = raw.substr(pos, eol - pos);
          std::size_t colon = line.find(':');
          std::string name = line.substr(0, colon);
          // Lower-cased so lookups such as "content-length" match whatever case the server used; a
          // repeated header keeps its last value.
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          response.headers[name] = value;
          pos = eol + 2;
        }
        // A missing header is inserted as empty and strtoul gives 0, so such a reply is read as
        // headers alone.
        content_length = std::strtoul(response.headers["content-length"].c_str(), nullptr, 10);
        if (head_request) content_length = 0;
      }
      // With the blank line ending at offset 100 and a length of 20, reading stops once 124 bytes
      // are held.
      if (raw.size() >= header_end + 4 + content_length) break;
    }
    if (header_end == std::string::npos) {
      Close();
      // Nothing at all on the first attempt means the server dropped the idle connection; partial
      // headers are not retried.
      if (attempt == 0 && raw.empty()) continue;  // Stale kept-alive connection.
      return {};
    }
    response.body = raw.substr(header_end + 4, content_length);
    // The server will close its side, so the socket is dropped and the next call reconnects.
    if (response.headers["connection"] == "close") Close();
    return response;
  }
  return {};
}

}  // namespace tessiv::testing
