/*
 * Runs a GTK application whose one window holds a WebKit view showing client files from an
 * in-memory asset table under a custom scheme, and joins page scripts to native commands through a
 * bridge. Run creates the application; startup starts the registered services, and each command
 * line either creates the window on the first launch or reopens it and passes deep links on. The
 * injected page script carries a random token and sends messages to OnScriptMessage, which hands
 * them to the bridge with a Responder that answers the page. Slow work runs on worker threads, and
 * its continuation is posted back to the main loop. Quit records the exit code and whether to
 * relaunch, and Run acts on both once the loop ends.
 */
#include "app/host_app.h"

#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cstring>
#include <iostream>

#include "app/page_script.h"
#include "assets/path_rule.h"
#include "platform/badge.h"
#include "platform/link_opener.h"
#include "platform/navigation_rule.h"

namespace tessiv::host {

namespace json = boost::json;

namespace {

// Returns a fresh random UUID string from GLib. The constructor gives it to the bridge, and
// CreateWindow builds it into the injected page script, so each run of the host uses a different
// token.
std::string RandomToken() {
  char* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

// Moves fn to the heap so it outlives the caller, which is usually a worker thread. With a null
// context, GLib runs the function on the default main context: directly if this thread can own
// that context, otherwise from a queued source. The destroy notifier deletes the heap copy once
// the source is finished with it.
void PostToMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Builds a complete scheme response from the body: a memory stream over a GBytes copy, with the
// body's size as the length. The response keeps what it needs, so the local references are dropped
// once the request is finished.
void FinishWithBody(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, body.size());
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Scripts read the type from the headers (fetch), not from the response's
  // MIME type, so it is written there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads the optional "label" argument of the window commands.
std::optional<BridgeError> CheckWindowLabel(const char* command, const json::object& args) {
  // An absent or null label means the main window. Because the host has only one window, any other
  // text fails: for example "settings" gives "window not found: settings".
  const json::value* label = args.if_contains("label");
  if (!label || label->is_null()) return std::nullopt;
  if (!label->is_string()) return InvalidArgs(command, "\"label\" must be a text");
  if (label->as_string() != kMainWindowLabel) {
    return Failed("window not found: " + std::string(label->as_string()));
  }
  return std::nullopt;
}

std::optional<std::string> StringArg(const json::object& args, const char* key) {
  // An absent key and a value of another JSON type both give nullopt, so callers cannot tell the
  // two cases apart.
  const json::value* v = args.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

std::optional<std::int64_t> IntArg(const json::object& args, const char* key) {
  // Accepts signed integers and unsigned ones up to INT64_MAX. A value of 2^63 or a double such as
  // 3.0 gives nullopt.
  const json::value* v = args.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= INT64_MAX)
    return static_cast<std::int64_t>(v->as_uint64());
  return std::nullopt;
}

json::value OfferToJson(int rid, const UpdateOffer& offer) {
  // The rid goes to the page so that later updater commands can find the stored offer. The
  // optional date and body are left out entirely when absent, rather than sent as null.
  json::object o{{"rid", rid},
                 {"currentVersion", offer.current_version},
                 {"version", offer.version},
                 {"rawJson", offer.raw_json}};
  if (offer.date) o["date"] = *offer.date;
  if (offer.body) o["body"] = *offer.body;
  return o;
}

// Without a GPU render node the DMABUF renderer only adds a copy of every
// frame and its buffers: the first paint comes several times later and the
// web process grows by about 100 MB. A user's own setting wins.
void TuneWebEngineForThisMachine() {
  // The error_code overload means a missing /dev/dri ends the loop without throwing, and that case
  // counts as no render node. Run calls this before creating the application, so the variable is
  // set before any web view exists.
  bool has_render_node = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) has_render_node = true;
  }
  if (!has_render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace

HostApp::HostApp(HostConfig config, ServiceRegistry services)
    : config_(std::move(config)), services_(std::move(services)), bridge_(RandomToken()) {
  RegisterCoreCommands();
}

HostApp::~HostApp() {
  // Joins any worker left running, for example when Run never reached its own join. app_ is
  // unreferenced only if Run has not already released it.
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  if (app_) g_object_unref(app_);
}

int HostApp::Run(int argc, char** argv) {
  TuneWebEngineForThisMachine();
  // With HANDLES_COMMAND_LINE, every launch, including those forwarded from a second instance,
  // arrives as command-line in the primary process. activate only brings back an existing window.
  app_ =
      gtk_application_new(config_.identity.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "startup", G_CALLBACK(OnStartup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(OnCommandLine), this);
  g_signal_connect_swapped(app_, "activate", G_CALLBACK(+[](HostApp* self) {
                             if (self->window_) self->Reopen();
                           }),
                           this);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  // True when this process only forwarded its arguments to an instance that was already running.
  // In that case none of the quit, failure or relaunch handling below applies.
  bool remote = g_application_get_is_remote(G_APPLICATION(app_));
  // Workers are joined after the loop has stopped and before the window is torn down.
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // window_ and web_view_ are set together in CreateWindow, so checking the view is enough to know
  // that the window exists.
  if (web_view_) gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  web_view_ = nullptr;
  g_object_unref(app_);  // releases the single-instance name before a relaunch
  app_ = nullptr;
  if (remote) return status;
  if (startup_failed_) return kExitBuildFailed;
  // execv replaces this process with the same executable and no arguments, so the lines after it
  // run only if execv fails.
  if (relaunch_) {
    std::string exe = config_.executable.string();
    char* const args[] = {exe.data(), nullptr};
    execv(exe.c_str(), args);
    std::cerr << "tessiv: relaunch of " << exe << " failed: " << std::strerror(errno) << "\n";
    return 1;
  }
  return exit_code_;
}

void HostApp::Quit(int code, bool relaunch) {
  // Only records the request and stops the loop. Run does the actual exit or relaunch after
  // g_application_run returns.
  exit_code_ = code;
  relaunch_ = relaunch;
  quitting_ = true;
  if (app_) g_application_quit(G_APPLICATION(app_));
}

void HostApp::OnStartup(GApplication*, gpointer data) {
  // Builds the badge, if a factory is configured, before the services start. If any service fails,
  // the application quits, and OnCommandLine then answers with kExitBuildFailed.
  auto* self = static_cast<HostApp*>(data);
  // Core pieces first, then the host services in their registration order.
  self->badge_ = self->config_.make_badge ? self->config_.make_badge() : nullptr;
  if (auto status = self->services_.StartAll(*self); !status) {
    std::cerr << "error while running tessiv application: building the application failed: "
              << status.error() << "\n";
    self->startup_failed_ = true;
    g_application_quit(G_APPLICATION(self->app_));
  }
}

int HostApp::OnCommandLine(GApplication*, GApplicationCommandLine* cmd, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  if (self->startup_failed_) return kExitBuildFailed;
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cmd, &argc);
  // Drops argv[0]. A null window_ marks the first command line in this primary process, which
  // creates the window. Later command lines, forwarded from other launches, either reopen the
  // window or only deliver links.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  g_strfreev(argv);
  self->HandleArguments(args, self->window_ == nullptr);
  return 0;
}

void HostApp::HandleArguments(const std::vector<std::string>& args, bool first_launch) {
  // A later launch that carries deep links does not raise the window. Its links go only to the
  // receiver, whose callback emits them as one JSON array under kDeepLinkEvent.
  std::vector<std::string> links = DeepLinksIn(args);
  if (first_launch) {
    CreateWindow();
  } else if (links.empty()) {
    Reopen();
  }
  deep_links_.Receive(links, [this](const std::vector<std::string>& received) {
    json::array list;
    for (const auto& link : received) list.emplace_back(link);
    Emit(kDeepLinkEvent, list);
  });
}

void HostApp::Reopen() {
  // Does nothing without a window or when the window is already visible. It brings back a window
  // that was hidden by closing it.
  if (!window_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void HostApp::CreateWindow() {
  // Website data and cache go under "web" subfolders of the configured directories. The context
  // takes its own reference to the data manager, so the local one is dropped.
  const std::string data_dir = (config_.data_dir / "web").string();
  const std::string cache_dir = (config_.cache_dir / "web").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One local single-page client: no back-forward page cache, small memory
  // caches (the files are already in memory, compressed).
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kAssetScheme);
  // Requests for the asset scheme go to ServeAsset with this object as user data. Marking the
  // scheme secure and CORS-enabled treats its pages as a secure origin that can make cross-origin
  // requests.
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), OnSchemeRequest, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Registers the message handler with replies, so that each script message comes with a reply
  // object, which OnScriptMessage keeps until the command answers.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tessiv",
                   G_CALLBACK(OnScriptMessage), this);
  // The page script is injected only into the top frame and only for addresses under the asset
  // origin, before any of the page's own scripts run.
  const std::string own_pages = std::string(kAssetOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      PageScript(bridge_.token()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // The view takes its own references to the context and the content manager, so the local
  // references are released just after.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context_);  // the view keeps it
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect_swapped(web_view_, "load-changed",
                           G_CALLBACK(+[](HostApp* self, WebKitLoadEvent event) {
                             // A new document has no listeners yet.
                             if (event == WEBKIT_LOAD_COMMITTED) self->listened_events_.clear();
                           }),
                           this);

  const WindowSettings& w = config_.window;
  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, w.width, w.height);
  // Only the minimum size is set as a hard hint. The default size is only a starting size.
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  // The start page is loaded before the window is shown.
  webkit_web_view_load_uri(web_view_, w.start_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);

  if (config_.on_window_created) {
    // Later, from the loop: the arguments of this launch are handled first.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<HostApp*>(data);
          self->config_.on_window_created(*self);
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

gboolean HostApp::OnDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer) {
  // Hide, never close: the page and its live queries keep running.
  gtk_widget_hide(widget);
  return TRUE;
}

void HostApp::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  // Static trampoline for the scheme callback, which receives the HostApp as user data.
  static_cast<HostApp*>(data)->ServeAsset(request);
}

void HostApp::ServeAsset(WebKitURISchemeRequest* request) {
  // Checks run in order: origin, method, asset lookup, read. Any other origin gets 404, and a
  // missing method is treated as GET. With no asset table every lookup fails, so each path gets
  // the HTML 404 page. The path is escaped before it goes into that page. A read failure gives a
  // 500 with the error text.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!uri || !IsOwnOrigin(uri)) {
    return FinishWithBody(request, 404, "text/plain", "not found");
  }
  if (method && std::strcmp(method, "GET") != 0) {
    return FinishWithBody(request, 405, "text/plain", "only GET is served");
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  const AssetTable* assets = config_.assets;
  auto choice = ResolveAsset(
      path, [assets](std::string_view key) { return assets && assets->Contains(key); });
  if (!choice) {
    std::cerr << "asset not found: " << path << "\n";
    char* escaped = g_markup_escape_text(path.c_str(), -1);
    std::string shown = escaped;
    g_free(escaped);
    return FinishWithBody(
        request, 404, "text/html",
        "<!doctype html><meta charset=utf-8><title>Tessiv</title><body "
        "style=\"font-family:sans-serif;"
        "padding:2em\"><h1>Tessiv</h1><p>asset not found: " +
            shown + "</p><p>This build of the desktop application holds no client files.</p>");
  }
  auto bytes = assets->Read(choice->key);
  if (!bytes) {
    std::cerr << bytes.error() << "\n";
    return FinishWithBody(request, 500, "text/plain", bytes.error());
  }
  // The type is chosen from the requested path and the bytes, not from the key of the stored file.
  std::string type = ContentTypeFor(choice->requested_path, bytes.value());
  FinishWithBody(request, 200, type, std::move(bytes).value());
}

gboolean HostApp::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  // Subframe responses and main-frame responses from the host's own origin go ahead (FALSE lets
  // WebKit decide as usual). A main-frame response from any other origin is ignored. Navigation
  // and new-window decisions are always decided by DecideNavigation, hence TRUE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigations cannot tell the page from a frame, responses can: an
    // embed's address never replaces the page itself.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        IsOwnOrigin(uri ? uri : "")) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    std::cerr << "[host] refused page " << (uri ? uri : "") << "\n";
    return TRUE;
  }
  static_cast<HostApp*>(self)->DecideNavigation(decision, type);
  return TRUE;
}

void HostApp::DecideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // user_link is true only for a link click made by a user gesture, with no button or the left
  // one, and without Alt, Meta, Super or Mod4. For example, a middle click (button 2) or a
  // Super+click gives false, while Shift or Ctrl are still allowed.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                            false};
  const guint button = webkit_navigation_action_get_mouse_button(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  request.user_link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && button <= 1 &&
      (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK)) == 0;
  switch (tessiv::host::DecideNavigation(request, config_.frame_sources)) {
    case NavigationVerdict::kLoad:
      webkit_policy_decision_use(decision);
      return;
    case NavigationVerdict::kHandOff: {
      webkit_policy_decision_ignore(decision);
      // The page script hands most links over itself; this catches the
      // rest (a plain click on a mailto: link, a link inside an embed).
      Status opened = config_.launch_url ? OpenUrl(request.url, config_.launch_url)
                                         : Status::Fail("no handler for " + request.url);
      if (!opened) std::cerr << "[host] " << opened.error() << "\n";
      return;
    }
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      std::cerr << "[host] refused navigation to " << request.url << "\n";
      return;
  }
}

