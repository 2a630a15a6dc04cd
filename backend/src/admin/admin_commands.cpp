/*
 * Turns command-line words into an AdminCommand and runs it against AdminOps. ParseArguments fills
 * the name and an option map from argv-style words. RunCommand then matches the name, checks the
 * required options, converts values and calls one AdminOps method. Done packs the success flag,
 * printed output and error text into a CommandOutcome. The server's admin endpoint calls the same
 * RunCommand, so a command parsed here and one received as JSON run the same way.
 */
#include "admin/admin_commands.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tessiv::admin {
namespace {

// Splits on commas and drops empty items: "a,,b," gives {a, b}, and "" gives an empty list, which
// set-scope passes on as an empty scope.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Options that take no value.
bool IsFlag(const std::string& key) { return key == "manager"; }

// Error text is kept only on failure, so an ok outcome never carries a message left over from an
// earlier step.
CommandOutcome Done(bool ok, std::string output, const std::string& error) {
  return {ok, std::move(output), ok ? std::string() : error};
}

// A whole number typed as an option's value; anything else (letters, a fraction, a
// number too large to hold) is refused with the option named, never read as 0.
bool WholeNumber(const AdminCommand& command, const std::string& key, std::optional<int64_t>* out,
                 std::string* error) {
  // An absent or empty option returns true and leaves *out unset, so the caller keeps its default.
  // from_chars must consume the whole text: "12" gives 12, "1.5" stops at the dot and
  // "99999999999999999999" overflows int64, so both are refused. A leading minus is accepted, so
  // "-3" passes here.
  const std::string text = command.Option(key);
  if (text.empty()) return true;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end) {
    *error = "--" + key + " must be a whole number, not '" + text + "'";
    return false;
  }
  *out = value;
  return true;
}

// The three rewards, as create-org and set-rewards name them.
bool ReadRewards(const AdminCommand& command, const char* checkin, const char* absence,
                 const char* flash_mood, tools::RewardChanges* out, std::string* error) {
  // Stops at the first bad value, whose message is then left in *error.
  return WholeNumber(command, checkin, &out->checkin, error) &&
         WholeNumber(command, absence, &out->absence, error) &&
         WholeNumber(command, flash_mood, &out->flash_mood, error);
}

}  // namespace

const char* const kUsage = R"(Usage: tessiv-admin [--data-dir DIR] COMMAND [--option value ...]

Commands:
  create-org      --id ID --name NAME [--timezone Europe/Paris] [--logo URL]
                  [--mood-days 1,2,3,4,5] [--gift-min N] [--gift-max N]
                  [--max-gifts-per-day N] [--checkin-reward N] [--absence-reward N]
                  [--flash-mood-reward N]
  create-service  --org ID --id ID --name NAME [--parent ID]
  create-user     --org ID --email EMAIL --first NAME --last NAME [--role employee|manager|admin]
                  [--manager] [--services ID,ID]   (the password is read from standard input)
  invite          --org ID --email EMAIL [--first NAME] [--last NAME] [--role ROLE]
                  [--services ID,ID] [--from "NAME"]
  set-scope       --org ID --uid UID --services ID,ID   (an empty list removes the scope)
  set-rewards     --org ID [--checkin N] [--absence N] [--flash-mood N]   (Zidaz paid for a
                  working check-in, a declared absence, a flash-mood answer: 0 to 10000;
                  docs/rewards.md)
  set-anonymity   --org ID --threshold N   (3 to 10: fewest respondents behind a figure)
  compute-stats   --org ID [--week YYYY-Www] [--weeks N]   (the manager statistics, now;
                  by default the last complete week only)
  suspend-org     --org ID
  reactivate-org  --org ID
  disable-user    --email EMAIL
  enable-user     --email EMAIL
  seed-demo       [--org demo] [--password PASSWORD]   (does nothing when the demo exists)
  repair          (server stopped) when the store refuses to open over damage in its commit
                  log: keeps every commit that can still be read, reports those lost, and
                  copies each damaged segment aside as <segment>.damaged

While a backend runs on the data folder, commands go to it over loopback, so open live
queries and sessions see them at once; otherwise the tool changes the folder itself.

Settings: --data-dir (or TESSIV_DATA_DIR, default "data"); --public-url (or TESSIV_PUBLIC_URL,
default http://127.0.0.1:8787), used in mailed links; TESSIV_DEMO_PASSWORD for seed-demo.
)";

