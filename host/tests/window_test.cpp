// The real window under Xvfb with a private session bus (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>

#include "app/host_app.h"
#include "app/identity.h"
#include "app/startup.h"
#include "platform/badge.h"
#include "support/tls_server.h"
#include "support/window_harness.h"
#include "updater/install_marker.h"
#include "updater/minisign.h"
#include "updater/package.h"

namespace tessiv::host {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::FixtureAssets;
using Files = std::vector<std::pair<std::string, std::string>>;
using testing::PageRun;
using testing::SpinUntil;
using testing::WaitForLoad;

// Fixture start page with one link of each kind: https with target _blank, plain https, ftp in
// both forms, mailto, tel, and a link whose click handler cancels the default action. The ids let
// scripts and ClickInPage find each link.
const char kIndex[] =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>Fixture</title></head>
<body style="margin:0;background:#0c0f1d;color:#fff"><h1 id="t">Accueil</h1>
<a id="blank" href="https://example.com/aide" target="_blank">aide</a>
<a id="plain" href="https://example.com/plain">plain</a>
<a id="ftp" href="ftp://example.com/f" target="_blank">ftp</a>
<a id="mail" href="mailto:rh@example.com">mail</a>
<a id="handled" href="https://example.com/handled" target="_blank" onclick="event.preventDefault()">h</a>
<p><a id="support" href="mailto:support@tessiv.app">support@tessiv.app</a>
<a id="phone" href="tel:+33123456789">appeler</a> <a id="site" href="https://example.com/site">site</a>
<a id="ftp-plain" href="ftp://example.com/g">ftp</a></p>
</body></html>)HTML";

// Badge sink that appends each count to a vector the fixture owns, so tests can read what the
// bridge sent.
class RecordingBadge : public BadgeSink {
 public:
  explicit RecordingBadge(std::vector<std::uint32_t>* shown) : shown_(shown) {}
  void Show(std::uint32_t count) override { shown_->push_back(count); }

 private:
  std::vector<std::uint32_t>* shown_;
};

// Each test runs a whole host with its data and cache folders in a fresh temporary root, a
// recording badge, and a launch_url hook that records URLs instead of opening them.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessiv-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  HostConfig Config(const AssetTable* assets) {
    ConfigInputs inputs;
    inputs.assets = assets;
    // A loopback endpoint, so no test reaches beyond the machine; UpdatingConfig replaces it when
    // updating is tested.
    inputs.update_endpoint = "https://127.0.0.1:9/downloads/latest.json";
    inputs.executable = TESSIV_DESKTOP_EXE;
    HostConfig config = BuildHostConfig(inputs).value();
    config.data_dir = root_ / "data";
    config.cache_dir = root_ / "cache";
    // Each call returns a new sink, but every sink appends to the same badges_ vector.
    config.make_badge = [this] { return std::make_unique<RecordingBadge>(&badges_); };
    config.launch_url = [this](const std::string& url) {
      launched_.push_back(url);
      // Returning Ok reports the link as handled, so tests see success without any external
      // program.
      return Ok();
    };
    return config;
  }

  // A host that updates `installed` from `server`, trusting `keys`.
  HostConfig UpdatingConfig(const AssetTable* assets, const testing::TlsTestServer& server,
                            const MinisignKeyPair& keys, const fs::path& installed) {
    // Starts from Config and points the updater at the test server, trusting its certificate
    // through extra_ca_file.
    HostConfig config = Config(assets);
    config.updater.endpoint = server.Url("/downloads/latest.json");
    config.updater.public_key = PublicKeySetting(keys.public_key);
    config.updater.installed_app = installed;
    config.updater.download.extra_ca_file = server.ca_file();
    return config;
  }

  // Offers `package` as version 0.2.13, signed by `signer`.
  static void PublishUpdate(testing::TlsTestServer& server, const std::string& package,
                            const MinisignKeyPair& signer) {
    // The manifest has only top-level url and signature, so the package serves every platform.
    server.Set("/pkg.tar.gz", {200, package, std::nullopt});
    server.Set(
        "/downloads/latest.json",
        {200,
         R"({"version":"0.2.13","url":")" + server.Url("/pkg.tar.gz") + R"(","signature":")" +
             Base64Encode(SignMinisign(signer.secret_key, package, false, "t")) + R"("})",
         std::nullopt});
  }

  // Runs the host with `args`; `body` runs inside the event loop once the
  // window exists. Returns the host's exit status.
  int RunHost(HostConfig config, std::vector<std::string> args,
              const std::function<void(HostApp&)>& body) {
    // body runs in the window-created callback. Unless the page is meant to end the host, Quit(0)
    // follows so that Run returns once body is done. Capturing body by reference is valid because
    // Run returns before RunHost does.
    config.on_window_created = [this, &body](HostApp& app) {
      body(app);
      if (!page_quits_) app.Quit(0);
    };
    HostApp app(std::move(config), HostServices());
    // argv[0] is the program name. The strings stay in args for the whole Run, so the char
    // pointers into them remain valid.
    args.insert(args.begin(), "tessiv-desktop");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Run drives the event loop and returns the status given to Quit.
    return app.Run(static_cast<int>(args.size()), argv.data());
  }

  // Starts the installed executable as a second launch and waits for it to
  // hand over and exit; returns its exit status.
  int SecondLaunch(const std::vector<std::string>& args) {
    // The real built executable, started while a host runs; the tests expect it to hand its
    // arguments over and exit with 0.
    std::vector<std::string> all{TESSIV_DESKTOP_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD keeps the pid valid for the child watch, which receives the exit status
    // and then closes the pid.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return -1;
    }
    int status = -1;
    bool exited = false;
    struct Watch {
      int* status;
      bool* exited;
    } watch{&status, &exited};
    g_child_watch_add(
        pid,
        [](GPid child, gint wait_status, gpointer data) {
          auto* w = static_cast<Watch*>(data);
          *w->status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
          *w->exited = true;
          g_spawn_close_pid(child);
        },
        &watch);
    // The event loop must run for the child watch to fire; 30 seconds leaves time for the second
    // process to start and hand over.
    EXPECT_TRUE(SpinUntil([&] { return exited; }, 30000)) << "second launch did not exit";
    return status;
  }

  // Parses PageRun's JSON text. Anything that is not JSON, such as a "throw: ..." result, comes
  // back as a JSON string, so comparisons show it.
  json::value Run(HostApp& app, const std::string& body) {
    std::string out = PageRun(app.web_view(), body);
    json::error_code ec;
    json::value v = json::parse(out, ec);
    return ec ? json::value(out) : v;
  }

  fs::path root_;
  bool page_quits_ = false;  // the page ends the host itself (process control)
  std::vector<std::uint32_t> badges_;
  std::vector<std::string> launched_;
};

