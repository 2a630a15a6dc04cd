// Launcher badge for Linux desktops that implement the launcher-entry
// interface (GNOME docks, KDE, Plank...). Desktops without it ignore the
// signal, which is the right outcome: there is nowhere else to show it.
#include <gio/gio.h>

#include "platform/badge.h"

namespace tessiv::host {
namespace {

class LauncherEntryBadge : public BadgeSink {
 public:
  explicit LauncherEntryBadge(const std::string& desktop_file_id)
      : app_uri_("application://" + desktop_file_id) {}

  void Show(std::uint32_t count) override {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
    g_dbus_connection_emit_signal(bus, nullptr, "/com/tessiv/desktop/launcher_entry",
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", app_uri_.c_str(), &props), nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

 private:
  std::string app_uri_;
};

}  // namespace

std::unique_ptr<BadgeSink> MakePlatformBadge(const std::string& desktop_file_id) {
  return std::make_unique<LauncherEntryBadge>(desktop_file_id);
}

}  // namespace tessiv::host
