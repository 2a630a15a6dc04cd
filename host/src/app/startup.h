// The start-up sequence: services in their order, the configuration built on
// its own large-stack thread, and the failures with their exit statuses.
#ifndef TESSIV_HOST_APP_STARTUP_H_
#define TESSIV_HOST_APP_STARTUP_H_

#include <functional>
#include <string>
#include <vector>

#include "app/identity.h"
#include "core/result.h"

namespace tessiv::host {

inline constexpr int kExitConfigFailed = 101;
inline constexpr int kExitBuildFailed = 1;
inline constexpr std::size_t kConfigThreadStack = 8u << 20;

// Runs `build` on a thread with an 8 MiB stack and waits for it. Fails with
// "unable to create thread with 8MiB stack" when the thread cannot start.
Result<HostConfig> BuildOnConfigThread(const std::function<Result<HostConfig>()>& build);

// Host services, started in the order they were added.
class ServiceRegistry {
 public:
  using Start = std::function<Status(HostApp& app)>;
  void Add(std::string name, Start start);
  // Stops at the first failure: "<service>: <why>".
  Status StartAll(HostApp& app) const;
  std::vector<std::string> names() const;

 private:
  std::vector<std::pair<std::string, Start>> services_;
};

// The four host services, in this order: link opener, updater, process
// control, deep-link receiver. Each registers the bridge commands it answers.
ServiceRegistry HostServices();

// The whole sequence up to the end of the event loop; returns the exit status.
int RunHost(int argc, char** argv, const std::function<Result<HostConfig>()>& build_config);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_APP_STARTUP_H_
