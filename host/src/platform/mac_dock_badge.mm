// Dock tile badge on macOS. Built only on Apple.
#import <AppKit/AppKit.h>

#include "platform/badge.h"

namespace tessiv::host {
namespace {

class DockTileBadge : public BadgeSink {
 public:
  void Show(std::uint32_t count) override {
    NSDockTile* tile = [[NSApplication sharedApplication] dockTile];
    if (count == 0) {
      [tile setBadgeLabel:nil];
    } else {
      [tile setBadgeLabel:[NSString stringWithUTF8String:BadgeLabel(count).c_str()]];
    }
  }
};

}  // namespace

std::unique_ptr<BadgeSink> MakePlatformBadge(const std::string&) {
  return std::make_unique<DockTileBadge>();
}

}  // namespace tessiv::host
