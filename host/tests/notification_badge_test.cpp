// The real host showing the compiled-in client, signed in to a real backend
// seeded with the demo organisation: a gift from a colleague raises a
// notification, and the launcher badge follows on the session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "app/identity.h"
#include "app/startup.h"
#include "support/window_harness.h"

namespace tessiv::host {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::PageRun;
using testing::SpinUntil;
using testing::WaitForLoad;

// Passed to the seeding tool through TESSIV_DEMO_PASSWORD and used by the page helpers to sign in,
// so both sides must agree for sign-in to succeed.
constexpr char kPassword[] = "badge-demo";
// Account the host signs in as; its unread notifications drive the badge.
constexpr char kReceiver[] = "lucas.leroy@lumiere-demo.fr";
// Account that writes the gift to the receiver.
constexpr char kSender[] = "lea.martin@lumiere-demo.fr";
// Where the compiled-in client looks for the backend when it runs in the host.
constexpr char kClientBackend[] = "127.0.0.1:8787";

// Uses the environment variable when it is set and non-empty, otherwise the path built into the
// test.
std::string Binary(const char* variable, const char* built) {
  const char* given = g_getenv(variable);
  return given && *given ? given : built;
}

// Runs a program to its end; its output goes to `log`.
bool RunToEnd(const std::vector<std::string>& argv, const fs::path& log, std::string* error) {
  // Standard error is merged into standard output, so the log file holds both streams in order.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  g_subprocess_launcher_set_stdout_file_path(launcher, log.c_str());
  g_subprocess_launcher_setenv(launcher, "TESSIV_DEMO_PASSWORD", kPassword, TRUE);
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* failure = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &failure);
  g_object_unref(launcher);
  // wait_check fails on a non-zero exit status as well as on a spawn failure, so a seeding run
  // that exits badly counts as failed.
  bool ok = process && g_subprocess_wait_check(process, nullptr, &failure);
  // The error holds the GLib failure text, or "did not run" when there is none, followed by the
  // program's whole log.
  if (!ok) *error = (failure ? failure->message : "did not run") + ("\n" + testing::ReadAll(log));
  if (failure) g_error_free(failure);
  if (process) g_object_unref(process);
  return ok;
}

// The backend on a free loopback port, stopped (SIGINT) when the object goes.
class LiveBackend {
 public:
  // Spawns the backend at once. A spawn failure is recorded as a non-fatal test failure and leaves
  // process_ null, which both the destructor and WaitForAddress handle.
  LiveBackend(const fs::path& data_dir, const fs::path& log) : log_(log) {
    const std::string binary = Binary("TESSIV_BACKEND_BINARY", TESSIV_BACKEND_EXE);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    g_subprocess_launcher_set_stdout_file_path(launcher, log.c_str());
    const std::string data = data_dir.string();
    // No client files: the host serves the client.
    const char* argv[] = {binary.c_str(), "--port",     "0", "--data-dir",
                          data.c_str(),   "--web-root", "",  nullptr};
    GError* failure = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv, &failure);
    g_object_unref(launcher);
    if (!process_) {
      ADD_FAILURE() << binary << ": " << failure->message;
      g_error_free(failure);
    }
  }
  ~LiveBackend() {
    if (!process_) return;
    // Interrupting and then waiting lets the backend shut down and be reaped before the test's
    // temporary directory is removed.
    g_subprocess_send_signal(process_, SIGINT);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
  }

  // Waits for the address it announces; empty when it never does.
  std::string WaitForAddress() {
    // Rereads the whole log on every turn of the main loop until the announcement appears, the
    // process is gone, or 30 seconds pass.
    std::smatch match;
    std::string out;
    static const std::regex kListening(R"(listening on http://(127\.0\.0\.1:\d+)/)");
    SpinUntil(
        [&] {
          out = testing::ReadAll(log_);
          // The identifier goes once the process has ended.
          return !process_ || !g_subprocess_get_identifier(process_) ||
                 std::regex_search(out, match, kListening);
        },
        30000);
    return match.empty() ? std::string() : match[1].str();
  }

 private:
  fs::path log_;
  GSubprocess* process_ = nullptr;
};

// Every launcher-entry update seen on the session bus, as the count shown (-1 when hidden).
class LauncherSignals {
 public:
  // Subscribes to the Update signal from any sender on the session bus; without a session bus,
  // bus_ stays null and connected() reports false.
  LauncherSignals() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    id_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, gpointer data) {
          const gchar* app = nullptr;
          GVariant* props = nullptr;
          // "&s" borrows the application id from params, while "@a{sv}" hands out a new reference
          // to the property dictionary, which is released below.
          g_variant_get(params, "(&s@a{sv})", &app, &props);
          gint64 count = 0;
          gboolean visible = FALSE;
          // Missing keys leave count at 0 and visible at FALSE, so an update without them records
          // -1.
          g_variant_lookup(props, "count", "x", &count);
          g_variant_lookup(props, "count-visible", "b", &visible);
          g_variant_unref(props);
          if (std::string(app) == "application://tessiv-desktop.desktop") {
            // Signals arrive only while the main loop runs, which is why the test polls shown()
            // through SpinUntil.
            static_cast<std::vector<long long>*>(data)->push_back(visible ? count : -1);
          }
        },
        &shown_, nullptr);
  }
  ~LauncherSignals() {
    if (!bus_) return;
    g_dbus_connection_signal_unsubscribe(bus_, id_);
    g_object_unref(bus_);
  }
  bool connected() const { return bus_ != nullptr; }
  const std::vector<long long>& shown() const { return shown_; }

 private:
  GDBusConnection* bus_ = nullptr;
  guint id_ = 0;
  std::vector<long long> shown_;
};

class NotificationBadgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing X's in place, so the array must be writable.
    char pattern[] = "/tmp/tessiv-badge-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // On failure the backend log is printed before the directory holding it is deleted.
    if (HasFailure()) {
      std::cerr << "backend output:\n" << testing::ReadAll(root_ / "backend.log") << "\n";
    }
    fs::remove_all(root_);
  }

  HostConfig Config() {
    ConfigInputs inputs;
    // Starts from the real compiled-in client assets and host executable, with the update endpoint
    // pointed at a loopback https address.
    inputs.assets = &CompiledInAssets();
    inputs.update_endpoint = "https://127.0.0.1:9/downloads/latest.json";
    inputs.executable = TESSIV_DESKTOP_EXE;
    HostConfig config = BuildHostConfig(inputs).value();
    // Host data and cache live under the test's temporary root, so each run starts empty.
    config.data_dir = root_ / "host-data";
    config.cache_dir = root_ / "host-cache";
    // Opening external links is replaced by a call that does nothing and reports success.
    config.launch_url = [](const std::string&) { return Ok(); };
    return config;
  }

  fs::path root_;
};

// Sends the page's backend calls to the test's backend, before any script of the page runs.
void PointClientAt(WebKitWebView* view, const std::string& address) {
  // Wraps fetch and WebSocket so that a URL containing the client's built-in backend address is
  // rewritten to the live test backend; replace changes only the first occurrence in each URL.
  const std::string script = R"JS(
(() => {
  const from = ')JS" + std::string(kClientBackend) +
                             R"JS(', to = ')JS" + address + R"JS(';
  const move = (url) => String(url).replace(from, to);
  const fetchNative = window.fetch.bind(window);
  window.fetch = (input, init) =>
    fetchNative(input instanceof Request ? new Request(move(input.url), input) : move(input), init);
  const SocketNative = window.WebSocket;
  window.WebSocket = class extends SocketNative {
    constructor(url, protocols) { super(move(url), protocols); }
  };
})();)JS";
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The content manager keeps the script for every later load in this view, so the dashboard
  // navigation below is redirected too.
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view),
                                         user_script);
  webkit_user_script_unref(user_script);
}

// Runs body in the page and parses its JSON result. When parsing fails, as with "throw: …" or
// "timeout", the raw text is returned as a JSON string so assertions print it.
json::value PageValue(HostApp& app, const std::string& body) {
  std::string out = PageRun(app.web_view(), body);
  json::error_code ec;
  json::value v = json::parse(out, ec);
  return ec ? json::value(out) : v;
}

