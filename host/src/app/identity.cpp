/*
 * Turns the build-time inputs into the one HostConfig the host runs on. The identity's version
 * string must parse as a semantic version, and everything derived from it depends on that. The
 * data and cache folders, the desktop file name, the updater settings and the platform pieces
 * (badge factory, URL launcher) are all derived here. CompiledInInputs supplies the endpoint, key
 * and backend address fixed by macros at build time.
 */
#include "app/identity.h"

#include <glib.h>

#include "platform/navigation_rule.h"

#ifndef TESSIV_UPDATE_ENDPOINT
#define TESSIV_UPDATE_ENDPOINT "https://tessiv.app/downloads/latest.json"
#endif
#ifndef TESSIV_BACKEND_URL
#define TESSIV_BACKEND_URL "http://127.0.0.1:8787"
#endif
#ifndef TESSIV_UPDATE_PUBKEY
#define TESSIV_UPDATE_PUBKEY ""
#endif

namespace tessiv::host {

// Fails only when the version does not parse. With the default identity, the user agent is
// "tessiv-desktop-updater/0.2.12" and the desktop file id is "tessiv-desktop.desktop".
Result<HostConfig> BuildHostConfig(const ConfigInputs& inputs) {
  auto version = ParseSemVer(inputs.identity.version);
  if (!version) return Result<HostConfig>::Fail(version.error());
  HostConfig config;
  config.identity = inputs.identity;
  config.version = version.value();
  config.assets = inputs.assets;
  config.executable = inputs.executable;
  const std::string& package = inputs.identity.package_name;
  config.data_dir = std::filesystem::path(g_get_user_data_dir()) / package;
  config.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / package;
  config.desktop_file_id = package + ".desktop";
  config.frame_sources = DefaultFrameSources(inputs.backend_url);

  UpdaterSettings& u = config.updater;
  u.endpoint = inputs.update_endpoint;
  u.public_key = inputs.update_public_key;
  u.platform_keys = PlatformKeys(ThisPlatform());
  u.current_version = version.value();
  u.installed_app = inputs.executable.parent_path();
  u.download.user_agent = package + "-updater/" + inputs.identity.version;

  // The id is captured by value, so the factory stays valid after the config is moved into the
  // app.
  config.make_badge = [id = config.desktop_file_id] { return MakePlatformBadge(id); };
  config.launch_url = SystemUrlLauncher();
  return config;
}

ConfigInputs CompiledInInputs(const AssetTable* assets) {
  ConfigInputs inputs;
  inputs.assets = assets;
  inputs.update_endpoint = TESSIV_UPDATE_ENDPOINT;
  inputs.update_public_key = TESSIV_UPDATE_PUBKEY;
  inputs.backend_url = TESSIV_BACKEND_URL;
  std::error_code ec;
  // On failure ec is set and the path stays empty, so installed_app becomes empty too; no error is
  // reported.
  inputs.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return inputs;
}

}  // namespace tessiv::host
