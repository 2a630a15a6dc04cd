/*
 * Drives a WebKitGTK window from tests on the default GLib main context. SpinUntil runs that loop
 * until a condition holds, and PageRun, WaitForLoad and SavePageSnapshot use it to wait for
 * asynchronous WebKit results. ClickInPage and PressKey feed synthetic GDK events through GTK's
 * dispatch, while SendDeleteWindow and MinSizeHint talk to X11 directly. FixtureAssets packs given
 * files into an in-memory asset table.
 */
#include "support/window_harness.h"

#include <cairo.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace tessiv::host::testing {

// Returns true as soon as done() holds; at the deadline it returns one last check of done(), so a
// success at the last moment still counts.
bool SpinUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    // Wakes at least every 20 ms so the deadline is honoured.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    // Blocks until some source is ready; the tick makes sure that happens even when nothing else
    // is pending.
    g_main_context_iteration(nullptr, TRUE);
    // The tick is destroyed whether or not it fired, so timers do not pile up across turns.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

std::string PageRun(WebKitWebView* view, const std::string& body) {
  struct Call {
    bool done = false;
    std::string result;
  } call;
  // The body runs inside an async function, so it may await and return. The result comes back as
  // JSON with undefined turned into null, e.g. "return 3;" yields "3".
  std::string wrapped = "const __r = await (async () => {" + body +
                        "})();\n"
                        "return JSON.stringify(__r === undefined ? null : __r);";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, &error);
        if (error) {
          // A script error becomes "throw: " plus the message, which does not parse as JSON.
          c->result = std::string("throw: ") + error->message;
          g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          c->result = text;
          g_free(text);
          g_object_unref(value);
        }
        c->done = true;
      },
      &call);
  // When the wait runs out, the text "timeout" is returned.
  if (!SpinUntil([&] { return call.done; })) return "timeout";
  return call.result;
}

bool WaitForLoad(WebKitWebView* view) {
  return SpinUntil([view] {
    // A view that has never been given a URI does not count as loaded.
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
  });
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // A missing file yields an empty string.
  s << in.rdbuf();
  return s.str();
}

// Writes the visible area as PNG, then returns how many distinct pixel values lie on a 16-pixel
// grid; 0 means no snapshot arrived, and a page of one flat colour gives 1.
int SavePageSnapshot(WebKitWebView* view, const std::filesystem::path& png) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
        s->done = true;
      },
      &shot);
  if (!SpinUntil([&] { return shot.done; }) || !shot.surface) return 0;
  std::filesystem::create_directories(png.parent_path());
  cairo_surface_write_to_png(shot.surface, png.c_str());
  cairo_surface_t* image = shot.surface;
  // Flushing first puts pending drawing into memory before the raw pixels are read.
  cairo_surface_flush(image);
  std::set<std::uint32_t> colours;
  if (cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE) {
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < h; y += 16) {
      for (int x = 0; x < w; x += 16) {
        // Each pixel is read as one 32-bit word, x * 4 bytes into row y.
        colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
      }
    }
  }
  cairo_surface_destroy(shot.surface);
  return static_cast<int>(colours.size());
}

// Events go through GTK's own dispatch, as the display's would: the widget
// handlers, accelerators and the web view's input path all run. (Events
// sent with XSendEvent never reach a client that reads input through XI2.)
bool ClickInPage(WebKitWebView* view, int x, int y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return false;
  // A widget without its own GDK window draws in its parent's, so page coordinates are shifted by
  // the widget's allocation.
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation at;
    gtk_widget_get_allocation(widget, &at);
    x += at.x;
    y += at.y;
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  // Motion comes first, then press and release, so the page sees the pointer arrive before the
  // click.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      // The event takes its own window reference, released with the event by gdk_event_free.
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.time = GDK_CURRENT_TIME;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      // The release carries the button-1 mask in its state, as a real release does.
      if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    }
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
    // A 30 ms pause after each event lets the web view process it before the next.
    SpinUntil([] { return false; }, 30);
  }
  return true;
}

bool PressKey(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  // The keyval must map to a key in the current keymap; the first match supplies the hardware
  // keycode and group.
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                         &n_keys) ||
      n_keys == 0) {
    return false;
  }
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.keyval = keyval;
    event->key.state = modifiers;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  // The keymap entries are freed only after both events have used them.
  g_free(keys);
  return true;
}

FixtureAssets::FixtureAssets(const std::vector<std::pair<std::string, std::string>>& files) {
  paths_.reserve(files.size());
  for (const auto& [path, content] : files) {
    // Each file is compressed and appended to one blob; its entry records the offset, compressed
    // length and original length.
    std::string packed = BrotliCompress(content);
    paths_.push_back(path);
    entries_.push_back({nullptr, static_cast<std::uint32_t>(blob_.size()),
                        static_cast<std::uint32_t>(packed.size()),
                        static_cast<std::uint32_t>(content.size())});
    blob_ += packed;
  }
  // Pointers into paths_ are taken only after it is complete, so no later growth can move the
  // strings they point at.
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].path = paths_[i].c_str();
  table_ =
      std::make_unique<AssetTable>(entries_, reinterpret_cast<const unsigned char*>(blob_.data()));
}

}  // namespace tessiv::host::testing

// Xlib defines macros (Status, None, Bool) that clash with C++ names, so it
// comes last and stays in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace tessiv::host::testing {

// Sends WM_DELETE_WINDOW to the window as a close request, and XFlush pushes it to the server at
// once.
void SendDeleteWindow(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, GDK_WINDOW_XID(gdk), False, NoEventMask, &event);
  XFlush(display);
}

std::pair<int, int> MinSizeHint(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  XSizeHints hints{};
  long supplied = 0;
  // Returns {0, 0} when the window has no normal hints, or none that set a minimum size.
  if (!XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &hints, &supplied) ||
      !(hints.flags & PMinSize)) {
    return {0, 0};
  }
  return {hints.min_width, hints.min_height};
}

}  // namespace tessiv::host::testing