bool Visible(HostApp& app) { return gtk_widget_get_visible(GTK_WIDGET(app.window())); }

TEST_F(WindowTest, OpensCentredAtItsSizeAndKeepsItsMinimum) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  int status = RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    GtkWindow* w = app.window();
    EXPECT_STREQ(gtk_window_get_title(w), "Tessiv");
    int width = 0, height = 0;
    // Polled, because the window manager applies the size asynchronously.
    ASSERT_TRUE(SpinUntil([&] {
      gtk_window_get_size(w, &width, &height);
      return width == 1280 && height == 820;
    })) << width
        << "x" << height;
    int x = -1, y = -1;
    gtk_window_get_position(w, &x, &y);
    // Centring 1280x820 on a 1600x1000 screen gives x = (1600 − 1280) / 2 = 160 and y = (1000 −
    // 820) / 2 = 90.
    EXPECT_EQ(x, (1600 - 1280) / 2);
    EXPECT_EQ(y, (1000 - 820) / 2);

    // The minimum is announced to the window manager and enforced on resizes.
    EXPECT_EQ(testing::MinSizeHint(w), std::make_pair(900, 600));
    // 950x650 is above the 900x600 minimum and is granted as asked; the 500x300 request below ends
    // at the minimum.
    gtk_window_resize(w, 950, 650);
    EXPECT_TRUE(SpinUntil([&] {
      gtk_window_get_size(w, &width, &height);
      return width == 950 && height == 650;
    }));
    gtk_window_resize(w, 500, 300);
    EXPECT_TRUE(SpinUntil([&] {
      gtk_window_get_size(w, &width, &height);
      return width == 900 && height == 600;
    })) << width
        << "x" << height;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(WindowTest, CompiledInStartPageRenders) {
  // Uses the assets compiled into the binary rather than a fixture, and checks the page gets a
  // secure context, crypto.subtle and the injected host object.
  int status = RunHost(Config(&CompiledInAssets()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    EXPECT_STREQ(webkit_web_view_get_uri(app.web_view()), "tessiv-app://localhost/index.html");
    json::value page = Run(app, R"(
      return { secure: window.isSecureContext, crypto: typeof crypto.subtle?.digest,
               host: typeof window.__TESSIV_HOST__, title: document.title };)");
    EXPECT_EQ(page.at("secure"), true);
    EXPECT_EQ(page.at("crypto"), "function");
    EXPECT_EQ(page.at("host"), "object");
    // The shot waits for the fonts and for the entrance animations to end.
    SpinUntil([&] {
      return Run(app, "return document.body && document.body.innerText.length > 0;") == true;
    });
    // Waits for the fonts, for every finite animation (infinite ones never finish; rejections are
    // ignored), and for two animation frames, so the final styles are painted before the shot.
    Run(app, R"(
      await document.fonts.ready;
      const finite = document.getAnimations().filter(
          (a) => a.effect && a.effect.getComputedTiming().iterations !== Infinity);
      await Promise.all(finite.map((a) => a.finished.catch(() => {})));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));)");
    // Counts colours on a coarse grid; more than two rules out a blank page or a bare background.
    int colours = testing::SavePageSnapshot(
        app.web_view(), fs::path(TESSIV_TEST_ARTIFACTS) / "host-start-page.png");
    EXPECT_GT(colours, 2) << "the start page looks blank";
  });
  EXPECT_EQ(status, 0);
}

