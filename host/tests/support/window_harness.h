// Helpers for tests that drive the real window under Xvfb: spin the event
// loop until something holds, run script in the page, keep screenshots.
#ifndef TESSIV_HOST_TESTS_SUPPORT_WINDOW_HARNESS_H_
#define TESSIV_HOST_TESTS_SUPPORT_WINDOW_HARNESS_H_

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace tessiv::host::testing {

// Iterates the default main context until `done` holds or `timeout_ms`
// passes; returns the final value of `done`.
bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 15000);

// Runs `body` as the body of an async function in the page and returns its
// result as JSON text, or "throw: <message>" when it throws.
std::string PageRun(WebKitWebView* view, const std::string& body);

bool WaitForLoad(WebKitWebView* view);

std::string ReadAll(const std::filesystem::path& file);

// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
void SendDeleteWindow(GtkWindow* window);

// A real primary-button click at page coordinates (CSS pixels) of the view,
// delivered through the display like a user's: the page sees a trusted click.
bool ClickInPage(WebKitWebView* view, int x, int y);

// A real key press and release with `modifiers`, sent to the window.
bool PressKey(GtkWindow* window, guint keyval, GdkModifierType modifiers);

// The minimum size announced to the window manager, {0, 0} when none.
std::pair<int, int> MinSizeHint(GtkWindow* window);

// Writes the visible page to `png`; returns the number of distinct colours
// seen on a coarse grid (1 means a blank page).
int SavePageSnapshot(WebKitWebView* view, const std::filesystem::path& png);

// An asset table built from (path, content) pairs, for pages the tests own.
class FixtureAssets {
 public:
  explicit FixtureAssets(const std::vector<std::pair<std::string, std::string>>& files);
  const AssetTable& table() const { return *table_; }

 private:
  std::vector<std::string> paths_;
  std::vector<EmbeddedFile> entries_;
  std::string blob_;
  std::unique_ptr<AssetTable> table_;
};

}  // namespace tessiv::host::testing

#endif  // TESSIV_HOST_TESTS_SUPPORT_WINDOW_HARNESS_H_