gboolean HostApp::OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  // The context and the reply are referenced because a command may answer later, from a background
  // continuation. Calling the Responder once returns the encoded outcome and releases both
  // references, and every handler registered in this file calls it once on each path.
  auto* self = static_cast<HostApp*>(data);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  Responder respond = [context, reply](BridgeOutcome outcome) {
    std::string answer = EncodeOutcome(outcome);
    JSCValue* result = jsc_value_new_string(context, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  std::string message;
  // A message that is not a string reaches the bridge as an empty text.
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  const char* page = self->web_view_ ? webkit_web_view_get_uri(self->web_view_) : nullptr;
  // CallOrigin carries the window label and the address currently shown in the view, or an empty
  // text before anything is loaded.
  self->bridge_.Dispatch(message, CallOrigin{self->config_.window.label, page ? page : ""},
                         respond);
  return TRUE;
}

void HostApp::Emit(const std::string& event, const json::value& payload) {
  // Only events the current document has asked for are sent. The name and payload are serialized
  // as JSON literals, so any text arrives quoted, and the script's result is not read.
  if (!web_view_ || !listened_events_.contains(event)) return;
  std::string script =
      DispatchEventScript(json::serialize(json::value(event)), json::serialize(payload));
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void HostApp::RunInBackground(std::function<std::function<void()>()> work) {
  // The work runs on its own thread and returns a continuation, which is posted to the main loop.
  // Work must therefore leave main-thread state alone, and continuations may touch it. Each thread
  // is kept in workers_ so that it can be joined.
  workers_.emplace_back([work = std::move(work)] { PostToMain(work()); });
}

void HostApp::RegisterCoreCommands() {
  // One JSON null is shared as the success answer of the commands below.
  const json::value null_result(nullptr);
  bridge_.Register("set_badge_count",
                   [this, null_result](const json::object& args, Responder respond) {
                     // Parsing errors are answered as invalid arguments. When the call is not on
                     // the owner of the default main context, the badge is skipped, but the
                     // command still answers null.
                     auto count = ParseBadgeCount(args);
                     if (!count) return respond(InvalidArgs("set_badge_count", count.error()));
                     // The launcher and the Dock may only be touched from the main thread.
                     if (badge_ && g_main_context_is_owner(g_main_context_default()))
                       badge_->Show(count.value());
                     respond(null_result);
                   });

  // Generic helper for window commands: each checks the label, then that the window exists, then
  // runs the GTK action on it.
  auto window_command = [this, null_result](const char* name, auto action) {
    bridge_.Register(
        name, [this, name, action, null_result](const json::object& args, Responder respond) {
          if (auto error = CheckWindowLabel(name, args)) return respond(*error);
          if (!window_) return respond(Failed("window not found: main"));
          action(window_);
          respond(null_result);
        });
  };
  window_command("window.show", [](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  });
  window_command("window.unminimize", [](GtkWindow* w) { gtk_window_deiconify(w); });
  window_command("window.set_focus", [](GtkWindow* w) { gtk_window_present(w); });

  // The value is computed on each call, not at registration.
  auto constant = [this](const char* name, std::function<std::string()> value) {
    bridge_.Register(
        name, [value](const json::object&, Responder respond) { respond(json::value(value())); });
  };
  constant("app.version", [this] { return config_.identity.version; });
  constant("app.name", [this] { return config_.identity.product_name; });
  constant("app.identifier", [this] { return config_.identity.identifier; });
  constant("app.bundle_type", [] { return std::string("deb"); });
  constant("app.shell_version", [] {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  });

  // Shared check for the event commands: a missing, non-text or empty "event" is rejected as
  // invalid arguments.
  auto event_name = [](const char* command, const json::object& args) -> Result<std::string> {
    auto name = StringArg(args, "event");
    if (!name || name->empty()) {
      return Result<std::string>::Fail(
          InvalidArgs(command, "\"event\" must be a non-empty text").message);
    }
    return *name;
  };
  bridge_.Register("event.listen",
                   [this, event_name, null_result](const json::object& args, Responder respond) {
                     auto name = event_name("event.listen", args);
                     if (!name) return respond(BridgeError{"invalid_args", name.error()});
                     // The set is cleared on every committed load, so a new document starts with
                     // no listeners.
                     listened_events_.insert(name.value());
                     respond(null_result);
                   });
  bridge_.Register("event.unlisten",
                   [this, event_name, null_result](const json::object& args, Responder respond) {
                     auto name = event_name("event.unlisten", args);
                     if (!name) return respond(BridgeError{"invalid_args", name.error()});
                     listened_events_.erase(name.value());
                     respond(null_result);
                   });
  bridge_.Register("event.emit",
                   [this, event_name, null_result](const json::object& args, Responder respond) {
                     auto name = event_name("event.emit", args);
                     if (!name) return respond(BridgeError{"invalid_args", name.error()});
                     const json::value* payload = args.if_contains("payload");
                     // The answer is sent before the event is emitted, and the emitted event
                     // reaches the page only if the page listens for that name.
                     respond(null_result);
                     Emit(name.value(), payload ? *payload : json::value(nullptr));
                   });
}

Status HostApp::StartLinkOpener() {
  // Without a launch_url handler this fails and registers neither opener command.
  if (!config_.launch_url) return Status::Fail("no system handler to open links with");
  const json::value null_result(nullptr);
  bridge_.Register("opener.open_url",
                   [this, null_result](const json::object& args, Responder respond) {
                     auto url = StringArg(args, "url");
                     if (!url)
                       return respond(InvalidArgs("opener.open_url", "\"url\" must be a text"));
                     auto opened = OpenUrl(*url, config_.launch_url);
                     if (!opened) return respond(Failed(opened.error()));
                     respond(null_result);
                   });
  bridge_.Register("opener.reveal_item_in_dir", [this, null_result](const json::object& args,
                                                                    Responder respond) {
    // Only absolute paths that exist are accepted. The folder that contains the item is opened:
    // for example, /home/u/a.txt opens the file URI of /home/u.
    auto path = StringArg(args, "path");
    if (!path) return respond(InvalidArgs("opener.reveal_item_in_dir", "\"path\" must be a text"));
    std::filesystem::path item(*path);
    std::error_code ec;
    if (!item.is_absolute() || !std::filesystem::exists(item, ec)) {
      return respond(Failed("no such item: " + *path));
    }
    GFile* folder = g_file_new_for_path(item.parent_path().c_str());
    char* uri = g_file_get_uri(folder);
    Status shown = config_.launch_url ? config_.launch_url(uri) : Status::Fail("no file manager");
    g_free(uri);
    g_object_unref(folder);
    if (!shown) return respond(Failed(shown.error()));
    respond(null_result);
  });

  return Ok();
}

Status HostApp::StartProcessControl() {
  // The exit code is optional and defaults to 0. It must be an integer from 0 to 255, so -1, 256
  // or 1.5 are rejected. The answer is sent before Quit stops the loop.
  const json::value null_result(nullptr);
  bridge_.Register("process.exit", [this, null_result](const json::object& args,
                                                       Responder respond) {
    std::int64_t code = 0;
    if (args.contains("code")) {
      auto given = IntArg(args, "code");
      if (!given || *given < 0 || *given > 255) {
        return respond(InvalidArgs("process.exit", "\"code\" must be an integer from 0 to 255"));
      }
      code = *given;
    }
    respond(null_result);
    Quit(static_cast<int>(code));
  });
  bridge_.Register("process.relaunch", [this, null_result](const json::object&, Responder respond) {
    // Quit with relaunch makes Run exec the executable again after the loop ends.
    respond(null_result);
    Quit(0, true);
  });

  // The window only hides when closed, so the menu and Ctrl+Q are how the
  // user ends the application for good.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(+[](HostApp* self) { self->Quit(0); }),
                           this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_keys[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app_, "app.quit", quit_keys);
  GMenu* app_menu = g_menu_new();
  g_menu_append(app_menu, "Quitter Tessiv", "app.quit");
  GMenu* menubar = g_menu_new();
  g_menu_append_submenu(menubar, config_.identity.product_name.c_str(), G_MENU_MODEL(app_menu));
  gtk_application_set_menubar(app_, G_MENU_MODEL(menubar));
  g_object_unref(app_menu);
  g_object_unref(menubar);
  return Ok();
}

Status HostApp::StartDeepLinkReceiver() {
  // Answers null when the receiver holds no current links, and otherwise a JSON array of them.
  bridge_.Register("deep_link.get_current", [this](const json::object&, Responder respond) {
    if (!deep_links_.current()) return respond(json::value(nullptr));
    json::array list;
    for (const auto& link : *deep_links_.current()) list.emplace_back(link);
    respond(json::value(std::move(list)));
  });

  return Ok();
}

Status HostApp::StartUpdater() {
  // An invalid endpoint is returned unchanged, and no updater command is registered.
  if (auto valid = ValidateEndpoint(config_.updater.endpoint); !valid) return valid;
  updater_ = std::make_unique<Updater>(config_.updater);
  const json::value null_result(nullptr);
  // The check runs on a worker thread. Its continuation, on the main loop, stores the offer under
  // a new rid so that later commands can look it up. Finding no update answers null.
  bridge_.Register("updater.check", [this](const json::object&, Responder respond) {
    const Updater* updater = updater_.get();
    RunInBackground([this, updater, respond]() -> std::function<void()> {
      auto checked = updater->Check();
      return [this, checked, respond] {
        if (!checked) return respond(Failed(checked.error()));
        if (!checked.value()) return respond(json::value(nullptr));
        int rid = next_offer_id_++;
        offers_.emplace(rid, *checked.value());
        respond(OfferToJson(rid, *checked.value()));
      };
    });
  });

  // Progress events leave the worker through the main loop, in order.
  auto progress_for = [this](std::optional<std::string> channel) {
    // Without a channel, the progress object is returned with no callbacks set. With one, each
    // callback posts its event to the main loop, which emits it under the channel name.
    auto progress = std::make_shared<DownloadProgress>();
    if (!channel) return progress;
    std::string name = *channel;
    progress->started = [this, name](std::optional<std::uint64_t> total) {
      json::object data{{"contentLength", total ? json::value(*total) : json::value(nullptr)}};
      PostToMain([this, name, data] {
        Emit(name, json::object{{"event", "Started"}, {"data", data}});
      });
    };
    progress->chunk = [this, name](std::size_t chunk) {
      PostToMain([this, name, chunk] {
        Emit(name,
             json::object{{"event", "Progress"}, {"data", json::object{{"chunkLength", chunk}}}});
      });
    };
    progress->finished = [this, name] {
      PostToMain([this, name] { Emit(name, json::object{{"event", "Finished"}}); });
    };
    return progress;
  };

  auto offer_arg = [this](const char* command,
                          const json::object& args) -> std::variant<UpdateOffer, BridgeError> {
    // The rid must name an offer returned by updater.check. "channel" may be absent, null or text.
    auto rid = IntArg(args, "rid");
    if (!rid) return InvalidArgs(command, "\"rid\" must be the number returned by updater.check");
    auto it = offers_.find(static_cast<int>(*rid));
    if (it == offers_.end())
      return InvalidArgs(command, "no update with rid " + std::to_string(*rid));
    if (args.contains("channel") && !args.at("channel").is_string() &&
        !args.at("channel").is_null()) {
      return InvalidArgs(command, "\"channel\" must be a text");
    }
    return it->second;
  };

  bridge_.Register(
      "updater.download_and_install",
      [this, offer_arg, progress_for, null_result](const json::object& args, Responder respond) {
        auto offer = offer_arg("updater.download_and_install", args);
        if (auto* error = std::get_if<BridgeError>(&offer)) return respond(*error);
        // Two swaps of the same folder at once could leave neither version.
        if (installing_) return respond(Failed("an update is already being installed"));
        // No download for a folder that will never be replaced.
        if (auto installable = updater_->CheckInstallable(); !installable) {
          return respond(Failed(installable.error()));
        }
        // installing_ is set here and cleared in the continuation, and both run on the main loop,
        // so only the main thread touches it. Download and install run on one worker, one after
        // the other.
        installing_ = true;
        auto progress = progress_for(StringArg(args, "channel"));
        const Updater* updater = updater_.get();
        RunInBackground([this, updater, respond, progress, null_result,
                         offer = std::get<UpdateOffer>(offer)]() -> std::function<void()> {
          auto package = updater->Download(offer, progress.get());
          Status installed =
              package ? updater->Install(package.value()) : Status::Fail(package.error());
          return [this, installed, respond, null_result] {
            installing_ = false;
            if (!installed) {
              std::cerr << "[updater] " << installed.error() << "\n";
              return respond(Failed(installed.error()));
            }
            respond(null_result);
          };
        });
      });

  bridge_.Register("updater.download", [this, offer_arg, progress_for, null_result](
                                           const json::object& args, Responder respond) {
    auto offer = offer_arg("updater.download", args);
    if (auto* error = std::get_if<BridgeError>(&offer)) return respond(*error);
    // The dereference cannot fail here, because offer_arg already parsed the rid. The downloaded
    // package is stored under the same rid so that updater.install can find it.
    int rid = static_cast<int>(*IntArg(args, "rid"));
    auto progress = progress_for(StringArg(args, "channel"));
    const Updater* updater = updater_.get();
    RunInBackground([this, rid, updater, respond, progress, null_result,
                     offer = std::get<UpdateOffer>(offer)]() -> std::function<void()> {
      auto package = updater->Download(offer, progress.get());
      return [this, rid, package, respond, null_result] {
        if (!package) return respond(Failed(package.error()));
        downloaded_[rid] = package.value();
        respond(null_result);
      };
    });
  });

  bridge_.Register(
      "updater.install", [this, null_result](const json::object& args, Responder respond) {
        auto rid = IntArg(args, "rid");
        auto it = rid ? downloaded_.find(static_cast<int>(*rid)) : downloaded_.end();
        if (it == downloaded_.end()) {
          return respond(InvalidArgs("updater.install", "no downloaded update with this rid"));
        }
        if (installing_) return respond(Failed("an update is already being installed"));
        installing_ = true;
        // The package is taken out of downloaded_ before the install starts, so a downloaded rid
        // is installed at most once, even when the install fails.
        std::string package = std::move(it->second);
        downloaded_.erase(it);
        const Updater* updater = updater_.get();
        RunInBackground([this, updater, package, respond, null_result]() -> std::function<void()> {
          Status installed = updater->Install(package);
          return [this, installed, respond, null_result] {
            installing_ = false;
            if (!installed) return respond(Failed(installed.error()));
            respond(null_result);
          };
        });
      });
  return Ok();
}

}  // namespace tessiv::host