// Shows the path rule: a folder path with a trailing slash and a path with an encoded slash both
// resolve to an .html file. An unknown path gets the index document, whose first 20 characters are
// checked. A file with an extension is served as it is, and the content type follows the
// extension.
TEST_F(WindowTest, ServesFilesByThePathRule) {
  FixtureAssets assets(Files{{"index.html", kIndex},
                             {"dashboard.html", "<!doctype html><p>dashboard</p>"},
                             {"manager/live.html", "<!doctype html><p>live</p>"},
                             {"dashboard.txt", "route payload"},
                             {"assets/app.js", "export const x = 1;"},
                             {"sports/f1.svg", "<svg xmlns='http://www.w3.org/2000/svg'></svg>"}});
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    json::value got = Run(app, R"(
      const out = {};
      for (const p of ['/dashboard/', '/manager%2Flive', '/no-such-page', '/dashboard.txt',
                       '/assets/app.js', '/sports/f1.svg']) {
        const r = await fetch(p);
        out[p] = [r.status, r.headers.get('content-type'), (await r.text()).slice(0, 20)];
      }
      return out;)");
    // Each result is status, content type and the first 20 characters of the body.
    EXPECT_EQ(got.at("/dashboard/"), json::parse(R"([200,"text/html","<!doctype html><p>da"])"));
    EXPECT_EQ(got.at("/manager%2Flive"),
              json::parse(R"([200,"text/html","<!doctype html><p>li"])"));
    EXPECT_EQ(got.at("/no-such-page").at(2), "<!doctype html><html");
    EXPECT_EQ(got.at("/dashboard.txt"), json::parse(R"([200,"text/plain","route payload"])"));
    EXPECT_EQ(got.at("/assets/app.js").at(1), "text/javascript");
    EXPECT_EQ(got.at("/sports/f1.svg").at(1), "image/svg+xml");
  });

  // Without the client files the window says so instead of staying blank.
  FixtureAssets empty(Files{});
  RunHost(Config(&empty.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // With no index.html the host writes the missing asset's path into the page instead.
    EXPECT_EQ(Run(app, "return document.body.innerText.includes('asset not found: /index.html');"),
              true);
  });
}

