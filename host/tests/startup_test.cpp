/*
 * Checks both startup paths. BuildOnConfigThread runs its builder on a separate thread with a
 * large stack and returns the builder's result. RunHost turns a failed configuration, or a service
 * that cannot start, into an exit status and a message on standard error.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "app/host_app.h"

namespace tessiv::host {
namespace {

TEST(StartupTest, ConfigurationIsBuiltOnItsOwnLargeStackThread) {
  const auto caller = std::this_thread::get_id();
  std::size_t stack = 0;
  bool other_thread = false;
  // The builder records its own thread's id and stack size before building the default
  // configuration.
  auto config = BuildOnConfigThread([&]() -> Result<HostConfig> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = std::this_thread::get_id() != caller;
    return BuildHostConfig(ConfigInputs{});
  });
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_TRUE(other_thread);
  // At least 8 MiB of stack (8 << 20 bytes).
  EXPECT_GE(stack, 8u << 20);
  EXPECT_EQ(config->version.ToString(), "0.2.12");
  // The host's services are expected by name, in this order.
  EXPECT_EQ(HostServices().names(),
            (std::vector<std::string>{"link opener", "updater", "process control",
                                      "deep-link receiver"}));
}

TEST(StartupTest, FailuresEndWithThePartsStatusAndMessage) {
  char name[] = "tessiv-desktop";
  char* argv[] = {name, nullptr};

  ConfigInputs bad_version;
  // A version with only two parts fails semantic-version parsing, which RunHost reports with
  // status 101 and the full message chain.
  bad_version.identity.version = "0.2";
  ::testing::internal::CaptureStderr();
  int status = RunHost(1, argv, [&] { return BuildHostConfig(bad_version); });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err,
            "error while running tessiv application: the generated context failed during creation: "
            "invalid semantic version: \"0.2\"\n");

  // A service that cannot start stops the application before any window.
  ConfigInputs insecure;
  // A plain http update endpoint still builds a config, but the updater refuses to start, giving
  // status 1.
  insecure.update_endpoint = "http://tessiv.app/downloads/latest.json";
  ::testing::internal::CaptureStderr();
  status = RunHost(1, argv, [&] {
    auto config = BuildHostConfig(insecure);
    // Quitting from the window callback keeps the run from hanging if a window does appear.
    if (config.ok()) config.value().on_window_created = [](HostApp& app) { app.Quit(0); };
    return config;
  });
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      err.find("building the application failed: updater: The configured updater endpoint must "
               "use a secure protocol like `https`."),
      std::string::npos)
      << err;
}

}  // namespace
}  // namespace tessiv::host
