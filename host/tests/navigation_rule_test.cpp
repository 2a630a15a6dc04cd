/*
 * Checks DecideNavigation against a table of URLs, each tagged with whether it opens a new window
 * and whether the user followed a link. The frame sources come from DefaultFrameSources for a
 * backend address. The table shows own-scheme pages and the known embed prefixes load in place,
 * user links with mailto, tel or https hand off, and everything else is refused.
 */
#include "platform/navigation_rule.h"

#include <gtest/gtest.h>

namespace tessiv::host {
namespace {

TEST(NavigationRuleTest, OwnPagesLoadEmbedsFrameAndUserLinksGoOut) {
  // The backend address adds its maps embed path as a third allowed frame prefix, after the two
  // fixed video embed prefixes.
  const auto frames = DefaultFrameSources("http://127.0.0.1:8787/");
  EXPECT_EQ(frames, (std::vector<std::string>{"https://www.youtube.com/embed/",
                                              "https://www.youtube-nocookie.com/embed/",
                                              "http://127.0.0.1:8787/maps/embed/"}));
  using V = NavigationVerdict;
  struct Case {
    const char* url;
    bool new_window;
    bool user_link;
    V want;
  } cases[] = {
      {"tessiv-app://localhost/dashboard", false, false, V::kLoad},
      {"tessiv-app://localhost/dashboard", true, true, V::kRefuse},
      {"https://www.youtube.com/embed/abc?rel=0", false, false, V::kLoad},
      {"https://www.youtube-nocookie.com/embed/abc", false, false, V::kLoad},
      {"http://127.0.0.1:8787/maps/embed/v1/place?q=1,2", false, false, V::kLoad},
      {"https://www.youtube.com/watch?v=abc", false, false, V::kRefuse},
      {"https://www.youtube.com.example.net/embed/abc", false, false, V::kRefuse},
      {"http://127.0.0.1:8787/v1/docs", false, false, V::kRefuse},
      {"http://127.0.0.1:87870/maps/embed/x", false, false, V::kRefuse},
      {"mailto:support@tessiv.app", false, true, V::kHandOff},
      {"tel:+33123456789", false, true, V::kHandOff},
      {"https://example.com/aide", false, true, V::kHandOff},
      {"https://example.com/aide", false, false, V::kRefuse},  // a script, not the user
      {"https://example.com/aide", true, true, V::kRefuse},    // left to the page script
      {"ftp://example.com/f", false, true, V::kRefuse},
      {"file:///etc/passwd", false, true, V::kRefuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideNavigation({c.url, c.new_window, c.user_link}, frames), c.want) << c.url;
  }
  // An empty backend address leaves only the two fixed embed prefixes.
  EXPECT_EQ(DefaultFrameSources("").size(), 2u);
}

}  // namespace
}  // namespace tessiv::host
