// Backend settings: command-line flags override environment variables, which
// override the defaults.
#ifndef TESSIV_APP_CONFIG_H_
#define TESSIV_APP_CONFIG_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::app {

// Outgoing mail server. Mail always lands in the outbox folder; with a host set it is
// also sent. The password comes from TESSIV_SMTP_PASSWORD or a file, never a flag, so it
// does not show in the process list.
struct SmtpConfig {
  std::string host;  // Empty: no sending.
  uint16_t port = 587;
  std::string user;
  std::string password;
  std::string password_file;
  bool starttls = true;  // Refuse to send without STARTTLS (port 465 uses TLS from the start).
  std::string from = "no-reply@tessiv.local";
};

struct Config {
  std::string listen_address = "127.0.0.1";
  uint16_t port = 8787;
  std::string data_dir = "data";
  // Folder of the client's static export; empty serves no files.
  std::string web_root = "out";
  int threads = 2;
  // Page origins allowed to call the backend across origins; the desktop host's
  // scheme by default.
  std::vector<std::string> web_origins = {"tessiv-app://localhost"};
  SmtpConfig smtp;
  // A testing aid: the server's clock runs this many times faster than real time from
  // the origin (epoch milliseconds; the start by default). Flags only, never the
  // environment, so that it cannot be left on by accident.
  double clock_rate = 1;
  std::optional<int64_t> clock_origin_ms;
};

struct ConfigResult {
  std::optional<Config> config;
  std::string error;  // Set when config is empty and help is false.
  bool help = false;  // --help was asked for.
};

// Reads TESSIV_* variables from `env`, then the flags in `args` (without argv[0]).
ConfigResult ParseConfig(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env);

std::string UsageText();

}  // namespace tessiv::app

#endif  // TESSIV_APP_CONFIG_H_
