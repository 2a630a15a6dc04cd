/*
 * Builds the backend Config from environment variables first and command-line flags second, so a
 * flag overrides the same setting taken from the environment. Every setting from either source
 * goes through the one apply lambda. It checks the value, writes it into config, or returns an
 * error message. The first error stops parsing and is returned as ConfigResult::error with no
 * config. The SMTP password is read straight from its variable, and the clock options have no
 * variable, so they can only be set as flags. A --help flag returns at once with help set and no
 * config.
 */
#include "app/config.h"

#include <charconv>

#include "clock/process_clock.h"

namespace tessiv::app {
namespace {

// from_chars into an unsigned value refuses a sign, so "-1" fails. The ptr check refuses trailing
// text such as "12ab", and 70000 fails the range check. Zero passes, and the port is written only
// on success.
bool ParsePort(const std::string& text, uint16_t* port) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Only 1 to 64 threads are accepted; a negative number parses as an int but fails the range check.
bool ParseThreads(const std::string& text, int* threads) {
  int value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > 64) return false;
  *threads = value;
  return true;
}

// Only loopback addresses are accepted: the backend is not meant to face a network
// without a reverse proxy in front of it.
bool IsLoopback(const std::string& address) {
  // Accepts the two loopback literals, "localhost", or any text that begins with "127.".
  return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0 ||
         address == "localhost";
}

}  // namespace

std::string UsageText() {
  return "usage: tessiv-backend [--port N] [--data-dir DIR] [--web-root DIR] [--threads N]\n"
         "  --port N        TCP port on 127.0.0.1 (env TESSIV_PORT, default 8787; 0 = any free "
         "port)\n"
         "  --data-dir DIR  folder for the database and generated keys (env TESSIV_DATA_DIR, "
         "default data)\n"
         "  --web-root DIR  client files to serve (env TESSIV_WEB_ROOT, default out; '' serves "
         "none)\n"
         "  --listen ADDR   loopback address to bind (env TESSIV_LISTEN, default 127.0.0.1)\n"
         "  --threads N     I/O threads (env TESSIV_THREADS, default 2)\n"
         "  --web-origins L comma-separated page origins allowed across origins\n"
         "                  (env TESSIV_WEB_ORIGINS, default tessiv-app://localhost)\n"
         "  --smtp-host H   also send mail through this SMTP server (env TESSIV_SMTP_HOST);\n"
         "                  mail is always written to the outbox folder too\n"
         "  --smtp-port N   (env TESSIV_SMTP_PORT, default 587; 465 = TLS from the start)\n"
         "  --smtp-user U   (env TESSIV_SMTP_USER); the password comes from TESSIV_SMTP_PASSWORD\n"
         "                  or --smtp-password-file F (env TESSIV_SMTP_PASSWORD_FILE)\n"
         "  --smtp-starttls on|off  require STARTTLS (env TESSIV_SMTP_STARTTLS, default on)\n"
         "  --smtp-from A   envelope sender (env TESSIV_SMTP_FROM, default "
         "no-reply@tessiv.local)\n"
         "  --clock-rate R  for tests only: run the server's clock R times faster (1 to 1000)\n"
         "  --clock-origin MS  the moment the fast clock starts from, epoch milliseconds\n"
         "                  (default: the server's start)\n";
}

