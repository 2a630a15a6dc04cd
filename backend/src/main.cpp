// tessiv-backend: wires configuration, the data folder, the router and the listener.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_api.h"
#include "admin/admin_link.h"
#include "analysis/analysis.h"
#include "app/config.h"
#include "app/request_log.h"
#include "app/router.h"
#include "auth/smtp_relay.h"
#include "clock/process_clock.h"
#include "duels/duels.h"
#include "erasure/account_eraser.h"
#include "files/file_api.h"
#include "functions/services.h"
#include "games/games.h"
#include "jobs/scheduler.h"
#include "jobs/time_zone.h"
#include "live/live_server.h"
#include "manager/manager.h"
#include "net/http_server.h"
#include "rules/catalogue_rules.h"
#include "rules/suspension.h"
#include "social/social.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "wall/wall.h"
#include "wellbeing/wellbeing.h"

extern char** environ;

namespace {

std::map<std::string, std::string> ReadEnvironment() {
  std::map<std::string, std::string> env;
  // The first match wins for a duplicated name.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string item(*entry);
    // rfind with position 0 only matches at the start, so only names beginning with "TESSIV_" are
    // passed to ParseConfig. Entries without '=' are skipped.
    if (auto eq = item.find('='); eq != std::string::npos && item.rfind("TESSIV_", 0) == 0) {
      env.emplace(item.substr(0, eq), item.substr(eq + 1));
    }
  }
  return env;
}

