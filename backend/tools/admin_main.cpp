// tessiv-admin: administers a Tessiv data folder. While a backend runs on the folder the
// command goes to it, so that open live queries and sessions see the change at once;
// otherwise the tool opens the folder and changes it itself.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "admin/admin_client.h"
#include "admin/admin_commands.h"
#include "admin/admin_link.h"
#include "tools/admin_ops.h"

namespace {

namespace admin = tessiv::admin;

int Fail(const std::string& message) {
  std::cerr << "tessiv-admin: " << message << "\n";
  return 1;
}

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

int Report(const admin::CommandOutcome& outcome) {
  std::fputs(outcome.output.c_str(), stdout);
  return outcome.ok ? 0 : Fail(outcome.error);
}

int RunHere(const std::string& data_dir, const admin::AdminCommand& command) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Fail("cannot create the data folder '" + data_dir + "': " + ec.message());
  std::unique_ptr<tessiv::store::Store> store;
  const std::string store_file = (std::filesystem::path(data_dir) / "store.db").string();
  if (auto s = tessiv::store::OpenSqliteStore({store_file, 2, 0}, &store); !s.ok()) {
    return Fail(s.message());
  }
  std::string error;
  auto services = tessiv::functions::Services::Open(
      *store,
      {data_dir, command.Option("public-url", Env("TESSIV_PUBLIC_URL", "http://127.0.0.1:8787")),
       tessiv::auth::HashParams::Owasp(), 2},
      &error);
  if (!services) return Fail(error);
  tessiv::tools::AdminOps ops(*services);
  const int status = Report(admin::RunCommand(ops, command));
  store->Close();
  return status;
}

// Opens the store keeping every commit its damaged log still holds readable; the next
// open is then an ordinary one. Never handed to a server: the store must be closed.
int Repair(const std::string& data_dir) {
  const std::string store_file = (std::filesystem::path(data_dir) / "store.db").string();
  if (!std::filesystem::exists(store_file)) return Fail("no store in '" + data_dir + "'");
  int reported = 0;
  tessiv::store::RecoveryOptions recovery{true, [&reported](const std::string& line) {
                                            std::cout << line << "\n";
                                            ++reported;
                                          }};
  std::unique_ptr<tessiv::store::Store> store;
  if (auto s = tessiv::store::OpenSqliteStore({store_file, 1, 0}, &store, recovery); !s.ok()) {
    return Fail(s.message());
  }
  store->Close();
  std::cout << (reported == 0 ? "the commit log is intact; nothing to repair\n"
                              : "the store opens again, with every commit that could be read\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = admin::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::cout << admin::kUsage;
    return 0;
  }
  if (!parsed.error.empty()) return Fail(parsed.error);
  admin::AdminCommand& command = parsed.command;
  if (command.name.empty()) {
    std::cerr << admin::kUsage;
    return 2;
  }
  if (admin::NeedsPassword(command)) std::getline(std::cin, command.password);
  if (command.name == "seed-demo" && command.Option("password").empty()) {
    const std::string demo_password = Env("TESSIV_DEMO_PASSWORD", "");
    if (!demo_password.empty()) command.options["password"] = demo_password;
  }
  const std::string data_dir = command.Option("data-dir", Env("TESSIV_DATA_DIR", "data"));
  if (command.name == "repair") return Repair(data_dir);
  if (auto link = admin::ReadLink(data_dir)) {
    auto remote = admin::SendCommand(*link, command);
    if (remote.reached) return Report(remote.outcome);
    // Nothing listens there: the backend stopped without withdrawing its link.
  }
  return RunHere(data_dir, command);
}
