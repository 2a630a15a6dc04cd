// A small HTTPS server on loopback for updater tests: a fresh self-signed
// certificate per server, canned answers per path, and answers that lie about
// their length to imitate a cut connection.
#ifndef TESSIV_HOST_TESTS_SUPPORT_TLS_SERVER_H_
#define TESSIV_HOST_TESTS_SUPPORT_TLS_SERVER_H_

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessiv::host::testing {

struct CannedResponse {
  CannedResponse(int status_code = 200, std::string content = {},
                 std::optional<std::size_t> announced = std::nullopt, std::string headers = {})
      : status(status_code),
        body(std::move(content)),
        announced_length(announced),
        extra_headers(std::move(headers)) {}

  int status;
  std::string body;
  std::optional<std::size_t> announced_length;  // defaults to body.size()
  std::string extra_headers;                    // "Name: value\r\n" lines
};

class TlsTestServer {
 public:
  // Plain HTTP when `tls` is false (a loopback backend stand-in).
  explicit TlsTestServer(bool tls = true);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  void Set(const std::string& path, CannedResponse response);
  std::string Url(const std::string& path) const;
  // PEM file of the server's certificate, to trust in the client under test.
  const std::string& ca_file() const { return ca_file_; }
  std::vector<std::string> requests() const;

 private:
  void Serve();
  void HandleOne(int fd);

  bool tls_ = true;
  std::filesystem::path dir_;
  std::string ca_file_;
  void* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tessiv::host::testing

#endif  // TESSIV_HOST_TESTS_SUPPORT_TLS_SERVER_H_
