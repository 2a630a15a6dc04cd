// A backend with the realtime protocol and no accounts or rules, for the client's
// protocol tests: every request is allowed and a token names its caller ("u1").
// Never part of the product.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "live/live_server.h"
#include "net/http_server.h"
#include "store/store.h"

namespace {

// Accepts any token except an empty one and "bad". The token itself becomes the uid, and the
// session id is "s-" plus the uid, so "u1" gives uid "u1" and session "s-u1".
class NamedCallerVerifier final : public tessiv::live::TokenVerifier {
 public:
  tessiv::store::Status Verify(std::string_view token, tessiv::live::AuthContext* out) override {
    if (token.empty() || token == "bad") {
      return tessiv::store::Status::Unauthenticated("invalid token");
    }
    out->uid = std::string(token);
    out->session_id = "s-" + out->uid;
    return tessiv::store::Status::Ok();
  }
};

}  // namespace

// Flags are read as flag/value pairs. Unknown flags are ignored, and a last flag with no value is
// skipped. Without a data directory the program exits with status 2.
int main(int argc, char** argv) {
  std::string data_dir;
  uint16_t port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") data_dir = argv[i + 1];
    // std::stoi throws on a value that is not a number, and the cast keeps only the low 16 bits.
    if (flag == "--port") port = static_cast<uint16_t>(std::stoi(argv[i + 1]));
  }
  if (data_dir.empty()) {
    std::cerr << "usage: live_test_server --data-dir DIR [--port N]\n";
    return 2;
  }
  std::filesystem::create_directories(data_dir);
  std::unique_ptr<tessiv::store::Store> store;
  auto s = tessiv::store::OpenSqliteStore({data_dir + "/store.db", 2, 0}, &store);
  if (!s.ok()) {
    std::cerr << s.message() << "\n";
    return 1;
  }
  tessiv::live::AllowAllPolicy policy;
  NamedCallerVerifier verifier;
  tessiv::live::LiveServer live(*store, policy, verifier);
  tessiv::net::ServerOptions options;
  options.port = port;
  options.threads = 2;
  // Plain HTTP requests get a 404. Only the live path is handled, as a WebSocket.
  tessiv::net::HttpServer server(options, [](const tessiv::net::HttpRequest&) {
    return tessiv::net::HttpResponse{404, {}, "not found\n"};
  });
  server.AddWebSocketRoute(tessiv::live::kLivePath, live.Acceptor());
  std::string error;
  if (!server.Listen(&error)) {
    std::cerr << error << "\n";
    return 1;
  }
  // The port printed is read from the server after Listen, not taken from the flag.
  std::printf("listening on http://127.0.0.1:%u/\n", server.Port());
  // Flushes so a process reading stdout sees the line before Run blocks.
  std::fflush(stdout);
  server.Run(/*handle_signals=*/true);
  return 0;
}