// The sped-up clock is for tests: say so where nobody can miss it, since every time
// the server stores (commits, games, expiries, tokens) is then fictitious.
void StartFastClock(double rate, std::optional<int64_t> origin_ms) {
  // A given origin is in milliseconds and is scaled to microseconds. Without one, the fast clock
  // starts from the current system time.
  const int64_t origin = origin_ms ? *origin_ms * 1000 : tessiv::clock::SystemMicros();
  tessiv::clock::SetSpeed({rate, origin});
  // The origin is cut to whole seconds only for the printed stamp. The clock itself keeps the full
  // microseconds.
  const std::time_t seconds = static_cast<std::time_t>(origin / 1'000'000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::cerr << "tessiv-backend: WARNING: TEST CLOCK. Time runs " << rate
            << " times faster than real time from " << stamp << " (--clock-rate " << rate
            << ").\ntessiv-backend: WARNING: every time this server stores is fictitious; never "
               "use --clock-rate on real data.\n";
}

// Every startup failure after configuration parsing exits with status 1, while usage errors exit
// with 2 and --help with 0.
int Fail(const std::string& message) {
  std::cerr << "tessiv-backend: " << message << "\n";
  return 1;
}

// The SMTP settings with the password read from its file when one is named.
bool SmtpSettingsFrom(const tessiv::app::SmtpConfig& smtp, tessiv::auth::SmtpSettings* out,
                      std::string* error) {
  out->host = smtp.host;
  out->port = smtp.port;
  out->user = smtp.user;
  out->password = smtp.password;
  out->starttls = smtp.starttls;
  out->from = smtp.from;
  // With no password file named, the password from the configuration stays as copied above.
  if (smtp.password_file.empty()) return true;
  std::ifstream in(smtp.password_file);
  // Only the first line of the file is taken, without its line ending. An empty or unreadable file
  // fails startup.
  if (!in || !std::getline(in, out->password)) {
    *error = "cannot read the SMTP password file '" + smtp.password_file + "'";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = tessiv::app::ParseConfig(args, ReadEnvironment());
  if (parsed.help) {
    std::cout << tessiv::app::UsageText();
    return 0;
  }
  if (!parsed.config) {
    std::cerr << "tessiv-backend: " << parsed.error << "\n" << tessiv::app::UsageText();
    return 2;
  }
  const auto& config = *parsed.config;
  // Before anything reads the time: every module takes "now" from the process clock.
  if (config.clock_rate != 1) StartFastClock(config.clock_rate, config.clock_origin_ms);

  std::error_code ec;
  // An empty web root skips the check, so no client files are served.
  if (!config.web_root.empty() && !std::filesystem::is_regular_file(
                                      std::filesystem::path(config.web_root) / "index.html", ec)) {
    return Fail("the client files are missing: no index.html in '" + config.web_root +
                "'. Build them with `make client` (or pass --web-root '' to serve none).");
  }
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) return Fail("cannot create the data folder '" + config.data_dir + "': " + ec.message());
  ::chmod(config.data_dir.c_str(), 0700);

  std::unique_ptr<tessiv::store::Store> store;
  const std::string store_file = (std::filesystem::path(config.data_dir) / "store.db").string();
  if (auto s = tessiv::store::OpenSqliteStore({store_file, 4, 0}, &store); !s.ok()) {
    return Fail(s.message());
  }
  std::string error;
  tessiv::functions::ServicesOptions service_options;
  service_options.data_dir = config.data_dir;
  auto services = tessiv::functions::Services::Open(*store, service_options, &error);
  if (!services) return Fail(error);
  std::shared_ptr<tessiv::auth::SmtpRelay> smtp;
  if (!config.smtp.host.empty()) {
    tessiv::auth::SmtpSettings settings;
    if (!SmtpSettingsFrom(config.smtp, &settings, &error)) return Fail(error);
    // The relay sends mail from the mailer's outbox and is started only once it is attached to the
    // mailer.
    smtp = std::make_shared<tessiv::auth::SmtpRelay>(services->auth().mailer().outbox(), settings,
                                                     tessiv::auth::SystemNowMs);
    services->auth().mailer().SetRelay(smtp);
    smtp->Start();
  }
  tessiv::rules::RulesPolicy rules(*store, tessiv::rules::CatalogueRules());
  tessiv::rules::SuspensionPolicy policy(*store, rules);
  tessiv::live::LiveServer live(*store, policy, services->verifier());
  // Authentication asks the suspension policy about an organisation at the moment it needs the
  // answer.
  services->auth().SetSuspension(
      [&policy](const std::string& org) { return policy.Suspended(org); });
  // A suspended organisation's members lose their open live queries at once.
  policy.OnChange([&live](const std::string& org) {
    // `org` is only borrowed for the duration of Recheck. Each open live query whose auth context
    // belongs to that organisation is checked again.
    live.Recheck(
        [&org](const tessiv::live::AuthContext& c) { return tessiv::rules::OrgOf(c) == org; });
  });
  // Disabled, deleted or reset accounts lose their open live queries at once.
  services->auth().OnSessionsRevoked([&live](const std::vector<std::string>& sessions) {
    for (const auto& session : sessions) live.RevokeSession(session);
  });

  // Server reactions to writes and timed work; stopped before the objects they call.
  tessiv::jobs::TimeZoneCache zones;
  tessiv::wellbeing::Wellbeing wellbeing(*store, zones);
  tessiv::social::Social social(*store, zones);
  tessiv::manager::Manager manager(*store, zones);
  tessiv::triggers::TriggerRunner runner(*store);
  tessiv::jobs::Scheduler scheduler;
  // Components that install on the runner or scheduler do so before either is started, so every
  // trigger and timed job exists at start.
  wellbeing.Install(runner, scheduler);
  social.Install(runner, scheduler);
  manager.Install(scheduler);
  manager.RegisterFunctions(services->functions());
  tessiv::analysis::Analysis analysis(*store, zones);
  analysis.RegisterFunctions(services->functions());
  social.RegisterFunctions(services->functions());
  tessiv::games::Games games(*store, zones);
  games.RegisterFunctions(services->functions());
  const char* excerpt_cache = std::getenv("TESSIV_EXCERPT_CACHE");
  games.UseExcerpts(
      services->files(), [&services] { return services->auth().options().public_url; },
      excerpt_cache ? excerpt_cache : "");
  tessiv::duels::Duels duels(*store, zones, games.content());
  duels.RegisterFunctions(services->functions());
  duels.Install(scheduler);
  tessiv::wall::Wall wall(*store);
  wall.Install(runner);
  tessiv::erasure::AccountEraser eraser(*store, services->auth(), services->files(), zones);
  runner.Register(eraser.Definition());
  eraser.RegisterFunctions(services->functions());
  // Runs every five minutes. The scheduler's time is in microseconds, and ExpireDue gets
  // milliseconds.
  scheduler.Every("invitation-expiry", 5 * tessiv::jobs::kMicrosPerMinute,
                  [&services](int64_t now) { services->invitations().ExpireDue(now / 1000); });
  // A failed trigger start stops startup before the scheduler or the listener runs.
  if (auto s = runner.Start(); !s.ok()) return Fail("cannot start the triggers: " + s.message());
  scheduler.Start();

  tessiv::app::Router router(config.web_root);
  router.SetAllowedOrigins(config.web_origins);
  tessiv::net::ServerOptions options;
  options.address = config.listen_address;
  options.port = config.port;
  options.threads = config.threads;
  // JSON and forms keep the small default; only uploads send more, and to disk.
  options.body_routes = {tessiv::files::UploadBodyRoute()};
  options.spool_dir = services->files().SpoolDir();
  tessiv::net::HttpServer server(
      options,
      [&router](const tessiv::net::HttpRequest& req, tessiv::net::Responder respond) {
        router.Dispatch(req, std::move(respond));
      },
      tessiv::app::LogRequest);

  server.AddWebSocketRoute(tessiv::live::kLivePath, live.Acceptor());
  services->Mount(router);
  tessiv::wall::Wall::Mount(router);
  // tessiv-admin hands its commands to this process while it runs (see admin_link.h).
  const std::string admin_secret = tessiv::admin::NewAdminSecret();
  // The admin secret is new on each run, so a link published by an earlier run no longer matches.
  router.Mount(std::string(tessiv::admin::kAdminPrefix),
               tessiv::admin::MakeAdminHandler(*services, admin_secret));

  // Listen binds the socket, after which server.Port() gives the bound port used in the public
  // URL, the admin link and the printed banner.
  if (!server.Listen(&error)) return Fail(error);

  // An IPv6 address contains ':' and is bracketed for use in a URL, so "::1" becomes "[::1]".
  const std::string host = config.listen_address.find(':') != std::string::npos
                               ? "[" + config.listen_address + "]"
                               : config.listen_address;
  const char* public_url = std::getenv("TESSIV_PUBLIC_URL");
  services->SetPublicUrl(public_url && *public_url
                             ? std::string(public_url)
                             : "http://" + host + ":" + std::to_string(server.Port()));
  // Games write download addresses of their excerpts: start them once the address is known.
  games.Start();
  // The link is published only after the port is known, so tessiv-admin finds a process that is
  // already listening.
  if (!tessiv::admin::PublishLink(config.data_dir,
                                  {config.listen_address, server.Port(), admin_secret}, &error)) {
    return Fail(error);
  }
  std::printf("Tessiv backend listening on http://%s:%u/ (data folder: %s)\n", host.c_str(),
              server.Port(), std::filesystem::absolute(config.data_dir).c_str());
  std::printf("Open http://%s:%u/ in a browser. Press Ctrl-C to stop.\n", host.c_str(),
              server.Port());
  std::fflush(stdout);

  // Blocks until the server stops, with signal handling turned on here.
  server.Run(/*handle_signals=*/true);
  // The link is withdrawn first, so tessiv-admin stops sending commands while the rest shuts down.
  tessiv::admin::WithdrawLink(config.data_dir, admin_secret);
  if (smtp) smtp->Stop();
  games.Stop();
  scheduler.Stop();
  runner.Stop();
  std::printf("Tessiv backend stopped.\n");
  return 0;
}
