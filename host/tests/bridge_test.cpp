/*
 * Tests the bridge between the page and the host: the access list, message dispatch with its coded
 * error answers, badge count parsing, the URLs the link opener passes on, and deep-link
 * collection. BridgeTest registers three handlers on a bridge with a known token. It sends raw
 * JSON messages through Dispatch and turns each outcome into JSON with EncodeOutcome, so answers
 * can be compared as parsed values.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "bridge/access_list.h"
#include "platform/badge.h"
#include "platform/deep_links.h"
#include "platform/link_opener.h"

namespace tessiv::host {
namespace {

namespace json = boost::json;

constexpr CallOrigin kMainPage{"main", "tessiv-app://localhost/dashboard.html"};

// Names must match exactly: the empty name and an upper-case spelling of an allowed name are
// refused.
TEST(AccessListTest, GrantsTheListedOperationsToTheMainPageOnly) {
  for (const char* allowed :
       {"set_badge_count", "window.show", "window.unminimize", "window.set_focus", "app.version",
        "event.listen", "event.unlisten", "event.emit", "updater.check",
        "updater.download_and_install", "process.exit", "process.relaunch", "deep_link.get_current",
        "opener.open_url"}) {
    EXPECT_TRUE(IsAllowed(allowed, kMainPage)) << allowed;
  }
  for (const char* refused :
       {"window.hide", "window.close", "window.set_size", "window.set_position", "window.create",
        "window.minimize", "shell.execute", "", "SET_BADGE_COUNT"}) {
    EXPECT_FALSE(IsAllowed(refused, kMainPage)) << refused;
  }
  // Only the window label "main" on the tessiv-app scheme with the host exactly localhost and no
  // port is accepted. A lookalike host, an explicit port or another window label is refused, while
  // a missing path or a query is fine.
  struct Case {
    CallOrigin origin;
    bool allowed;
  } origins[] = {
      {{"main", "tessiv-app://localhost"}, true},
      {{"main", "tessiv-app://localhost/?x=1"}, true},
      {{"other", "tessiv-app://localhost/"}, false},
      {{"main", "https://example.com/"}, false},
      {{"main", "tessiv-app://localhost.evil.com/"}, false},
      {{"main", "tessiv-app://localhost:81/"}, false},
      {{"main", "about:blank"}, false},
  };
  for (const auto& c : origins) {
    EXPECT_EQ(IsAllowed("set_badge_count", c.origin), c.allowed) << c.origin.page_uri;
  }
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : bridge_("secret-token") {
    bridge_.Register("app.version",
                     [](const json::object&, Responder r) { r(json::value("0.2.12")); });
    bridge_.Register("set_badge_count", [](const json::object& args, Responder r) {
      auto count = ParseBadgeCount(args);
      // An invalid count answers through InvalidArgs, which gives the invalid_args code seen in
      // the cases below.
      if (!count) return r(InvalidArgs("set_badge_count", count.error()));
      r(json::value(nullptr));
    });
    bridge_.Register("updater.check",
                     [](const json::object&, Responder) { throw std::runtime_error("boom"); });
  }

  json::value Call(std::string message, CallOrigin origin = kMainPage) {
    std::string answer;
    int calls = 0;
    // Counts the responder calls, so each message is checked to get exactly one answer, neither
    // zero nor two.
    bridge_.Dispatch(message, origin, [&](BridgeOutcome o) {
      answer = EncodeOutcome(o);
      ++calls;
    });
    EXPECT_EQ(calls, 1) << message;
    return json::parse(answer);
  }

  Bridge bridge_;
};

TEST_F(BridgeTest, AnswersResultsAndCodedErrors) {
  // A wrong or missing token gets the same not_allowed answer as a refused command, naming the
  // command. window.hide is refused as not allowed, while app.name, which is also absent from the
  // access list, is reported as unknown. Non-object args, a non-string cmd and text that is not
  // JSON all give bad_request.
  struct Case {
    std::string message;
    std::string expected;
  } cases[] = {
      {R"({"token":"secret-token","cmd":"app.version"})", R"({"ok":"0.2.12"})"},
      {R"({"token":"secret-token","cmd":"set_badge_count","args":{"count":7}})", R"({"ok":null})"},
      {R"({"token":"secret-token","cmd":"window.hide","args":{}})",
       R"({"error":{"code":"not_allowed","message":"operation not allowed: window.hide"}})"},
      {R"({"token":"wrong","cmd":"app.version"})",
       R"({"error":{"code":"not_allowed","message":"operation not allowed: app.version"}})"},
      {R"({"cmd":"app.version"})",
       R"({"error":{"code":"not_allowed","message":"operation not allowed: app.version"}})"},
      {R"({"token":"secret-token","cmd":"app.name"})",
       R"({"error":{"code":"unknown_command","message":"unknown command: app.name"}})"},
      {R"({"token":"secret-token","cmd":"set_badge_count","args":{"count":-1}})",
       R"({"error":{"code":"invalid_args","message":"invalid args for command set_badge_count: \"count\" must be an integer from 0 to 4294967295"}})"},
      {R"({"token":"secret-token","cmd":"updater.check"})",
       R"({"error":{"code":"failed","message":"updater.check failed: boom"}})"},
      {"not json", R"({"error":{"code":"bad_request","message":"malformed bridge message"}})"},
      {R"({"token":"secret-token","cmd":42})",
       R"({"error":{"code":"bad_request","message":"malformed bridge message"}})"},
      {R"({"token":"secret-token","cmd":"app.version","args":[1]})",
       R"({"error":{"code":"bad_request","message":"malformed bridge message"}})"},
  };
  // Comparing parsed values makes key order and spacing in the expected text irrelevant.
  for (const auto& c : cases) EXPECT_EQ(Call(c.message), json::parse(c.expected)) << c.message;
  // The same call from another origin is refused before the handler runs.
  EXPECT_EQ(
      Call(R"({"token":"secret-token","cmd":"app.version"})", {"main", "https://evil.example/"}),
      json::parse(
          R"({"error":{"code":"not_allowed","message":"operation not allowed: app.version"}})"));
}

TEST(BadgeTest, CountMustBeAnUnsigned32BitInteger) {
  // The bounds are the unsigned 32-bit range: 4294967295 passes and 4294967296 fails. Fractions,
  // strings, null, booleans and a missing count are all refused.
  struct Case {
    const char* args;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {R"({"count":0})", 0u},
      {R"({"count":7})", 7u},
      {R"({"count":1234})", 1234u},
      {R"({"count":4294967295})", 4294967295u},
      {R"({"count":-1})", std::nullopt},
      {R"({"count":4294967296})", std::nullopt},
      {R"({"count":2.5})", std::nullopt},
      {R"({"count":"7"})", std::nullopt},
      {R"({"count":null})", std::nullopt},
      {R"({"count":true})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseBadgeCount(json::parse(c.args).as_object());
    EXPECT_EQ(got.ok(), c.count.has_value()) << c.args;
    if (got.ok() && c.count) {
      EXPECT_EQ(got.value(), *c.count) << c.args;
    }
  }
  // Zero gives no label text; other counts print as plain decimal.
  EXPECT_EQ(BadgeLabel(0), "");
  EXPECT_EQ(BadgeLabel(1234), "1234");
  EXPECT_EQ(BadgeLabel(4294967295u), "4294967295");
}

TEST(LinkOpenerTest, OpensOnlyTheListedSchemes) {
  // Only http and https in any letter case, mailto and tel open. A scheme with nothing usable
  // after it, a single-slash http form, spaces and line breaks are refused.
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://tessiv.app/aide", true},
      {"HTTP://example.com", true},
      {"mailto:rh@example.com", true},
      {"tel:+33123456789", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tessiv://dashboard", false},
      {"ftp://x", false},
      {"https:", false},
      {"http:/x", false},
      {"", false},
      {"https://a b", false},
      {"https://x\n--help", false},
      {"smb://host/share", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> launched;
    // The launcher records each URL it gets, which shows that refused URLs never reach it.
    auto status = OpenUrl(c.url, [&](const std::string& u) {
      launched.push_back(u);
      return Ok();
    });
    EXPECT_EQ(status.ok(), c.opens) << c.url;
    EXPECT_EQ(launched.size(), c.opens ? 1u : 0u) << c.url;
    if (!c.opens) {
      // Each refusal names the URL in a fixed message form.
      EXPECT_EQ(status.error(), std::string("url not allowed: ") + c.url);
    }
  }
}

TEST(DeepLinksTest, KeepsDesktopLinksAndNotifiesBeforeStoring) {
  // Only tessiv links, in any letter case and with something after the colon, survive, in their
  // original order. Plain arguments, other schemes, the staging scheme and a bare "tessiv:" are
  // dropped.
  EXPECT_EQ(
      DeepLinksIn({"tessiv-desktop", "tessiv://notifications", "--verbose", "TESSIV://manager/live",
                   "tessiv-staging://x", "https://tessiv.app", "tessiv:"}),
      (std::vector<std::string>{"tessiv://notifications", "TESSIV://manager/live"}));

  DeepLinkReceiver receiver;
  EXPECT_FALSE(receiver.current().has_value());
  std::vector<std::string> seen_current_at_notify;
  // Notify records what current() holds while it runs, which shows that the receiver notifies
  // before it stores the new list.
  auto notify = [&](const std::vector<std::string>&) {
    seen_current_at_notify = receiver.current().value_or(std::vector<std::string>{"<none>"});
  };
  receiver.Receive({"tessiv://event?id=7#top"}, notify);
  EXPECT_EQ(seen_current_at_notify, std::vector<std::string>{"<none>"});
  // During notify this second receive still sees the first list, and it then replaces that list
  // wholesale with both new links.
  receiver.Receive({"tessiv://a", "tessiv://b"}, notify);
  EXPECT_EQ(seen_current_at_notify, std::vector<std::string>{"tessiv://event?id=7#top"});
  EXPECT_EQ(receiver.current(), (std::vector<std::string>{"tessiv://a", "tessiv://b"}));
  receiver.Receive({}, notify);  // nothing replaces the list with nothing
  EXPECT_EQ(receiver.current()->size(), 2u);
}

}  // namespace
}  // namespace tessiv::host
