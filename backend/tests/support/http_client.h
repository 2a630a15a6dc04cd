// A minimal blocking HTTP/1.1 client over POSIX sockets for tests and benchmarks.
// It keeps test code free of Beast, which is slow to compile.
#ifndef TESSIV_TESTS_SUPPORT_HTTP_CLIENT_H_
#define TESSIV_TESTS_SUPPORT_HTTP_CLIENT_H_

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::testing {

struct ClientResponse {
  int status = 0;                              // 0 when the connection failed.
  std::map<std::string, std::string> headers;  // Lower-case names.
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(uint16_t port) : port_(port) {}
  ~HttpClient();

  // Sends one request on a kept-alive connection, reconnecting when needed.
  ClientResponse Send(const std::string& method, const std::string& target,
                      const std::string& body = {},
                      const std::map<std::string, std::string>& headers = {});

  // Sends bytes as they are (for malformed or partial requests) and reads one response.
  ClientResponse SendRaw(const std::string& raw, bool head_request = false);

 private:
  bool Connect();
  void Close();
  uint16_t port_;
  int fd_ = -1;
};

}  // namespace tessiv::testing

#endif  // TESSIV_TESTS_SUPPORT_HTTP_CLIENT_H_
