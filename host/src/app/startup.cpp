/*
 * Runs the host's start-up sequence. It ignores SIGPIPE, builds the configuration on a dedicated
 * thread with an 8 MiB stack, constructs HostApp and runs its event loop. A configuration failure
 * ends the process with status 101 before any window exists. The services are kept as an ordered
 * list of named start functions, which HostApp later runs one after another, stopping at the first
 * failure.
 */
#include "app/startup.h"

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "app/host_app.h"

namespace tessiv::host {

namespace {

// Shared between the caller and the config thread. The thread writes result before it exits, and
// the caller reads it only after pthread_join.
struct ConfigJob {
  const std::function<Result<HostConfig>()>* build;
  std::optional<Result<HostConfig>> result;
};

void* RunConfigJob(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  job->result.emplace((*job->build)());
  return nullptr;
}

}  // namespace

// The caller blocks until the thread finishes. Any failure to set the stack size, create the
// thread or join it, or a result that was never written, is reported as the same thread error.
Result<HostConfig> BuildOnConfigThread(const std::function<Result<HostConfig>()>& build) {
  const std::string kNoThread = "unable to create thread with 8MiB stack";
  ConfigJob job{&build, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Result<HostConfig>::Fail(kNoThread);
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kConfigThreadStack) == 0 &&
                 pthread_create(&thread, &attr, RunConfigJob, &job) == 0;
  pthread_attr_destroy(&attr);
  // Thanks to short-circuiting, thread is joined only if it was actually started.
  if (!started || pthread_join(thread, nullptr) != 0 || !job.result) {
    return Result<HostConfig>::Fail(kNoThread);
  }
  return std::move(*job.result);
}

void ServiceRegistry::Add(std::string name, Start start) {
  services_.emplace_back(std::move(name), std::move(start));
}

Status ServiceRegistry::StartAll(HostApp& app) const {
  for (const auto& [name, start] : services_) {
    // Names the failing service in the error. For example, a failed updater start gives "updater:
    // <why>", and the services after it are never started.
    if (auto status = start(app); !status) return Status::Fail(name + ": " + status.error());
  }
  return Ok();
}

std::vector<std::string> ServiceRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& service : services_) out.push_back(service.first);
  return out;
}

ServiceRegistry HostServices() {
  ServiceRegistry services;
  services.Add("link opener", [](HostApp& app) { return app.StartLinkOpener(); });
  services.Add("updater", [](HostApp& app) { return app.StartUpdater(); });
  services.Add("process control", [](HostApp& app) { return app.StartProcessControl(); });
  services.Add("deep-link receiver", [](HostApp& app) { return app.StartDeepLinkReceiver(); });
  return services;
}

int RunHost(int argc, char** argv, const std::function<Result<HostConfig>()>& build_config) {
  // A peer closing an HTTPS download early is an error to report, not a
  // reason to die (downloads run without libcurl's own signal handling).
  signal(SIGPIPE, SIG_IGN);
  ServiceRegistry services = HostServices();
  auto config = BuildOnConfigThread(build_config);
  if (!config) {
    // This must match the message in BuildOnConfigThread word for word; any other error is treated
    // as a failure of the build function itself.
    if (config.error() == "unable to create thread with 8MiB stack") {
      std::cerr << "fatal: " << config.error() << "\n";
    } else {
      std::cerr << "error while running tessiv application: the generated context failed during "
                   "creation: "
                << config.error() << "\n";
    }
    return kExitConfigFailed;
  }
  HostApp app(std::move(config).value(), std::move(services));
  return app.Run(argc, argv);
}

}  // namespace tessiv::host