// Drives the injected bridge. Allowed commands answer, bad arguments get invalid_args, window
// commands outside the allowed set get not_allowed, raw messages that bypass the entry point are
// refused, and the entry point cannot be overwritten.
TEST_F(WindowTest, BridgeAnswersAndRefuses) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // Wraps an invoke so that success becomes {ok} and a rejection becomes its name, code and
    // message, which keeps both comparable as JSON.
    auto call = [&](const std::string& js) {
      return Run(app, "try { return { ok: await " + js +
                          " }; } catch (e) { return { name: e.name, code: e.code, "
                          "message: e.message }; }");
    };
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('app.version')"), json::parse(R"({"ok":"0.2.12"})"));
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('app.name')"), json::parse(R"({"ok":"Tessiv"})"));
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('set_badge_count', {count: 7})"),
              json::parse(R"({"ok":null})"));
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('set_badge_count', {count: 0})"),
              json::parse(R"({"ok":null})"));
    // A count must be a non-negative integer that fits 32 bits: -1, 2^32, a fraction and a numeric
    // string are all refused before reaching the badge.
    for (const char* bad : {"-1", "4294967296", "2.5", "'7'"}) {
      EXPECT_EQ(call(std::string("__TESSIV_HOST__.invoke('set_badge_count', {count: ") + bad + "})")
                    .at("code"),
                "invalid_args")
          << bad;
    }
    // Only the two accepted counts reach the sink, in order.
    EXPECT_EQ(badges_, (std::vector<std::uint32_t>{7, 0}));
    for (const char* refused :
         {"window.hide", "window.close", "window.set_size", "window.create"}) {
      EXPECT_EQ(
          call(std::string("__TESSIV_HOST__.invoke('") + refused + "')"),
          json::parse(
              std::string(
                  R"({"name":"HostError","code":"not_allowed","message":"operation not allowed: )") +
              refused + "\"}"));
    }
    // The refused window.hide had no effect.
    EXPECT_TRUE(Visible(app));
    // Messages that bypass the entry point: no token, or not even JSON.
    EXPECT_EQ(Run(app,
                  "return JSON.parse(await window.webkit.messageHandlers.tessiv.postMessage("
                  "JSON.stringify({cmd: 'app.version'}))).error.code;"),
              "not_allowed");
    EXPECT_EQ(Run(app,
                  "return JSON.parse(await "
                  "window.webkit.messageHandlers.tessiv.postMessage({})).error.code;"),
              "bad_request");
    // window.show with a label other than the host's own window is refused, and the message names
    // the label.
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('window.show', {label: 'other'})").at("message"),
              "window not found: other");
    // opener.open_url refuses a file URL.
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('opener.open_url', {url: 'file:///etc/passwd'})")
                  .at("message"),
              "url not allowed: file:///etc/passwd");
    // A call after all the refusals still works, so errors leave the bridge usable.
    EXPECT_EQ(call("__TESSIV_HOST__.invoke('app.version')"), json::parse(R"({"ok":"0.2.12"})"));
    // The page cannot replace the entry point.
    EXPECT_EQ(Run(app,
                  "try { window.__TESSIV_HOST__ = null; } catch (e) {} return typeof "
                  "window.__TESSIV_HOST__;"),
              "object");

    // Outside links: the click rule, then the navigation guard.
    launched_.clear();
    // Of these eight synthetic clicks only three reach launch_url: the plain left click on the
    // _blank https link, Ctrl on an https link and Shift on mailto. ftp is refused, a click the
    // page cancelled is left alone, and Meta, Alt or the middle button launch nothing.
    Run(app, R"(
      const click = (id, init = {}) => document.getElementById(id).dispatchEvent(
          new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
      click('blank'); click('ftp'); click('handled'); click('plain', { ctrlKey: true });
      click('mail', { shiftKey: true }); click('blank', { metaKey: true }); click('blank', { altKey: true });
      click('blank', { button: 1 });
      await new Promise((r) => setTimeout(r, 50));)");
    // Launches arrive through the event loop, so the test waits for the count before comparing.
    EXPECT_TRUE(SpinUntil([&] { return launched_.size() >= 3; }));
    EXPECT_EQ(launched_,
              (std::vector<std::string>{"https://example.com/aide", "https://example.com/plain",
                                        "mailto:rh@example.com"}));
    // A script navigation to an outside address is blocked, and the page stays on the app's index.
    Run(app, "location.href = 'https://example.com/elsewhere';");
    // A condition that never holds just runs the loop for the given time.
    SpinUntil([] { return false; }, 300);
    EXPECT_STREQ(webkit_web_view_get_uri(app.web_view()), "tessiv-app://localhost/index.html");
  });
}

