/*
 * Carries out the admin tool's commands on the store and the authentication service held by
 * `services_`. Each operation checks its ids and fields first, then builds one WriteBatch and
 * commits it through Commit, which turns a failed status into the error text; any refusal returns
 * false with `*error` set. Several operations read a document first (the organisation, a parent
 * service, a member) so that they refuse to work on records that do not exist. SeedDemo chains the
 * other operations and the seeders of other modules in a fixed order, because each step uses the
 * ids, members and history the earlier ones created.
 */
#include "tools/admin_ops.h"

#include <map>

#include "auth/account_store.h"
#include "common/fields.h"
#include "functions/store_util.h"
#include "games/demo_games.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "manager/anonymity.h"
#include "manager/engine.h"
#include "manager/stats_job.h"
#include "social/demo_social.h"
#include "wall/demo_wall.h"
#include "wellbeing/demo_history.h"
#include "zidaz/leaderboard.h"

namespace tessiv::tools {
namespace {

using functions::DocPath;
using functions::IsSafeId;
using store::Array;
using store::Map;
using store::Value;

Value Now() { return store::ServerValue{}; }

// Keeps the order of `items`; an empty list gives an empty array, not null.
Array Strings(const std::vector<std::string>& items) {
  Array out;
  for (const auto& item : items) out.emplace_back(item);
  return out;
}

// Accepts any four-digit year and months 01 to 12: "2026-13" fails on the range, "2026-1x" on the
// digit check, and "2026-7" on the length.
bool IsMonthKey(const std::string& month) {
  if (month.size() != 7 || month[4] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6}) {
    if (month[i] < '0' || month[i] > '9') return false;
  }
  const int m = (month[5] - '0') * 10 + (month[6] - '0');
  return m >= 1 && m <= 12;
}

// A web address an image may be loaded from: http(s), no spaces or control characters.
bool IsImageAddress(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  if (url.size() > 2048) return false;
  for (unsigned char c : url) {
    // Refuses the space, the control bytes below it and DEL; bytes above 0x7F pass, so UTF-8 text
    // is allowed.
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

// The stored form of a prize, or an explanation of what is wrong with it.
bool PrizeFields(const MonthPrize& prize, Map* out, std::string* error) {
  // Checks run in this order and only the first fault is reported; title and subtitle limits count
  // bytes, so an accented letter uses two.
  if (!IsMonthKey(prize.month)) {
    *error = "the prize month '" + prize.month + "' must read YYYY-MM, e.g. 2026-12";
    return false;
  }
  if (prize.title.empty() || prize.title.size() > 120) {
    *error = "the prize needs a title of at most 120 bytes";
    return false;
  }
  if (prize.subtitle.size() > 300) {
    *error = "the prize subtitle is longer than 300 bytes";
    return false;
  }
  if (!prize.photo_url.empty() && !IsImageAddress(prize.photo_url)) {
    *error = "the prize photo must be an http:// or https:// address";
    return false;
  }
  if (prize.audience != "team" && prize.audience != "player") {
    *error = "the prize audience is 'team' or 'player', not '" + prize.audience + "'";
    return false;
  }
  *out = {{"title", prize.title},
          {"subtitle", prize.subtitle.empty() ? Value(nullptr) : Value(prize.subtitle)},
          {"photoUrl", prize.photo_url.empty() ? Value(nullptr) : Value(prize.photo_url)},
          {"audience", prize.audience}};
  // `*out` is written only on success; an empty subtitle or photo is stored as null rather than an
  // empty string.
  return true;
}

// Every amount given lies between 0 and zidaz::kMaxReward.
bool CheckRewards(const RewardChanges& changes, std::string* error) {
  // An amount left unset is skipped; both bounds are inclusive, so 0 and kMaxReward itself pass.
  for (const auto& [what, amount] :
       {std::pair{"check-in", changes.checkin}, std::pair{"absence", changes.absence},
        std::pair{"flash-mood", changes.flash_mood}}) {
    if (amount && (*amount < 0 || *amount > zidaz::kMaxReward)) {
      *error = std::string("the ") + what + " reward must lie between 0 and " +
               std::to_string(zidaz::kMaxReward) + " Zidaz, not " + std::to_string(*amount);
      return false;
    }
  }
  return true;
}

}  // namespace

// The batch is moved into the store; `*error` is touched only on failure.
bool AdminOps::Commit(store::WriteBatch batch, std::string* error) {
  auto status = services_.store().Commit(std::move(batch));
  if (!status.ok()) *error = status.message();
  return status.ok();
}

// Every check runs before the single write, so a refused definition leaves nothing behind.
bool AdminOps::CreateOrg(const NewOrg& definition, std::string* error) {
  if (!IsSafeId(definition.id)) {
    *error = "the organisation id '" + definition.id + "' may only hold letters, digits, - and _";
    return false;
  }
  if (definition.name.empty()) {
    *error = "the organisation needs a name";
    return false;
  }
  if (!CheckRewards(
          {definition.rewards.checkin, definition.rewards.absence, definition.rewards.flash_mood},
          error)) {
    return false;
  }
  Array days;
  // Days are stored in the order given; duplicates are kept and an empty list gives an empty
  // array.
  for (int day : definition.mood_days) {
    if (day < 1 || day > 7) {
      *error = "mood days are ISO weekdays from 1 (Monday) to 7 (Sunday)";
      return false;
    }
    days.emplace_back(day);
  }
  Map prizes;
  // Prizes are keyed by month, so a second prize for the same month replaces the first.
  for (const auto& prize : definition.prizes) {
    Map entry;
    if (!PrizeFields(prize, &entry, error)) return false;
    prizes[prize.month] = std::move(entry);
  }
  Map fields = {
      {"name", definition.name},
      {"logoUrl", definition.logo_url.empty() ? Value(nullptr) : Value(definition.logo_url)},
      {"isActive", definition.active},
      {"timeZone", definition.time_zone},
      {"settings", Map{{"moodDays", days}}},
      {"voderevuSettings", Map{{zidaz::kCheckinRewardField, definition.rewards.checkin},
                               {zidaz::kAbsenceRewardField, definition.rewards.absence},
                               {zidaz::kFlashMoodRewardField, definition.rewards.flash_mood},
                               {"giftMin", definition.gift_min},
                               {"giftMax", definition.gift_max},
                               {"maxGiftsPerDay", definition.max_gifts_per_day}}},
      {"moodAwardPrizes", std::move(prizes)},
      {"createdAt", Now()},
      {"updatedAt", Now()},
  };
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Create(DocPath("orgs/" + definition.id), std::move(fields)));
  // The store's own message is kept behind a prefix that names the organisation.
  if (!Commit(std::move(batch), error)) {
    *error = "cannot create the organisation '" + definition.id + "': " + *error;
    return false;
  }
  return true;
}

bool AdminOps::SetOrgActive(const std::string& org_id, bool active, std::string* error) {
  if (!IsSafeId(org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  store::WriteBatch batch;
  // Only the flag and updatedAt are written; the other organisation fields stay as they are.
  batch.writes.push_back(store::Write::Update(
      DocPath("orgs/" + org_id),
      {{store::FieldPath({"isActive"}), active}, {store::FieldPath({"updatedAt"}), Now()}}));
  return Commit(std::move(batch), error);
}

bool AdminOps::SetMonthPrize(const std::string& org_id, const MonthPrize& prize,
                             std::string* error) {
  Map entry;
  if (!IsSafeId(org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  // The organisation id is checked first, then the prize; `entry` stays empty on any refusal.
  if (!PrizeFields(prize, &entry, error)) return false;
  store::WriteBatch batch;
  // The month is a path segment, so this replaces that month's prize whole and leaves every other
  // month untouched.
  batch.writes.push_back(store::Write::Update(
      DocPath("orgs/" + org_id), {{store::FieldPath({"moodAwardPrizes", prize.month}), entry},
                                  {store::FieldPath({"updatedAt"}), Now()}}));
  if (!Commit(std::move(batch), error)) {
    *error = "cannot set the prize of " + prize.month + " for '" + org_id + "': " + *error;
    return false;
  }
  return true;
}

bool AdminOps::RemoveMonthPrize(const std::string& org_id, const std::string& month,
                                std::string* error) {
  if (!IsSafeId(org_id) || !IsMonthKey(month)) {
    *error = "give an organisation id and a month as YYYY-MM";
    return false;
  }
  store::WriteBatch batch;
  // The delete marker removes only that month's key inside moodAwardPrizes.
  batch.writes.push_back(store::Write::Update(
      DocPath("orgs/" + org_id), {{store::FieldPath({"moodAwardPrizes", month}),
                                   store::ServerValue{store::ServerValue::Kind::kDeleteField, {}}},
                                  {store::FieldPath({"updatedAt"}), Now()}}));
  if (!Commit(std::move(batch), error)) {
    *error = "cannot remove the prize of " + month + " for '" + org_id + "': " + *error;
    return false;
  }
  return true;
}

bool AdminOps::CreateService(const NewService& definition, std::string* error) {
  // A service with no parent is a root; a given parent id must pass the same id check.
  if (!IsSafeId(definition.org_id) || !IsSafeId(definition.id) ||
      (!definition.parent_id.empty() && !IsSafeId(definition.parent_id))) {
    *error = "ids may only hold letters, digits, - and _";
    return false;
  }
  std::string path = definition.name;
  if (!definition.parent_id.empty()) {
    std::optional<store::Document> parent;
    services_.store().Get(
        DocPath("orgs/" + definition.org_id + "/services/" + definition.parent_id), &parent);
    // The parent must already exist, so parents have to be created before their children.
    if (!parent) {
      *error = "no parent service '" + definition.parent_id + "' in '" + definition.org_id + "'";
      return false;
    }
    // Paths are built from the parent's stored path: a parent path "A / B" and the name "C" give
    // "A / B / C"; a root's path is its own name.
    path = functions::StringOf(parent->fields, "path") + " / " + definition.name;
  }
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(
      DocPath("orgs/" + definition.org_id + "/services/" + definition.id),
      {{"name", definition.name},
       {"parentId", definition.parent_id.empty() ? Value(nullptr) : Value(definition.parent_id)},
       {"isActive", true},
       {"path", path},
       {"createdAt", Now()}}));
  return Commit(std::move(batch), error);
}

bool AdminOps::CreateUser(const NewUser& definition, std::string* uid, std::string* error) {
  if (!IsSafeId(definition.org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  std::optional<store::Document> org;
  services_.store().Get(DocPath("orgs/" + definition.org_id), &org);
  // The organisation is read first so that no login account is made for an organisation that does
  // not exist.
  if (!org) {
    *error = "no organisation '" + definition.org_id + "'";
    return false;
  }
  auto created = services_.auth().CreateAccount(definition.email, definition.password,
                                                {{"orgId", definition.org_id}});
  if (!created.ok()) {
    *error = created.error.message;
    return false;
  }
  *uid = *created.value;
  // With no first name the email is shown; otherwise "first last".
  const std::string display = definition.first_name.empty()
                                  ? definition.email
                                  : definition.first_name + " " + definition.last_name;
  Map user = {
      {"orgId", definition.org_id},
      {"email", auth::NormaliseEmail(definition.email)},
      {"displayName", display},
      {"firstName", definition.first_name},
      {"lastName", definition.last_name},
      {"pseudo", nullptr},
      {"photoURL", nullptr},
      {"photoPath", nullptr},
      {"role", definition.role},
      {"isManager", definition.is_manager},
      {"primaryServiceId",
       definition.service_ids.empty() ? Value(nullptr) : Value(definition.service_ids.front())},
      {"serviceIds", Strings(definition.service_ids)},
      {"isActive", true},
      {"featuresSeen", Map{}},
      {"vodeRevus", 0},
      {"createdAt", Now()},
      {"updatedAt", Now()},
  };
  // The profile and the wallet go in one batch, with vodeRevus and balance both at 0: the pair the
  // Zidaz engine keeps in step.
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Create(
      DocPath("orgs/" + definition.org_id + "/users/" + *uid), std::move(user)));
  batch.writes.push_back(
      store::Write::Create(DocPath("orgs/" + definition.org_id + "/wallets/" + *uid),
                           {{"uid", *uid}, {"balance", 0}, {"pendingCelebration", nullptr}}));
  if (!Commit(std::move(batch), error)) {
    // The login account was created before the batch, so it is removed again when the profile
    // cannot be written; `*error` already holds the store's message.
    services_.auth().DeleteAccount(*uid);
    return false;
  }
  return true;
}

bool AdminOps::SetManagerScope(const std::string& org_id, const std::string& uid,
                               const std::vector<std::string>& service_ids, std::string* error) {
  if (!IsSafeId(org_id) || !IsSafeId(uid)) {
    *error = "invalid id";
    return false;
  }
  std::optional<store::Document> user;
  services_.store().Get(DocPath("orgs/" + org_id + "/users/" + uid), &user);
  if (!user) {
    *error = "no member '" + uid + "' in '" + org_id + "'";
    return false;
  }
  // A scope naming a service that does not exist would show managers an empty branch.
  for (const auto& id : service_ids) {
    std::optional<store::Document> service;
    // An id that fails the check is never read, leaves `service` empty and is reported as missing.
    if (IsSafeId(id))
      services_.store().Get(DocPath("orgs/" + org_id + "/services/" + id), &service);
    if (!service) {
      *error = "no service '" + id + "' in '" + org_id + "'";
      return false;
    }
  }
  store::WriteBatch batch;
  const auto path = DocPath("orgs/" + org_id + "/managerScopes/" + uid);
  // An empty list means no scope record: the manager falls back to their own service.
  batch.writes.push_back(service_ids.empty()
                             ? store::Write::Delete(path)
                             : store::Write::Set(path, {{"allServiceIds", Strings(service_ids)},
                                                        {"updatedAt", Now()}}));
  return Commit(std::move(batch), error);
}

bool AdminOps::SetRewards(const std::string& org_id, const RewardChanges& changes,
                          std::string* error) {
  if (!IsSafeId(org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  // A call that sets nothing is refused rather than writing only updatedAt.
  if (!changes.checkin && !changes.absence && !changes.flash_mood) {
    *error = "give at least one of --checkin, --absence and --flash-mood";
    return false;
  }
  // Ranges are checked before the organisation is read, so a bad amount is reported even for an
  // unknown organisation.
  if (!CheckRewards(changes, error)) return false;
  std::optional<store::Document> org;
  services_.store().Get(DocPath("orgs/" + org_id), &org);
  if (!org) {
    *error = "no organisation '" + org_id + "'";
    return false;
  }
  std::vector<store::FieldUpdate> updates;
  for (const auto& [field, amount] :
       {std::pair{zidaz::kCheckinRewardField, changes.checkin},
        std::pair{zidaz::kAbsenceRewardField, changes.absence},
        std::pair{zidaz::kFlashMoodRewardField, changes.flash_mood}}) {
    // Only the amounts given are written, each on its own nested path, so the others keep their
    // stored values.
    if (amount) updates.push_back({store::FieldPath({"voderevuSettings", field}), *amount});
  }
  updates.push_back({store::FieldPath({"updatedAt"}), Now()});
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Update(DocPath("orgs/" + org_id), std::move(updates)));
  return Commit(std::move(batch), error);
}

bool AdminOps::SetAnonymityThreshold(const std::string& org_id, int threshold, std::string* error) {
  if (!IsSafeId(org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  // Both bounds are inclusive.
  if (threshold < manager::kMinAnonymityThreshold || threshold > manager::kMaxAnonymityThreshold) {
    *error = "the anonymity threshold must lie between " +
             std::to_string(manager::kMinAnonymityThreshold) + " and " +
             std::to_string(manager::kMaxAnonymityThreshold);
    return false;
  }
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Update(
      DocPath("orgs/" + org_id), {{store::FieldPath({"settings", "anonymityThreshold"}), threshold},
                                  {store::FieldPath({"updatedAt"}), Now()}}));
  return Commit(std::move(batch), error);
}

bool AdminOps::ComputeStats(const std::string& org_id, const std::string& week_id, int weeks,
                            std::string* summary, std::string* error) {
  if (!IsSafeId(org_id)) {
    *error = "invalid organisation id";
    return false;
  }
  // At most 104 weeks are computed in one call.
  if (weeks < 1 || weeks > 104) {
    *error = "--weeks must lie between 1 and 104";
    return false;
  }
  std::optional<store::Document> org;
  services_.store().Get(DocPath("orgs/" + org_id), &org);
  if (!org) {
    *error = "no organisation '" + org_id + "'";
    return false;
  }
  jobs::TimeZoneCache zones;
  std::string last = week_id;
  // No week given: the previous week as seen now in the organisation's time zone.
  if (last.empty()) {
    last = manager::PreviousWeekAt(*zones.Get(common::OrgTimeZoneName(org->fields)),
                                   jobs::SystemNowMicros());
  }
  const auto list = manager::WeeksEndingWith(last, weeks);
  // An empty list means `last` could not be read as a week id.
  if (list.empty()) {
    *error = "the week '" + week_id + "' must read YYYY-Www, e.g. 2026-W07";
    return false;
  }
  manager::StatsRun run;
  // Weeks run oldest to newest into one shared StatsRun, so the summary counts add up over all
  // weeks; the first failing week stops the loop.
  for (const auto& week : list) {
    if (auto s = manager::ComputeWeek(services_.store(), zones, org_id, week, &run); !s.ok()) {
      *error = "cannot compute the statistics of " + week + ": " + s.ToString();
      return false;
    }
  }
  *summary = "statistics of " + org_id + " for " + list.front() +
             (list.size() > 1 ? " to " + list.back() : std::string()) + ": " +
             std::to_string(run.scopes) + " scopes, " + std::to_string(run.members) + " members\n";
  return true;
}

bool AdminOps::SetUserDisabled(const std::string& email, bool disabled, std::string* error) {
  // The email is normalised the same way as when the account was created, so case and spacing
  // differences still find it.
  auto account = services_.auth().accounts().FindByEmail(auth::NormaliseEmail(email));
  if (!account) {
    *error = "no account for '" + email + "'";
    return false;
  }
  services_.auth().SetDisabled(account->uid, disabled);
  const auto* org = account->claims.if_contains("orgId");
  // An account without a string orgId claim only has its login state changed; no profile is
  // written.
  if (org && org->is_string()) {
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Update(
        DocPath("orgs/" + std::string(org->as_string()) + "/users/" + account->uid),
        {{store::FieldPath({"isActive"}), !disabled}, {store::FieldPath({"updatedAt"}), Now()}}));
    return Commit(std::move(batch), error);
  }
  return true;
}

bool AdminOps::Invite(const functions::InvitationRequest& request, std::string* id,
                      std::string* error) {
  auto created = services_.invitations().Create(request);
  // The invitation service's own message is passed through unchanged.
  if (!created.ok()) {
    *error = created.error.message;
    return false;
  }
  *id = *created.value;
  return true;
}

bool AdminOps::SeedDemo(const DemoOptions& options, std::vector<DemoAccount>* accounts,
                        std::string* error) {
  const std::string org = options.org_id;
  // Builds a plain-ASCII local part "first.last" in lower case: a two-byte sequence opening with
  // 0xC3 is replaced by the letter its second byte selects, or dropped when no branch matches, and
  // spaces and apostrophes are dropped.
  auto domain = [](const std::string& first, const std::string& last) {
    std::string local = first + "." + last;
    std::string out;
    // Plain ASCII addresses: accents and spaces dropped.
    for (std::size_t i = 0; i < local.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(local[i]);
      // A 0xC3 byte at the very end has no second byte, so it falls through to the lower-casing
      // below.
      if (c == 0xC3 && i + 1 < local.size()) {
        unsigned char d = static_cast<unsigned char>(local[++i]);
        if (d >= 0xA8 && d <= 0xAB)
          out += 'e';
        else if (d >= 0xA0 && d <= 0xA5)
          out += 'a';
        else if (d == 0xA7)
          out += 'c';
        else if (d >= 0xAE && d <= 0xAF)
          out += 'i';
        else if (d >= 0xB4 && d <= 0xB6)
          out += 'o';
        else if (d >= 0xB9 && d <= 0xBC)
          out += 'u';
        else if (d == 0x89)
          out += 'e';
        continue;
      }
      if (c == ' ' || c == '\'') continue;
      out += static_cast<char>(std::tolower(c));
    }
    return out + "@lumiere-demo.fr";
  };
  struct Person {
    const char* first;
    const char* last;
    const char* service;
    const char* role;
    bool manager;
  };
  // Each `service` must be one of the ids in the service tree below, since CreateUser stores it
  // and SetManagerScope checks such ids.
  static const Person kPeople[] = {
      {"Camille", "Lefèvre", "direction", "admin", false},
      {"Julien", "Moreau", "operations", "manager", true},
      {"Sophie", "Bernard", "commercial", "manager", true},
      {"Léa", "Martin", "production", "employee", false},
      {"Hugo", "Petit", "production", "employee", false},
      {"Chloé", "Durand", "production", "employee", false},
      {"Lucas", "Leroy", "production", "employee", false},
      {"Manon", "Roux", "logistique", "employee", false},
      {"Nathan", "Fournier", "logistique", "employee", false},
      {"Inès", "Girard", "logistique", "employee", false},
      {"Théo", "Bonnet", "logistique", "employee", false},
      {"Emma", "Dupont", "ventes", "employee", false},
      {"Louis", "Lambert", "ventes", "employee", false},
      {"Jade", "Fontaine", "ventes", "employee", false},
      {"Gabriel", "Rousseau", "ventes", "employee", false},
      {"Zoé", "Vincent", "marketing", "employee", false},
      {"Arthur", "Muller", "marketing", "employee", false},
      {"Alice", "Faure", "marketing", "employee", false},
      {"Raphaël", "André", "rh", "employee", false},
      {"Louise", "Mercier", "rh", "employee", false},
      {"Jules", "Blanc", "finance", "employee", false},
      {"Lina", "Guérin", "finance", "employee", false},
      {"Adam", "Boyer", "finance", "employee", false},
      {"Rose", "Garnier", "informatique", "employee", false},
      {"Paul", "Chevalier", "informatique", "employee", false},
      {"Anna", "François", "informatique", "employee", false},
      {"Tom", "Legrand", "operations", "employee", false},
      {"Clara", "Gauthier", "commercial", "employee", false},
      {"Maël", "Perrin", "support", "employee", false},
      {"Eva", "Robin", "direction", "employee", false},
      // Enough colleagues for every team but one to clear the anonymity threshold.
      {"Nolan", "Marchand", "production", "employee", false},
      {"Lola", "Dufour", "production", "employee", false},
      {"Ethan", "Blanchard", "production", "employee", false},
      {"Sarah", "Gillet", "production", "employee", false},
      {"Sacha", "Renaud", "logistique", "employee", false},
      {"Elsa", "Barbier", "logistique", "employee", false},
      {"Noah", "Arnaud", "logistique", "employee", false},
      {"Lucie", "Brun", "ventes", "employee", false},
      {"Victor", "Roche", "ventes", "employee", false},
      {"Margaux", "Colin", "ventes", "employee", false},
      {"Océane", "Picard", "rh", "employee", false},
      {"Axel", "Roger", "rh", "employee", false},
      {"Julia", "Schmitt", "rh", "employee", false},
      {"Enzo", "Meunier", "rh", "employee", false},
      {"Romane", "Lucas", "finance", "employee", false},
      {"Antoine", "Dumas", "finance", "employee", false},
      {"Clémence", "Leclerc", "finance", "employee", false},
      {"Maxime", "Aubert", "informatique", "employee", false},
      {"Pauline", "Noël", "informatique", "employee", false},
      {"Yanis", "Fabre", "informatique", "employee", false},
      {"Mathilde", "Caron", "operations", "employee", false},
      {"Bastien", "Giraud", "operations", "employee", false},
      {"Agathe", "Lacroix", "operations", "employee", false},
      {"Quentin", "Mallet", "operations", "employee", false},
      {"Hélène", "Morel", "commercial", "employee", false},
      {"Simon", "Rey", "commercial", "employee", false},
      {"Laura", "Benoit", "direction", "employee", false},
      {"Kevin", "Huet", "direction", "employee", false},
      {"Marion", "Carpentier", "direction", "employee", false},
      {"Damien", "Perrot", "direction", "employee", false},
      {"Anaïs", "Joly", "support", "employee", false},
      {"Florian", "Gaillard", "support", "employee", false},
      {"Justine", "Masson", "support", "employee", false},
      {"Valentin", "Brunet", "support", "employee", false},
      {"Charlotte", "Collet", "support", "employee", false},
  };
  auto list_accounts = [&] {
    accounts->clear();
    for (const auto& p : kPeople) {
      const std::string role = p.role;
      // The admin role is tested before the manager flag; every listed account shares the one demo
      // password.
      std::string label = role == "admin" ? "administratrice"
                          : p.manager     ? "manager"
                                          : "collaborateur";
      accounts->push_back({domain(p.first, p.last), options.password,
                           std::string(p.first) + " " + p.last + " (" + label + ")"});
    }
  };
  std::optional<store::Document> existing;
  services_.store().Get(DocPath("orgs/" + org), &existing);
  // An existing organisation means the demo was seeded before: only the sign-ins are listed,
  // nothing is written.
  if (existing) {
    list_accounts();
    return true;
  }
  // Read once and handed to every seeder below, so they all share one reference time.
  const int64_t now = jobs::SystemNowMicros();
  jobs::TimeZoneCache zones;
  const jobs::CivilDate today = zones.Get("Europe/Paris")->LocalDate(now);
  // December wraps to January of the next year: a date in December 2026 gives 1 January 2027.
  const jobs::CivilDate next_month = today.month == 12
                                         ? jobs::CivilDate{today.year + 1, 1, 1}
                                         : jobs::CivilDate{today.year, today.month + 1, 1};
  // The current month gets a prize for a single player, the next month one for a team; both have
  // no photo.
  const std::vector<MonthPrize> prizes = {
      {zidaz::MonthKey(today), "Un dîner pour deux", "Au restaurant Le Comptoir des Canuts", "",
       "player"},
      {zidaz::MonthKey(next_month), "Un après-midi karting", "Pour toute l'équipe gagnante", "",
       "team"},
  };
  NewOrg demo_org;
  demo_org.id = org;
  demo_org.name = "Ateliers Lumière";
  // Every other NewOrg field keeps its default.
  demo_org.max_gifts_per_day = 5;
  demo_org.prizes = prizes;
  if (!CreateOrg(demo_org, error)) {
    return false;
  }
  // Each parent comes before its children, because CreateService reads the parent's stored path.
  const NewService tree[] = {
      {org, "direction", "Direction générale", ""},
      {org, "operations", "Opérations", "direction"},
      {org, "production", "Production", "operations"},
      {org, "logistique", "Logistique", "operations"},
      {org, "commercial", "Commercial", "direction"},
      {org, "ventes", "Ventes France", "commercial"},
      {org, "marketing", "Marketing", "commercial"},
      {org, "support", "Fonctions support", "direction"},
      {org, "rh", "Ressources humaines", "support"},
      {org, "finance", "Finance", "support"},
      {org, "informatique", "Informatique", "support"},
  };
  for (const auto& service : tree) {
    if (!CreateService(service, error)) return false;
  }
  std::map<std::string, std::string> uids;
  // `uids` is keyed by last name and serves only to find the two managers below.
  std::vector<std::string> members;  // In the order the sign-ins are listed.
  for (const auto& p : kPeople) {
    NewUser definition{
        org,        domain(p.first, p.last), options.password, p.first, p.last, p.role, p.manager,
        {p.service}};
    std::string uid;
    if (!CreateUser(definition, &uid, error)) return false;
    uids[p.last] = uid;
    members.push_back(uid);
  }
  // Julien manages the operations subtree; Sophie two services, one of them (marketing,
  // three people) too small to show figures.
  if (!SetManagerScope(org, uids["Moreau"], {"operations", "production", "logistique"}, error) ||
      !SetManagerScope(org, uids["Bernard"], {"ventes", "marketing"}, error)) {
    return false;
  }
  functions::InvitationRequest pending;
  pending.org_id = org;
  pending.email = "nina.lopez@lumiere-demo.fr";
  pending.first_name = "Nina";
  pending.last_name = "Lopez";
  pending.service_ids = {"marketing"};
  pending.inviter_name = "Camille Lefèvre";
  std::string id;
  if (!Invite(pending, &id, error)) return false;
  // The second invitation copies the first, changes the invitee and service, sends no mail and is
  // dated 10 × 24 × 3,600,000 = 864,000,000 ms (ten days) before now.
  functions::InvitationRequest late = pending;
  late.email = "marc.henry@lumiere-demo.fr";
  late.first_name = "Marc";
  late.last_name = "Henry";
  late.service_ids = {"logistique"};
  late.send_mail = false;
  late.created_ms = services_.auth().Now() - 10LL * 24 * 3600'000;
  if (!Invite(late, &id, error)) return false;
  // Months of weekly check-ins, so that history, mood curves and pulses mean something.
  if (auto s = wellbeing::SeedCheckinHistory(services_.store(), org, now); !s.ok()) {
    *error = "cannot seed the check-in history: " + s.ToString();
    return false;
  }
  // Gifts, their ledger and notifications, and the rankings, from that history on.
  if (auto s = social::SeedSocialDemo(services_.store(), zones, org, members, now); !s.ok()) {
    *error = "cannot seed the gifts and rankings: " + s.ToString();
    return false;
  }
  // A weekly quiz on autopilot and one already played, with its results.
  if (auto s = games::SeedGamesDemo(services_.store(), zones, org, members, now); !s.ok()) {
    *error = "cannot seed the live games: " + s.ToString();
    return false;
  }
  if (auto s = wall::SeedWallDemo(services_.store(), org, members, now); !s.ok()) {
    *error = "cannot seed the wall: " + s.ToString();
    return false;
  }
  // The manager space shows the last complete week at once; four weekly documents give
  // reports their month, and the analytics carry the longer history.
  std::string summary;
  // Empty week id: kKpiWeeks weeks ending with the last complete one; the summary is not used.
  if (!ComputeStats(org, "", manager::kKpiWeeks, &summary, error)) return false;
  // `accounts` is filled only once everything above has succeeded.
  list_accounts();
  return true;
}

}  // namespace tessiv::tools