// Page helpers to speak to the backend as a given account: `signIn(email)` and
// `connect(idToken)`, which resolves with `{ call, claims, close }`.
std::string ProtocolPrelude() {
  // Requests name the client's built-in backend address and rely on PointClientAt's wrappers to
  // reach the test backend. connect matches each reply to its request by a rising numeric id and
  // rejects when the reply carries an error.
  return std::string(R"JS(
const signIn = async (email) => {
  const r = await fetch('http://)JS") +
         kClientBackend + R"JS(/v1/auth/signin', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: ')JS" +
         kPassword + R"JS(' }) });
  if (!r.ok) throw new Error('sign-in of ' + email + ': ' + r.status);
  return r.json();
};
const connect = async (token) => {
  const socket = new WebSocket('ws://)JS" +
         kClientBackend + R"JS(/v1/live');
  await new Promise((ok, ko) => { socket.onopen = ok; socket.onerror = ko; });
  const answers = new Map();
  socket.onmessage = (m) => { const f = JSON.parse(m.data); answers.get(f.id)?.(f); };
  let next = 1;
  const call = (op, body) => new Promise((ok, ko) => {
    const id = next++;
    answers.set(id, (f) => (f.error ? ko(new Error(JSON.stringify(f.error))) : ok(f.result)));
    socket.send(JSON.stringify({ ...body, id, op }));
  });
  const { claims } = await call('auth', { token });
  return { call, claims, close: () => socket.close() };
};
)JS";
}

TEST_F(NotificationBadgeTest, AGiftReceivedRaisesTheLauncherBadge) {
  // Subscribed before the host starts, so no badge update is missed.
  LauncherSignals signals;
  ASSERT_TRUE(signals.connected()) << "no session bus: run under dbus-run-session";

  const fs::path data = root_ / "backend-data";
  fs::create_directories(data);
  std::string error;
  // The demo organisation is seeded into a fresh data directory before the backend opens it.
  ASSERT_TRUE(RunToEnd(
      {Binary("TESSIV_ADMIN_BINARY", TESSIV_ADMIN_EXE), "--data-dir", data.string(), "seed-demo"},
      root_ / "seed.log", &error))
      << "seed-demo: " << error;
  LiveBackend backend(data, root_ / "backend.log");
  const std::string address = backend.WaitForAddress();
  ASSERT_FALSE(address.empty()) << "the backend did not start";

  HostConfig config = Config();
  // Each wait inside drives the main loop through SpinUntil. A failed ASSERT returns from this
  // lambda only, and the caller still quits the app.
  auto drive = [&](HostApp& app) {
    WebKitWebView* view = app.web_view();
    PointClientAt(view, address);
    // The first page must finish loading before scripts run in it.
    ASSERT_TRUE(WaitForLoad(view));

    // Signed in as the receiver, the way the sign-in screen leaves it; the
    // unread count is what the demo seed left (mentions never count).
    json::value unread = PageValue(app, ProtocolPrelude() + R"JS(
      const me = await signIn(')JS" + std::string(kReceiver) +
                                            R"JS(');
      localStorage.setItem('tessiv.auth.session',
          JSON.stringify({ uid: me.uid, email: me.email, refreshToken: me.refreshToken }));
      const session = await connect(me.idToken);
      const { docs } = await session.call('query', { query: {
        collection: 'orgs/' + session.claims.orgId + '/users/' + me.uid + '/notifications',
        where: [{ field: ['isRead'], op: '==', value: false }],
        orderBy: { field: ['createdAt'], direction: 'desc' }, limit: 50 } });
      session.close();
      return docs.filter((d) => !String(d.fields.type).startsWith('mention_')).length;)JS");
    ASSERT_TRUE(unread.is_int64()) << unread;
    const long long before = unread.as_int64();
    // With the session stored, the dashboard comes up signed in, and the user script redirects its
    // backend calls again.
    webkit_web_view_load_uri(view, "tessiv-app://localhost/dashboard");
    ASSERT_TRUE(WaitForLoad(view));
    // The Notifications control appearing is taken as the dashboard being ready; on timeout, the
    // URL and the first 300 characters of page text are printed.
    ASSERT_TRUE(SpinUntil(
        [&] {
          return PageValue(app,
                           "return !!document.querySelector('[aria-label^=\"Notifications\"]');") ==
                 true;
        },
        30000))
        << PageValue(app, "return location.href + ' ' + document.body.innerText.slice(0, 300);");
    // 0 hides the badge.
    EXPECT_TRUE(SpinUntil(
        [&] {
          // The last launcher update must equal the baseline, or -1 when the baseline is zero.
          return !signals.shown().empty() && signals.shown().back() == (before ? before : -1);
        },
        10000));

    // A colleague's gift, written the way the gift dialog writes it.
    json::value sent = PageValue(app, ProtocolPrelude() + R"JS(
      const from = await signIn(')JS" + std::string(kSender) +
                                          R"JS(');
      const session = await connect(from.idToken);
      const orgId = session.claims.orgId;
      const receiver = JSON.parse(localStorage.getItem('tessiv.auth.session')).uid;
      await session.call('commit', { writes: [{ kind: 'create',
        path: 'orgs/' + orgId + '/gifts/badge' + Date.now(),
        fields: { orgId, senderUid: from.uid, receiverUid: receiver, amount: 3,
                  message: 'Merci !', isPublic: false, status: 'pending', thanked: false,
                  thankMessage: null, thankedAt: null, isRead: false, readAt: null,
                  createdAt: { $serverTimestamp: true } } }] });
      session.close();
      return 'sent';)JS");
    ASSERT_EQ(sent, "sent");

    // The badge must rise by exactly one, e.g. a baseline of 2 expects a last update of 3.
    EXPECT_TRUE(SpinUntil([&] { return signals.shown().back() == before + 1; }, 30000))
        << "badge updates seen: " << signals.shown().size() << ", last " << signals.shown().back();
    // A count above 9 expects the text "9+"; otherwise the digits, such as "3".
    const json::value figure(before + 1 > 9 ? "9+" : std::to_string(before + 1));
    EXPECT_TRUE(SpinUntil([&] {
      return PageValue(
                 app,
                 "return document.querySelector('[data-testid=\"bell-badge\"]')?.textContent;") ==
             figure;
    }));
  };
  // Quitting with 0 once drive returns ends Run, so its status can be checked below.
  config.on_window_created = [&](HostApp& app) {
    drive(app);
    app.Quit(0);
  };
  HostApp app(std::move(config), HostServices());
  char name[] = "tessiv-desktop";
  char* argv[] = {name, nullptr};
  // Run returns the status given to Quit; failures inside drive are reported by gtest, not through
  // this status.
  EXPECT_EQ(app.Run(1, argv), 0);
}

}  // namespace
}  // namespace tessiv::host