TEST_F(WindowTest, CloseHidesAndASecondLaunchBringsItBackWithItsLinks) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  RunHost(Config(&assets.table()), {"tessiv://notifications"}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // A launch by a link hands it over once, through the current links.
    EXPECT_EQ(Run(app, "return await __TESSIV_HOST__.invoke('deep_link.get_current');"),
              json::parse(R"(["tessiv://notifications"])"));
    // ticks proves that timers keep running while the window is hidden; links collects each list
    // of URLs delivered.
    Run(app, R"(
      window.ticks = 0; setInterval(() => window.ticks++, 10);
      window.links = [];
      await __TESSIV_HOST__.listen('deep-link://new-url', (urls) => window.links.push(urls));)");

    testing::SendDeleteWindow(app.window());
    ASSERT_TRUE(SpinUntil([&] { return !Visible(app); }))
        << "WM_DELETE_WINDOW did not hide the window";
    json::value before = Run(app, "return window.ticks;");
    // The counter must move past the value read just after hiding.
    EXPECT_TRUE(SpinUntil([&] { return Run(app, "return window.ticks;") != before; }))
        << "the hidden page stopped running";

    EXPECT_EQ(SecondLaunch({}), 0);
    EXPECT_TRUE(SpinUntil([&] { return Visible(app); }))
        << "a second launch did not show the window";

    testing::SendDeleteWindow(app.window());
    ASSERT_TRUE(SpinUntil([&] { return !Visible(app); }));
    EXPECT_EQ(SecondLaunch({"tessiv://event?id=7#top"}), 0);
    // The link arrives as a single event holding a one-element list, with its query and fragment
    // intact.
    EXPECT_TRUE(SpinUntil([&] { return Run(app, "return window.links.length;") == 1; }));
    EXPECT_EQ(Run(app, "return window.links;"), json::parse(R"([["tessiv://event?id=7#top"]])"));
    EXPECT_EQ(Run(app, "return await __TESSIV_HOST__.invoke('deep_link.get_current');"),
              json::parse(R"(["tessiv://event?id=7#top"])"));
    // The page brings the window forward itself, as the client's handler does.
    EXPECT_EQ(Run(app, "return await __TESSIV_HOST__.invoke('window.show');"), nullptr);
    EXPECT_TRUE(Visible(app));
  });
}

// The binary is 300000 bytes, and the test expects at least one Progress event between Started and
// Finished.
TEST_F(WindowTest, UpdatesThroughTheBridgeAndRefusesABadSignature) {
  testing::TlsTestServer server;
  MinisignKeyPair keys = GenerateMinisignKeyPair();
  MinisignKeyPair stranger = GenerateMinisignKeyPair();
  fs::path installed = root_ / "install" / "tessiv-desktop";
  fs::create_directories(installed);
  std::ofstream(installed / "tessiv-desktop") << "old";
  // Without the marker Install would refuse the folder, whatever the signature.
  ASSERT_TRUE(CarryInstallMarker(installed, installed).ok());
  std::string package = WriteTarGz({{"tessiv-desktop", TarEntry::Kind::kDirectory, "", "", 0755},
                                    {"tessiv-desktop/tessiv-desktop", TarEntry::Kind::kFile,
                                     std::string(300000, 'n'), "", 0755}})
                            .value();
  auto publish = [&](const MinisignKeyPair& signer) { PublishUpdate(server, package, signer); };

  FixtureAssets assets(Files{{"index.html", kIndex}});
  HostConfig config = UpdatingConfig(&assets.table(), server, keys, installed);
  // Checks for an offer, subscribes to the channel named in the install call, then installs,
  // returning the message if the install is rejected. The 100 ms wait lets the last progress
  // events arrive before they are read.
  const std::string update_js = R"(
    const offer = await __TESSIV_HOST__.invoke('updater.check');
    const events = [];
    await __TESSIV_HOST__.listen('update-progress', (e) => events.push(e.event));
    try {
      await __TESSIV_HOST__.invoke('updater.download_and_install', { rid: offer.rid, channel: 'update-progress' });
    } catch (e) {
      return { version: offer.version, current: offer.currentVersion, error: e.message };
    }
    await new Promise((r) => setTimeout(r, 100));
    return { version: offer.version, current: offer.currentVersion, first: events[0],
             last: events[events.length - 1], progress: events.filter((e) => e === 'Progress').length > 0 };)";

  RunHost(std::move(config), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // Signed by the stranger key: the offer still comes back, but the install is refused and the
    // binary keeps its old content.
    publish(stranger);
    json::value refused = Run(app, update_js);
    EXPECT_EQ(refused, json::parse(R"({"version":"0.2.13","current":"0.2.12",
                                       "error":"the package was signed with another key"})"));
    EXPECT_EQ(testing::ReadAll(installed / "tessiv-desktop"), "old");

    // Republished with the trusted key, the same script now installs.
    publish(keys);
    json::value done = Run(app, update_js);
    EXPECT_EQ(done, json::parse(R"({"version":"0.2.13","current":"0.2.12","first":"Started",
                                    "last":"Finished","progress":true})"));
    EXPECT_EQ(testing::ReadAll(installed / "tessiv-desktop"), std::string(300000, 'n'));

    // A second install while one runs is refused instead of racing it.
    json::value both = Run(app, R"(
      const offer = await __TESSIV_HOST__.invoke('updater.check');
      const install = () => __TESSIV_HOST__.invoke('updater.download_and_install', { rid: offer.rid });
      const results = await Promise.allSettled([install(), install()]);
      return results.map((r) => r.status === 'fulfilled' ? 'installed' : r.reason.message);)");
    // allSettled keeps the order of the calls, so the first install succeeds and the second is
    // refused while it runs.
    EXPECT_EQ(both, json::parse(R"(["installed","an update is already being installed"])"));
  });
}

// Only a folder install-desktop made is ever replaced: not the build folder a
// developer runs from, not a shared folder of programs. Nothing is even
// downloaded for them.
TEST_F(WindowTest, UpdatesNeverReplaceADevelopmentBuildOrASharedFolder) {
  testing::TlsTestServer server;
  MinisignKeyPair keys = GenerateMinisignKeyPair();
  std::string package =
      WriteTarGz({{"tessiv-desktop", TarEntry::Kind::kDirectory, "", "", 0755},
                  {"tessiv-desktop/tessiv-desktop", TarEntry::Kind::kFile, "new", "", 0755}})
          .value();
  // The package is validly signed, so only the folder rule can stop these installs.
  PublishUpdate(server, package, keys);
  const fs::path dev_build = root_ / "build" / "host";
  const fs::path local_bin = root_ / "home" / ".local" / "bin";
  // Neither folder has an install marker.
  for (const auto& [folder, files] : std::vector<std::pair<fs::path, std::vector<std::string>>>{
           {dev_build, {"tessiv-desktop", "CMakeCache.txt", "build.ninja"}},
           {local_bin, {"tessiv-desktop", "other-tool"}}}) {
    fs::create_directories(folder);
    for (const auto& f : files) std::ofstream(folder / f) << f;
    FixtureAssets assets(Files{{"index.html", kIndex}});
    RunHost(UpdatingConfig(&assets.table(), server, keys, folder), {}, [&](HostApp& app) {
      ASSERT_TRUE(WaitForLoad(app.web_view()));
      json::value got = Run(app, R"(
        const offer = await __TESSIV_HOST__.invoke('updater.check');
        try {
          await __TESSIV_HOST__.invoke('updater.download_and_install', { rid: offer.rid });
          return 'installed';
        } catch (e) { return e.message; })");
      // The full message adds advice after the reason.
      EXPECT_EQ(got, json::value("updates are turned off for " + folder.string() +
                                 ": it is not a folder that install-desktop created; install the "
                                 "application with install-desktop to update it"));
    });
    for (const auto& f : files) EXPECT_EQ(testing::ReadAll(folder / f), f) << folder;
    // No file was added to or removed from the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(files.size()));
    // The parent holds only the folder itself, so no staging folder was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()),
              1)
        << "temporary folders left beside " << folder;
  }
  // The manifest may be fetched, but no request may ask for the package: the folder is refused
  // before anything is downloaded.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.find("/pkg.tar.gz"), std::string::npos) << "downloaded for nothing";
  }
}