// Returns fallback only for an absent key; a key present with an empty value returns the empty
// string.
std::string AdminCommand::Option(const std::string& key, const std::string& fallback) const {
  auto it = options.find(key);
  return it == options.end() ? fallback : it->second;
}

// --help or -h anywhere returns at once, keeping only what was read before it. Every other --key
// takes the next word as its value, even one starting with --, except the flag --manager, which is
// stored as "1". A repeated option keeps its last value. The first bare word is the command, and a
// second bare word is an error.
ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      parsed.help = true;
      return parsed;
    }
    if (a.rfind("--", 0) == 0) {
      const std::string key = a.substr(2);
      if (IsFlag(key)) {
        parsed.command.options[key] = "1";
      } else if (i + 1 < args.size()) {
        parsed.command.options[key] = args[++i];
      } else {
        parsed.error = "the option " + a + " needs a value";
        return parsed;
      }
    } else if (parsed.command.name.empty()) {
      parsed.command.name = a;
    } else {
      parsed.error = "unexpected argument '" + a + "'";
      return parsed;
    }
  }
  return parsed;
}

// Only create-user reads a password, which the usage text says comes from standard input.
bool NeedsPassword(const AdminCommand& command) { return command.name == "create-user"; }

CommandOutcome RunCommand(tools::AdminOps& ops, const AdminCommand& command) {
  const std::string& name = command.name;
  auto opt = [&](const std::string& key, const std::string& fallback = {}) {
    return command.Option(key, fallback);
  };
  // Checks keys in the order listed and reports the first empty one, so create-org with neither
  // option reports --id.
  auto missing = [&](std::initializer_list<const char*> keys) -> std::string {
    for (const char* key : keys) {
      if (opt(key).empty()) return "the command " + name + " needs --" + key;
    }
    return {};
  };
  std::string error;
  if (name == "create-org") {
    if (auto m = missing({"id", "name"}); !m.empty()) return Done(false, {}, m);
    tools::NewOrg definition;
    definition.id = opt("id");
    definition.name = opt("name");
    definition.time_zone = opt("timezone", "Europe/Paris");
    definition.logo_url = opt("logo");
    // mood-days replaces the defaults only when given: "1,3,5" gives {1, 3, 5}.
    if (!opt("mood-days").empty()) {
      definition.mood_days.clear();
      for (const auto& d : SplitList(opt("mood-days")))
        definition.mood_days.push_back(std::atoi(d.c_str()));
    }
    // The weekly reward was never paid; refusing it says so instead of ignoring it.
    if (!opt("weekly-reward").empty()) {
      return Done(false, {},
                  "--weekly-reward is no longer a setting: rewards are paid for check-ins and "
                  "flash moods (see set-rewards)");
    }
    tools::RewardChanges rewards;
    if (!ReadRewards(command, "checkin-reward", "absence-reward", "flash-mood-reward", &rewards,
                     &error)) {
      return Done(false, {}, error);
    }
    // Each reward not given on the command line keeps NewOrg's own default.
    definition.rewards.checkin = rewards.checkin.value_or(definition.rewards.checkin);
    definition.rewards.absence = rewards.absence.value_or(definition.rewards.absence);
    definition.rewards.flash_mood = rewards.flash_mood.value_or(definition.rewards.flash_mood);
    // Without options, the gift bounds are 1 and 100 and max-gifts-per-day is 0.
    definition.gift_min = std::atoi(opt("gift-min", "1").c_str());
    definition.gift_max = std::atoi(opt("gift-max", "100").c_str());
    definition.max_gifts_per_day = std::atoi(opt("max-gifts-per-day", "0").c_str());
    return Done(ops.CreateOrg(definition, &error), {}, error);
  }
  if (name == "create-service") {
    if (auto m = missing({"org", "id", "name"}); !m.empty()) return Done(false, {}, m);
    return Done(ops.CreateService({opt("org"), opt("id"), opt("name"), opt("parent")}, &error), {},
                error);
  }
  if (name == "create-user") {
    if (auto m = missing({"org", "email"}); !m.empty()) return Done(false, {}, m);
    // Any value of --manager, stored as "1" by ParseArguments, sets the manager flag; role
    // defaults to employee.
    tools::NewUser definition{opt("org"),
                              opt("email"),
                              command.password,
                              opt("first"),
                              opt("last"),
                              opt("role", "employee"),
                              !opt("manager").empty(),
                              SplitList(opt("services"))};
    std::string uid;
    const bool ok = ops.CreateUser(definition, &uid, &error);
    // Output names the created account and its uid, but only on success.
    return Done(ok, ok ? "created " + definition.email + " (uid " + uid + ")\n" : "", error);
  }
  if (name == "invite") {
    if (auto m = missing({"org", "email"}); !m.empty()) return Done(false, {}, m);
    functions::InvitationRequest request;
    request.org_id = opt("org");
    request.email = opt("email");
    request.first_name = opt("first");
    request.last_name = opt("last");
    request.role = opt("role", "employee");
    request.service_ids = SplitList(opt("services"));
    request.inviter_name = opt("from");
    std::string id;
    const bool ok = ops.Invite(request, &id, &error);
    return Done(ok, ok ? "invitation " + id + " created; the mail is in the outbox\n" : "", error);
  }
  if (name == "set-scope") {
    if (auto m = missing({"org", "uid"}); !m.empty()) return Done(false, {}, m);
    return Done(ops.SetManagerScope(opt("org"), opt("uid"), SplitList(opt("services")), &error), {},
                error);
  }
  if (name == "set-rewards") {
    if (auto m = missing({"org"}); !m.empty()) return Done(false, {}, m);
    tools::RewardChanges changes;
    // Reading the values and applying them share one error string, and a bad number stops the
    // command before SetRewards is called.
    if (!ReadRewards(command, "checkin", "absence", "flash-mood", &changes, &error) ||
        !ops.SetRewards(opt("org"), changes, &error)) {
      return Done(false, {}, error);
    }
    return Done(true, "rewards of " + opt("org") + " updated\n", {});
  }
  if (name == "set-anonymity") {
    if (auto m = missing({"org", "threshold"}); !m.empty()) return Done(false, {}, m);
    return Done(ops.SetAnonymityThreshold(opt("org"), std::atoi(opt("threshold").c_str()), &error),
                {}, error);
  }
  if (name == "compute-stats") {
    if (auto m = missing({"org"}); !m.empty()) return Done(false, {}, m);
    std::string summary;
    const bool ok = ops.ComputeStats(opt("org"), opt("week"), std::atoi(opt("weeks", "1").c_str()),
                                     &summary, &error);
    return Done(ok, summary, error);
  }
  if (name == "suspend-org" || name == "reactivate-org") {
    if (auto m = missing({"org"}); !m.empty()) return Done(false, {}, m);
    // suspend-org passes false for active and reactivate-org passes true; disable-user below
    // likewise passes true for disabled.
    return Done(ops.SetOrgActive(opt("org"), name == "reactivate-org", &error), {}, error);
  }
  if (name == "disable-user" || name == "enable-user") {
    if (auto m = missing({"email"}); !m.empty()) return Done(false, {}, m);
    return Done(ops.SetUserDisabled(opt("email"), name == "disable-user", &error), {}, error);
  }
  if (name == "seed-demo") {
    tools::DemoOptions demo;
    // Options left unset fall back to DemoOptions' own organisation and password.
    demo.org_id = opt("org", demo.org_id);
    demo.password = opt("password", demo.password);
    std::vector<tools::DemoAccount> accounts;
    if (!ops.SeedDemo(demo, &accounts, &error)) return Done(false, {}, error);
    std::string out = "Demo sign-ins (organisation \"" + demo.org_id + "\", password \"" +
                      demo.password + "\"):\n";
    char line[256];
    // Lists at most five accounts: with 12 accounts, five lines are followed by "… and 7 more
    // collaborators".
    for (std::size_t i = 0; i < accounts.size() && i < 5; ++i) {
      std::snprintf(line, sizeof line, "  %-36s %s\n", accounts[i].email.c_str(),
                    accounts[i].label.c_str());
      out += line;
    }
    if (accounts.size() > 5) {
      out += "  … and " + std::to_string(accounts.size() - 5) +
             " more collaborators with the same password.\n";
    }
    return Done(true, out, {});
  }
  // Any other name, the empty one included, is refused.
  return Done(false, {}, "unknown command '" + name + "' (see --help)");
}

}  // namespace tessiv::admin
