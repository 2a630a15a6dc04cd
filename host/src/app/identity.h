// The host's identity, window table and settings, assembled once at start-up
// into one configuration record.
#ifndef TESSIV_HOST_APP_IDENTITY_H_
#define TESSIV_HOST_APP_IDENTITY_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "core/result.h"
#include "core/semver.h"
#include "platform/badge.h"
#include "platform/link_opener.h"
#include "updater/updater.h"

namespace tessiv::host {

struct HostIdentity {
  std::string product_name = "Tessiv";
  std::string version = "0.2.12";
  std::string identifier = "com.tessiv.desktop";
  std::string package_name = "tessiv-desktop";
  std::string description = "Tessiv Desktop";
};

struct WindowSettings {
  std::string label = "main";
  std::string title = "Tessiv";
  std::string start_url = "tessiv-app://localhost/index.html";
  int width = 1280;
  int height = 820;
  int min_width = 900;
  int min_height = 600;
};

class HostApp;

struct HostConfig {
  HostIdentity identity;
  SemVer version;
  WindowSettings window;
  const AssetTable* assets = nullptr;
  UpdaterSettings updater;
  std::filesystem::path data_dir;  // local storage and other web data
  std::filesystem::path cache_dir;
  std::filesystem::path executable;  // started again by process.relaunch
  std::string desktop_file_id = "tessiv-desktop.desktop";
  // Address prefixes that may load in a frame of the page (sandboxed).
  std::vector<std::string> frame_sources;
  // Platform pieces; tests swap in recorders.
  std::function<std::unique_ptr<BadgeSink>()> make_badge;
  UrlLauncher launch_url;
  // Test hook: runs once the window exists, inside the event loop.
  std::function<void(HostApp&)> on_window_created;
};

// Inputs of the configuration that the build fixes (identity, assets, the
// update settings) plus where the host lives on disk.
struct ConfigInputs {
  HostIdentity identity;
  const AssetTable* assets = nullptr;
  std::string update_endpoint;
  std::string update_public_key;
  std::string backend_url;  // the client's backend: its map page may be embedded
  std::filesystem::path executable;
};

// Fails when the version is not a semantic version.
Result<HostConfig> BuildHostConfig(const ConfigInputs& inputs);

// The inputs this executable was built with.
ConfigInputs CompiledInInputs(const AssetTable* assets);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_APP_IDENTITY_H_