// The window only hides when closed, so the menu and Ctrl+Q end it for good.
TEST_F(WindowTest, QuitsFromTheMenuAndWithCtrlQ) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  // Keeps RunHost from calling Quit(0), so a zero status can only come from the shortcut or the
  // menu.
  page_quits_ = true;
  int status = RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    GMenuModel* menubar = gtk_application_get_menubar(app.application());
    ASSERT_NE(menubar, nullptr);
    // The first menubar item's submenu; its first item must be the quit entry wired to app.quit.
    GMenuModel* tessiv = g_menu_model_get_item_link(menubar, 0, G_MENU_LINK_SUBMENU);
    ASSERT_NE(tessiv, nullptr);
    char *label = nullptr, *action = nullptr;
    g_menu_model_get_item_attribute(tessiv, 0, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(tessiv, 0, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    EXPECT_STREQ(label, "Quitter Tessiv");
    EXPECT_STREQ(action, "app.quit");
    g_free(label);
    g_free(action);
    // g_menu_model_get_item_link returns a new reference, released here.
    g_object_unref(tessiv);
    EXPECT_TRUE(gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(app.window())));

    // The keys work while the page has the focus.
    gtk_widget_grab_focus(GTK_WIDGET(app.web_view()));
    ASSERT_TRUE(testing::PressKey(app.window(), GDK_KEY_q, GDK_CONTROL_MASK));
    // If quitting never starts, Quit(9) ends the run so the test cannot hang, and the status check
    // then fails.
    if (!SpinUntil([&] { return app.quitting(); }, 5000)) {
      ADD_FAILURE() << "Ctrl+Q did not end the host";
      app.Quit(9);
    }
  });
  EXPECT_EQ(status, 0);

  // The menu's item ends it too, even with the window hidden.
  status = RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    testing::SendDeleteWindow(app.window());
    ASSERT_TRUE(SpinUntil([&] { return !Visible(app); }));
    // Activates the application's quit action directly, as the menu item does, while the window is
    // hidden.
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "quit", nullptr);
    if (!SpinUntil([&] { return app.quitting(); }, 5000)) app.Quit(9);
  });
  EXPECT_EQ(status, 0);
}

