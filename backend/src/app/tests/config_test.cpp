/*
 * Checks ParseConfig: how defaults, environment and flags are layered, that each refused value
 * yields a readable reason, and that web origins must be exact and without wildcards.
 */
#include "app/config.h"

#include <gtest/gtest.h>

namespace tessiv::app {
namespace {

TEST(ConfigTest, DefaultsEnvironmentThenFlags) {
  auto defaults = ParseConfig({}, {});
  ASSERT_TRUE(defaults.config);
  EXPECT_EQ(defaults.config->port, 8787);
  EXPECT_EQ(defaults.config->listen_address, "127.0.0.1");

  // The environment sets port 9000 but the flag's 9100 wins. The data folder comes from the
  // environment alone, and "--web-root=" gives an empty root.
  auto layered = ParseConfig({"--port", "9100", "--web-root="},
                             {{"TESSIV_PORT", "9000"}, {"TESSIV_DATA_DIR", "/tmp/d"}});
  ASSERT_TRUE(layered.config);
  EXPECT_EQ(layered.config->port, 9100);
  EXPECT_EQ(layered.config->data_dir, "/tmp/d");
  EXPECT_EQ(layered.config->web_root, "");
  EXPECT_EQ(layered.config->clock_rate, 1);

  // The clock options are given as flags, in both the separate and the "=" form.
  auto fast = ParseConfig({"--clock-rate", "8", "--clock-origin=1000"}, {});
  ASSERT_TRUE(fast.config) << fast.error;
  EXPECT_EQ(fast.config->clock_rate, 8);
  EXPECT_EQ(fast.config->clock_origin_ms, 1000);
}

TEST(ConfigTest, RejectsBadValuesWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string expected_error_part;
  };
  // Each row must leave config empty and put the quoted text in the error. The TESSIV_PORT row
  // shows the variable-name prefix, and "-1" fails because the port is parsed as unsigned.
  const Case cases[] = {
      {{"--port", "70000"}, {}, "invalid port '70000'"},
      {{"--port", "12ab"}, {}, "invalid port"},
      {{}, {{"TESSIV_PORT", "-1"}}, "TESSIV_PORT: invalid port"},
      {{"--listen", "0.0.0.0"}, {}, "loopback only"},
      {{"--port"}, {}, "needs a value"},
      {{"--colour", "blue"}, {}, "unknown option --colour"},
      {{"stray"}, {}, "unexpected argument"},
      {{"--data-dir="}, {}, "must not be empty"},
      {{"--clock-rate", "0.5"}, {}, "invalid clock rate '0.5'"},
      {{"--clock-origin", "99999999999999"}, {}, "later than now"},
  };
  for (const auto& c : cases) {
    auto result = ParseConfig(c.args, c.env);
    EXPECT_FALSE(result.config);
    EXPECT_NE(result.error.find(c.expected_error_part), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace tessiv::app

namespace tessiv::app {
namespace {

TEST(ConfigTest, WebOriginsAreExactAndWithoutWildcards) {
  auto defaults = ParseConfig({}, {});
  EXPECT_EQ(defaults.config->web_origins, std::vector<std::string>{"tessiv-app://localhost"});
  auto listed =
      ParseConfig({}, {{"TESSIV_WEB_ORIGINS", "https://app.example.fr, tessiv-app://localhost"}});
  ASSERT_TRUE(listed.config) << listed.error;
  EXPECT_EQ(listed.config->web_origins,
            (std::vector<std::string>{"https://app.example.fr", "tessiv-app://localhost"}));
  // A wildcard, an origin without a scheme, and one with a trailing slash are each refused.
  for (const char* bad : {"*", "example.fr", "https://example.fr/"}) {
    EXPECT_FALSE(ParseConfig({"--web-origins", bad}, {}).config) << bad;
  }
}

}  // namespace
}  // namespace tessiv::app
