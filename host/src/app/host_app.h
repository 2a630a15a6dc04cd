// The desktop application: one GTK window with a WebKit view on the
// compiled-in client, the bridge transport, hide-on-close, reopen on a second
// launch, tessiv:// links, updates and process control.
#ifndef TESSIV_HOST_APP_HOST_APP_H_
#define TESSIV_HOST_APP_HOST_APP_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/identity.h"
#include "app/startup.h"
#include "bridge/bridge.h"
#include "platform/deep_links.h"
#include "updater/updater.h"

namespace tessiv::host {

class HostApp {
 public:
  HostApp(HostConfig config, ServiceRegistry services);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Registers the single instance and runs the event loop. A second launch
  // hands its arguments to the running instance and returns at once.
  int Run(int argc, char** argv);

  // Ends the event loop with `code`; with `relaunch`, Run starts the
  // installed executable again afterwards.
  void Quit(int code, bool relaunch = false);

  // Sends an event to the page's listeners (dropped when nobody listens).
  void Emit(const std::string& event, const boost::json::value& payload);

  // Reopen rule: only when no window is visible, show then focus.
  void Reopen();

  // The host services: each registers the bridge commands it answers (and
  // process control the "Quitter Tessiv" menu and Ctrl+Q). Run in order at
  // start-up by the service registry; a failure stops the start.
  Status StartLinkOpener();
  Status StartUpdater();
  Status StartProcessControl();
  Status StartDeepLinkReceiver();

  // True once Quit was asked for; the event loop ends right after.
  bool quitting() const { return quitting_; }
  GtkApplication* application() const { return app_; }

  const HostConfig& config() const { return config_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  const DeepLinkReceiver& deep_links() const { return deep_links_; }

 private:
  static void OnStartup(GApplication* app, gpointer self);
  static int OnCommandLine(GApplication* app, GApplicationCommandLine* cmd, gpointer self);
  static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);

  void CreateWindow();
  void HandleArguments(const std::vector<std::string>& args, bool first_launch);
  void RegisterCoreCommands();
  // Applies the navigation rule; outside links go to config_.launch_url.
  void DecideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void ServeAsset(WebKitURISchemeRequest* request);
  // Runs `work` on a worker thread and `done` back on the main thread.
  void RunInBackground(std::function<std::function<void()>()> work);

  HostConfig config_;
  ServiceRegistry services_;
  Bridge bridge_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<BadgeSink> badge_;
  DeepLinkReceiver deep_links_;
  std::unique_ptr<Updater> updater_;
  std::map<int, UpdateOffer> offers_;
  std::map<int, std::string> downloaded_;
  int next_offer_id_ = 1;
  std::set<std::string> listened_events_;
  std::vector<std::thread> workers_;
  int exit_code_ = 0;
  bool relaunch_ = false;
  bool quitting_ = false;
  bool startup_failed_ = false;
  bool installing_ = false;  // main thread only
};

}  // namespace tessiv::host

#endif  // TESSIV_HOST_APP_HOST_APP_H_