ConfigResult ParseConfig(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  Config config;
  ConfigResult result;
  // Returns a copy of result with the error set and config left empty, which is how callers tell a
  // failure apart.
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };

  // Returns an empty string on success; any other text is the reason the value was refused.
  auto apply = [&config](const std::string& key, const std::string& value) -> std::string {
    if (key == "port") {
      if (!ParsePort(value, &config.port)) return "invalid port '" + value + "' (0 to 65535)";
    } else if (key == "data-dir") {
      if (value.empty()) return "the data folder must not be empty";
      config.data_dir = value;
    } else if (key == "web-root") {
      config.web_root = value;
    } else if (key == "listen") {
      if (!IsLoopback(value)) return "refusing to listen on '" + value + "': loopback only";
      // "localhost" is stored as 127.0.0.1.
      config.listen_address = value == "localhost" ? "127.0.0.1" : value;
    } else if (key == "web-origins") {
      // A given list replaces the default origins instead of adding to them.
      config.web_origins.clear();
      std::size_t start = 0;
      while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string origin = value.substr(start, comma - start);
        while (!origin.empty() && origin.front() == ' ') origin.erase(0, 1);
        while (!origin.empty() && origin.back() == ' ') origin.pop_back();
        if (!origin.empty()) {
          if (origin == "*" || origin.find("://") == std::string::npos || origin.back() == '/') {
            return "invalid web origin '" + origin + "' (scheme://host[:port], no wildcard)";
          }
          config.web_origins.push_back(origin);
        }
        start = comma + 1;
      }
    } else if (key == "threads") {
      if (!ParseThreads(value, &config.threads)) return "invalid thread count '" + value + "'";
    } else if (key == "smtp-host") {
      // A space, slash, CR or LF in the host is refused.
      if (value.find_first_of(" /\r\n") != std::string::npos)
        return "invalid SMTP host '" + value + "'";
      config.smtp.host = value;
    } else if (key == "smtp-port") {
      // Unlike the listen port, the SMTP port may not be 0.
      if (!ParsePort(value, &config.smtp.port) || config.smtp.port == 0)
        return "invalid SMTP port '" + value + "' (1 to 65535)";
    } else if (key == "smtp-user") {
      config.smtp.user = value;
    } else if (key == "smtp-password-file") {
      config.smtp.password_file = value;
    } else if (key == "smtp-starttls") {
      if (value != "on" && value != "off") return "--smtp-starttls takes on or off";
      config.smtp.starttls = value == "on";
    } else if (key == "smtp-from") {
      if (value.find_first_of("<>\r\n ") != std::string::npos ||
          value.find('@') == std::string::npos)
        return "invalid sender address '" + value + "'";
      config.smtp.from = value;
    } else if (key == "clock-rate") {
      std::string error;
      auto rate = clock::ParseRate(value, &error);
      if (!rate) return error;
      config.clock_rate = *rate;
    } else if (key == "clock-origin") {
      std::string error;
      config.clock_origin_ms =
          clock::ParseOriginMillis(value, clock::SystemMicros() / 1000, &error);
      if (!config.clock_origin_ms) return error;
    } else {
      return "unknown option --" + key;
    }
    return {};
  };

  static const std::pair<const char*, const char*> kEnvKeys[] = {
      {"TESSIV_PORT", "port"},
      {"TESSIV_DATA_DIR", "data-dir"},
      {"TESSIV_WEB_ROOT", "web-root"},
      {"TESSIV_LISTEN", "listen"},
      {"TESSIV_THREADS", "threads"},
      {"TESSIV_WEB_ORIGINS", "web-origins"},
      {"TESSIV_SMTP_HOST", "smtp-host"},
      {"TESSIV_SMTP_PORT", "smtp-port"},
      {"TESSIV_SMTP_USER", "smtp-user"},
      {"TESSIV_SMTP_PASSWORD_FILE", "smtp-password-file"},
      {"TESSIV_SMTP_STARTTLS", "smtp-starttls"},
      {"TESSIV_SMTP_FROM", "smtp-from"},
  };
  // The password is not in kEnvKeys, so it skips apply and is never checked.
  if (auto it = env.find("TESSIV_SMTP_PASSWORD"); it != env.end())
    config.smtp.password = it->second;
  for (const auto& [var, key] : kEnvKeys) {
    auto it = env.find(var);
    if (it == env.end()) continue;
    // Errors from the environment are prefixed with the variable's name, e.g. "TESSIV_PORT:
    // invalid port".
    if (auto error = apply(key, it->second); !error.empty())
      return fail(std::string(var) + ": " + error);
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    // The help check comes first, so -h is the only argument accepted without the "--" prefix.
    if (arg.rfind("--", 0) != 0) return fail("unexpected argument '" + arg + "'");
    std::string key = arg.substr(2);
    std::string value;
    // "--key=value" may give an empty value, as "--web-root=" does to serve no files. Otherwise
    // the next argument is taken as the value, even if it begins with "--".
    if (auto eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail("option --" + key + " needs a value");
    }
    if (auto error = apply(key, value); !error.empty()) return fail(error);
  }
  result.config = config;
  return result;
}

}  // namespace tessiv::app