// A plain click on an outside link (the suspended screen's support address)
// reaches the system's handler instead of being dropped; other schemes stay
// refused and the page stays where it is.
TEST_F(WindowTest, PlainClicksOnOutsideLinksReachTheSystemHandler) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // Real clicks through the display give the page trusted events, unlike dispatchEvent. Each
    // click goes to the centre of the link's bounding box.
    for (const char* id : {"support", "phone", "site", "ftp-plain"}) {
      json::value at = Run(app, std::string("const r = document.getElementById('") + id +
                                    "').getBoundingClientRect(); return [Math.round(r.x + "
                                    "r.width / 2), Math.round(r.y + r.height / 2)];");
      ASSERT_TRUE(at.is_array()) << at;
      ASSERT_TRUE(testing::ClickInPage(app.web_view(), static_cast<int>(at.at(0).as_int64()),
                                       static_cast<int>(at.at(1).as_int64())));
      // Gives each click 300 ms to be handled before the next.
      SpinUntil([] { return false; }, 300);
    }
    // mailto, tel and https are launched and the plain ftp link is not. The page neither navigates
    // nor reloads, as the unchanged title shows.
    EXPECT_EQ(launched_, (std::vector<std::string>{"mailto:support@tessiv.app", "tel:+33123456789",
                                                   "https://example.com/site"}));
    EXPECT_STREQ(webkit_web_view_get_uri(app.web_view()), "tessiv-app://localhost/index.html");
    EXPECT_EQ(Run(app, "return document.title;"), "Fixture");
  });
}

// Frames: the listed embeds load, sandboxed; any other address stays out, and
// an embed's address never replaces the page itself.
TEST_F(WindowTest, OnlyTheListedEmbedsLoadInFramesAndAlwaysSandboxed) {
  // A plain-HTTP loopback server; frame_sources lists only its /maps/embed/ prefix.
  testing::TlsTestServer backend(/*tls=*/false);
  backend.Set("/maps/embed/v1/place", {200, "<!doctype html><p id=m>carte</p>", std::nullopt,
                                       "Content-Type: text/html\r\n"});
  backend.Set("/elsewhere",
              {200, "<!doctype html><p>ailleurs</p>", std::nullopt, "Content-Type: text/html\r\n"});
  FixtureAssets assets(Files{{"index.html", kIndex}});
  HostConfig config = Config(&assets.table());
  config.frame_sources = {backend.Url("/maps/embed/")};
  // Counts requests whose request line starts with GET and the given path, query included.
  auto served = [&](const std::string& path) {
    int n = 0;
    for (const auto& request : backend.requests()) n += request.rfind("GET " + path, 0) == 0;
    return n;
  };
  RunHost(std::move(config), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // Builds three frames: one created by script with an allowed src, one with a src outside the
    // list, and one created by parsing HTML. The parsed frame's sandbox is read, removed and read
    // again.
    json::value sandboxes = Run(app, R"(
      const made = document.createElement('iframe');
      made.src = ')" + backend.Url("/maps/embed/v1/place?q=48.85,2.35") +
                                         R"(';
      document.body.appendChild(made);
      const other = document.createElement('iframe');
      other.src = ')" + backend.Url("/elsewhere") +
                                         R"(';
      document.body.appendChild(other);
      const holder = document.createElement('div');
      holder.innerHTML = '<iframe id="parsed" src=")" +
                                         backend.Url("/maps/embed/v1/place?q=1,1") +
                                         R"("></iframe>';
      document.body.appendChild(holder);
      await new Promise((r) => setTimeout(r, 50));
      const parsed = document.getElementById('parsed');
      const before = parsed.getAttribute('sandbox');
      parsed.removeAttribute('sandbox');
      await new Promise((r) => setTimeout(r, 50));
      return [made.getAttribute('sandbox'), before, parsed.getAttribute('sandbox')];)");
    const std::string sandbox =
        "allow-scripts allow-same-origin allow-presentation allow-popups "
        "allow-popups-to-escape-sandbox";
    // Every allowed frame gets the same sandbox, and removing the attribute puts it back.
    EXPECT_EQ(sandboxes,
              json::array({json::value(sandbox), json::value(sandbox), json::value(sandbox)}));
    EXPECT_TRUE(SpinUntil([&] { return served("/maps/embed/v1/place?q=48.85,2.35") >= 1; }, 5000));
    EXPECT_GE(served("/maps/embed/v1/place?q=1,1"), 1);
    // The unlisted address is never requested.
    EXPECT_EQ(served("/elsewhere"), 0);

    // The page itself never becomes the embed, from a script or a click.
    Run(app, "location.href = '" + backend.Url("/maps/embed/v1/place?q=2,2") + "';");
    // Spins 500 ms, long enough for a navigation to happen if it were allowed.
    SpinUntil([] { return false; }, 500);
    EXPECT_STREQ(webkit_web_view_get_uri(app.web_view()), "tessiv-app://localhost/index.html");
    EXPECT_EQ(Run(app, "return document.title;"), "Fixture");
  });
}

