// tessiv-admin: administers a Tessiv data folder. Run it while the backend is stopped
// (open live queries do not see changes made by another process).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "tools/admin_ops.h"

namespace {

using tessiv::tools::AdminOps;

constexpr const char* kUsage = R"(Usage: tessiv-admin [--data-dir DIR] COMMAND [--option value ...]

Commands:
  create-org      --id ID --name NAME [--timezone Europe/Paris] [--logo URL]
                  [--mood-days 1,2,3,4,5] [--weekly-reward N] [--gift-min N] [--gift-max N]
                  [--max-gifts-per-day N]
  create-service  --org ID --id ID --name NAME [--parent ID]
  create-user     --org ID --email EMAIL --first NAME --last NAME [--role employee|manager|admin]
                  [--manager] [--services ID,ID]   (the password is read from standard input)
  invite          --org ID --email EMAIL [--first NAME] [--last NAME] [--role ROLE]
                  [--services ID,ID] [--from "NAME"]
  set-scope       --org ID --uid UID --services ID,ID
  suspend-org     --org ID
  reactivate-org  --org ID
  disable-user    --email EMAIL
  enable-user     --email EMAIL
  seed-demo       [--org demo] [--password PASSWORD]   (does nothing when the demo exists)

Settings: --data-dir (or TESSIV_DATA_DIR, default "data"); --public-url (or TESSIV_PUBLIC_URL,
default http://127.0.0.1:8787), used in mailed links; TESSIV_DEMO_PASSWORD for seed-demo.
)";

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

int Fail(const std::string& message) {
  std::cerr << "tessiv-admin: " << message << "\n";
  return 1;
}

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::map<std::string, std::string> opts;
  std::string command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a.rfind("--", 0) == 0) {
      const std::string key = a.substr(2);
      if (key == "manager") {
        opts[key] = "1";
      } else if (i + 1 < args.size()) {
        opts[key] = args[++i];
      } else {
        return Fail("the option " + a + " needs a value");
      }
    } else if (command.empty()) {
      command = a;
    } else {
      return Fail("unexpected argument '" + a + "'");
    }
  }
  if (command.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  auto opt = [&](const std::string& key, const std::string& fallback = {}) {
    auto it = opts.find(key);
    return it == opts.end() ? fallback : it->second;
  };
  auto need = [&](std::initializer_list<const char*> keys) -> std::string {
    for (const char* key : keys) {
      if (opt(key).empty()) return std::string("the command ") + command + " needs --" + key;
    }
    return {};
  };

  const std::string data_dir = opt("data-dir", Env("TESSIV_DATA_DIR", "data"));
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
      {data_dir, opt("public-url", Env("TESSIV_PUBLIC_URL", "http://127.0.0.1:8787")),
       tessiv::auth::HashParams::Owasp(), 2},
      &error);
  if (!services) return Fail(error);
  AdminOps ops(*services);

  std::string missing;
  bool ok = false;
  if (command == "create-org") {
    if (!(missing = need({"id", "name"})).empty()) return Fail(missing);
    tessiv::tools::NewOrg definition;
    definition.id = opt("id");
    definition.name = opt("name");
    definition.time_zone = opt("timezone", "Europe/Paris");
    definition.logo_url = opt("logo");
    if (!opt("mood-days").empty()) {
      definition.mood_days.clear();
      for (const auto& d : SplitList(opt("mood-days")))
        definition.mood_days.push_back(std::atoi(d.c_str()));
    }
    definition.weekly_reward = std::atoi(opt("weekly-reward", "0").c_str());
    definition.gift_min = std::atoi(opt("gift-min", "1").c_str());
    definition.gift_max = std::atoi(opt("gift-max", "100").c_str());
    definition.max_gifts_per_day = std::atoi(opt("max-gifts-per-day", "0").c_str());
    ok = ops.CreateOrg(definition, &error);
  } else if (command == "create-service") {
    if (!(missing = need({"org", "id", "name"})).empty()) return Fail(missing);
    ok = ops.CreateService({opt("org"), opt("id"), opt("name"), opt("parent")}, &error);
  } else if (command == "create-user") {
    if (!(missing = need({"org", "email"})).empty()) return Fail(missing);
    std::string password;
    std::getline(std::cin, password);
    tessiv::tools::NewUser definition{opt("org"),
                                      opt("email"),
                                      password,
                                      opt("first"),
                                      opt("last"),
                                      opt("role", "employee"),
                                      !opt("manager").empty(),
                                      SplitList(opt("services"))};
    std::string uid;
    ok = ops.CreateUser(definition, &uid, &error);
    if (ok) std::printf("created %s (uid %s)\n", definition.email.c_str(), uid.c_str());
  } else if (command == "invite") {
    if (!(missing = need({"org", "email"})).empty()) return Fail(missing);
    tessiv::functions::InvitationRequest request;
    request.org_id = opt("org");
    request.email = opt("email");
    request.first_name = opt("first");
    request.last_name = opt("last");
    request.role = opt("role", "employee");
    request.service_ids = SplitList(opt("services"));
    request.inviter_name = opt("from");
    std::string id;
    ok = ops.Invite(request, &id, &error);
    if (ok) std::printf("invitation %s created; the mail is in the outbox\n", id.c_str());
  } else if (command == "set-scope") {
    if (!(missing = need({"org", "uid"})).empty()) return Fail(missing);
    ok = ops.SetManagerScope(opt("org"), opt("uid"), SplitList(opt("services")), &error);
  } else if (command == "suspend-org" || command == "reactivate-org") {
    if (!(missing = need({"org"})).empty()) return Fail(missing);
    ok = ops.SetOrgActive(opt("org"), command == "reactivate-org", &error);
  } else if (command == "disable-user" || command == "enable-user") {
    if (!(missing = need({"email"})).empty()) return Fail(missing);
    ok = ops.SetUserDisabled(opt("email"), command == "disable-user", &error);
  } else if (command == "seed-demo") {
    tessiv::tools::DemoOptions demo;
    demo.org_id = opt("org", demo.org_id);
    demo.password = opt("password", Env("TESSIV_DEMO_PASSWORD", demo.password));
    std::vector<tessiv::tools::DemoAccount> accounts;
    ok = ops.SeedDemo(demo, &accounts, &error);
    if (ok) {
      std::printf("Demo sign-ins (organisation \"%s\", password \"%s\"):\n", demo.org_id.c_str(),
                  demo.password.c_str());
      for (std::size_t i = 0; i < accounts.size() && i < 5; ++i) {
        std::printf("  %-36s %s\n", accounts[i].email.c_str(), accounts[i].label.c_str());
      }
      if (accounts.size() > 5) {
        std::printf("  … and %zu more collaborators with the same password.\n",
                    accounts.size() - 5);
      }
    }
  } else {
    return Fail("unknown command '" + command + "' (see --help)");
  }
  if (!ok) return Fail(error);
  store->Close();
  return 0;
}
