/*
 * Runs an HTTP or HTTPS server on a system-chosen loopback port, on its own thread, handling one
 * connection at a time. The constructor makes a fresh self-signed P-256 certificate, writes it as
 * PEM for clients to trust, binds, and starts serving. Set registers canned answers by exact
 * request path under a mutex, and requests() returns a copy of every request head seen. The
 * destructor stops the loop, joins the thread and deletes the certificate directory.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace tessiv::host::testing {

namespace {

// Setup failures throw, so a broken server fails the test that constructs it rather than running
// half built.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS server: ") + what);
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, as fits a self-signed one.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TlsTestServer::TlsTestServer(bool tls) : tls_(tls) {
  // A client that gives up mid-answer must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/tessiv-tls-XXXXXX";
  Require(mkdtemp(pattern) != nullptr, "temp dir");
  dir_ = pattern;
  ca_file_ = (dir_ / "cert.pem").string();

  EVP_PKEY* key = EVP_EC_gen("P-256");
  Require(key != nullptr, "key");
  X509* cert = X509_new();
  // Version value 2 means an X.509 v3 certificate, which the extensions below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until a day ahead, so small clock differences do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  Require(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  FILE* pem = std::fopen(ca_file_.c_str(), "w");
  Require(pem != nullptr, "cert file");
  PEM_write_X509(pem, cert);
  std::fclose(pem);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  Require(ctx && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1,
          "context");
  ssl_ctx_ = ctx;
  // The context holds its own references, so the local ones are released.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No port is set, so the system picks a free one, which getsockname reads back.
  Require(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  Require(listen(listen_fd_, 16) == 0, "listen");
  // Started last, so Serve only sees a fully set-up object.
  thread_ = std::thread([this] { Serve(); });
}

TlsTestServer::~TlsTestServer() {
  // Serve notices stop_ within its 20 ms poll timeout, so the join returns promptly.
  stop_ = true;
  thread_.join();
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void TlsTestServer::Set(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string TlsTestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Connections are served one after another on this thread, so a slow client delays the rest.
    HandleOne(fd);
    close(fd);
  }
}

void TlsTestServer::HandleOne(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake closes the connection with no answer.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  auto read_some = [&](char* buf, int size) {
    return ssl ? SSL_read(ssl, buf, size) : static_cast<int>(read(fd, buf, size));
  };
  std::string request;
  char buf[4096];
  // Reads only until the end of the headers; any request body is ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    int n = read_some(buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, n);
  }
  auto first_space = request.find(' ');
  // The path is the text between the first two spaces, e.g. "/latest.json" from "GET /latest.json
  // HTTP/1.1".
  auto second_space = request.find(' ', first_space + 1);
  std::string path = first_space == std::string::npos
                         ? ""
                         : request.substr(first_space + 1, second_space - first_space - 1);
  CannedResponse response{404, "not found", std::nullopt};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
    if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Canned\r\nContent-Length: " +
                     std::to_string(response.announced_length.value_or(response.body.size())) +
                     "\r\n" + response.extra_headers + "Connection: close\r\n\r\n";
  // A 204 answer sends no body, though Content-Length still states the body's size.
  std::string out = head + (response.status == 204 ? "" : response.body);
  if (!ssl) {
    if (write(fd, out.data(), out.size()) < 0) return;
    return;
  }
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  // Closes the TLS session before the caller closes the socket.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace tessiv::host::testing