TEST_F(WindowTest, PageReachesALoopbackBackend) {
  testing::TlsTestServer backend(/*tls=*/false);
  backend.Set("/v1/ping", {200, R"({"ok":true})", std::nullopt,
                           "Content-Type: application/json\r\n"
                           "Access-Control-Allow-Origin: tessiv-app://localhost\r\n"});
  FixtureAssets assets(Files{{"index.html", kIndex}});
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    json::value got = Run(app, "try { const r = await fetch('" + backend.Url("/v1/ping") +
                                   "'); return await r.json(); } catch (e) { return String(e); }");
    EXPECT_EQ(got, json::parse(R"({"ok":true})"));
    auto requests = backend.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find("Origin: tessiv-app://localhost"), std::string::npos) << requests[0];
  });
}

TEST_F(WindowTest, PageEndsTheHostThroughProcessControl) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  page_quits_ = true;
  int status = RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    // 256 does not fit a process exit status, so it is refused as invalid_args before anything
    // ends.
    EXPECT_EQ(Run(app,
                  "try { await __TESSIV_HOST__.invoke('process.exit', {code: 256}); } "
                  "catch (e) { return e.code; }"),
              "invalid_args");
    // Not awaited, because the host may end before the promise settles; code 3 becomes the status
    // RunHost returns.
    Run(app, "__TESSIV_HOST__.invoke('process.exit', {code: 3}); return null;");
  });
  EXPECT_EQ(status, 3);
}

// Two hosts in a row share one data folder: the first writes localStorage, the second reads it
// back. The storage must live under data/web.
TEST_F(WindowTest, LocalStorageSurvivesARestart) {
  FixtureAssets assets(Files{{"index.html", kIndex}});
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    Run(app, "localStorage.setItem('theme', 'light');");
  });
  EXPECT_TRUE(fs::exists(root_ / "data" / "web")) << "web data is not in the host's data folder";
  RunHost(Config(&assets.table()), {}, [&](HostApp& app) {
    ASSERT_TRUE(WaitForLoad(app.web_view()));
    EXPECT_EQ(Run(app, "return localStorage.getItem('theme');"), "light");
  });
}

// Subscribes to the launcher-entry Update signal on the session bus with no sender or path filter,
// then shows two counts. A count of 0 is sent with count-visible false, which hides the badge.
TEST(LauncherBadgeTest, SendsTheCountOnTheSessionBus) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr) << "no session bus: run under dbus-run-session";
  std::vector<std::string> seen;
  guint id = g_dbus_connection_signal_subscribe(
      bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         gpointer data) {
        // Prints the parameters as GVariant text, so the comparison covers both values and types
        // such as int64.
        gchar* text = g_variant_print(params, FALSE);
        static_cast<std::vector<std::string>*>(data)->push_back(text);
        g_free(text);
      },
      &seen, nullptr);
  auto badge = MakePlatformBadge("tessiv-desktop.desktop");
  badge->Show(1234);
  badge->Show(0);
  EXPECT_TRUE(SpinUntil([&] { return seen.size() == 2; }, 5000));
  EXPECT_EQ(seen, (std::vector<std::string>{"('application://tessiv-desktop.desktop', {'count': "
                                            "<int64 1234>, 'count-visible': <true>})",
                                            "('application://tessiv-desktop.desktop', {'count': "
                                            "<int64 0>, 'count-visible': <false>})"}));
  // The handler points at seen on this stack, so the subscription is removed before the function
  // returns.
  g_dbus_connection_signal_unsubscribe(bus, id);
  g_object_unref(bus);
}

}  // namespace
}  // namespace tessiv::host
