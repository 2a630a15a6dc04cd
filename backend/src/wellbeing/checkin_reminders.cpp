/*
 * Sends the weekly check-in reminder. Tick runs RunForOrg for each active organisation. RunForOrg
 * uses the organisation's time zone, mood days and the reminder hour to decide whether today is
 * due, then lists members and this ISO week's check-ins and notifies each active member who has
 * none. Last, it records the day in a server-state document so later ticks that day stop early.
 * That record is written only after the notifications succeed.
 */
#include "wellbeing/checkin_reminders.h"

#include <algorithm>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "zidaz/reward_settings.h"

namespace tessiv::wellbeing {

using common::BoolField;
using common::ForEachActiveOrganisation;
using common::IsPlainId;
using common::MakeFilter;
using common::MapField;
using common::MustPath;
using common::Notification;
using common::ServerTimestamp;
using common::StringField;
using common::WriteNotifications;

using store::Status;

namespace {

// One state document per organisation, whose lastDate marks the last local day reminders went out.
std::string StatePath(const std::string& org) {
  return "orgs/" + org + "/serverState/checkinReminders";
}

// A top-level timeZone wins over settings.timeZone; when both are empty, jobs::kDefaultTimeZone is
// used.
std::string ZoneNameOf(const store::Map& org) {
  std::string name = StringField(org, "timeZone");
  if (const store::Map* settings = MapField(org, "settings"); name.empty() && settings) {
    name = StringField(*settings, "timeZone");
  }
  return name.empty() ? jobs::kDefaultTimeZone : name;
}

}  // namespace

std::vector<int> MoodDaysOf(const store::Map& org_fields) {
  std::set<int> days;
  if (const store::Map* settings = MapField(org_fields, "settings")) {
    if (auto it = settings->find("moodDays");
        it != settings->end() && it->second.type() == store::Value::Type::kArray) {
      for (const auto& v : it->second.as_array()) {
        // Doubles count only when whole: 3.0 gives 3, while 3.5 and 8 are ignored. The set sorts
        // and removes repeats, so [5, 1, 5] gives [1, 5].
        if (v.type() == store::Value::Type::kInt && v.as_int() >= 1 && v.as_int() <= 7) {
          days.insert(static_cast<int>(v.as_int()));
        } else if (v.type() == store::Value::Type::kDouble && v.as_double() >= 1 &&
                   v.as_double() <= 7 && v.as_double() == static_cast<int>(v.as_double())) {
          days.insert(static_cast<int>(v.as_double()));
        }
      }
    }
  }
  // When nothing valid was found, e.g. [0, 9], the result is Monday to Friday.
  if (days.empty()) return {1, 2, 3, 4, 5};
  return {days.begin(), days.end()};
}

std::string CheckinReminderBody(const store::Map& org_fields) {
  // A reward of 0 or less selects the text that names no amount.
  const int64_t reward = zidaz::RewardSettingsOf(org_fields).checkin;
  return reward > 0 ? "Dis-nous comment se passe ta semaine : deux minutes, et " +
                          std::to_string(reward) + " ɱ à la clé."
                    : "Dis-nous comment se passe ta semaine : deux minutes suffisent.";
}

Status CheckinReminders::Tick(int64_t now_micros) {
  return ForEachActiveOrganisation(store_, "checkin-reminders", [&](const std::string& org) {
    return RunForOrg(org, now_micros);
  });
}

Status CheckinReminders::RunForOrg(const std::string& org_id, int64_t now_micros) {
  if (!IsPlainId(org_id)) return Status::InvalidArgument("invalid organisation id");
  std::optional<store::Document> org, state;
  if (auto s = store_.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  // A missing or inactive organisation is a success with nothing sent; isActive defaults to true.
  if (!org || !BoolField(org->fields, "isActive", true)) return Status::Ok();
  const auto zone = zones_.Get(ZoneNameOf(org->fields));
  const jobs::CivilDate today = zone->LocalDate(now_micros);
  const auto days = MoodDaysOf(org->fields);
  // IsoWeekday numbers Monday 1 to Sunday 7, the same numbering as moodDays.
  if (std::find(days.begin(), days.end(), today.IsoWeekday()) == days.end()) return Status::Ok();
  // Before the local start of day plus kCheckinReminderHour hours (10:00), nothing happens yet.
  if (now_micros < zone->StartOfDay(today) + kCheckinReminderHour * jobs::kMicrosPerHour) {
    return Status::Ok();
  }
  if (auto s = store_.Get(MustPath(StatePath(org_id)), &state); !s.ok()) return s;
  // lastDate equal to today's local date means today was already handled.
  if (state && StringField(state->fields, "lastDate") == today.ToString()) return Status::Ok();

  // The week comes from the local date, so it matches the weekKey a member in this zone would
  // submit.
  const std::string week = jobs::IsoWeekOf(today).Key();
  store::Query users_query;
  users_query.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store_.RunQuery(users_query, &users); !s.ok()) return s;
  store::Query done_query;
  done_query.collection = MustPath("orgs/" + org_id + "/checkins");
  done_query.filters.push_back(MakeFilter("weekKey", store::FilterOp::kEqual, week));
  std::vector<store::Document> done;
  if (auto s = store_.RunQuery(done_query, &done); !s.ok()) return s;
  std::set<std::string> checked_in;
  // Check-in ids are uid_week, so the test below uses that composite rather than a userId field.
  for (const auto& c : done) checked_in.insert(c.path.id());

  const std::string body = CheckinReminderBody(org->fields);
  std::vector<Notification> notes;
  for (const auto& u : users) {
    const std::string uid = u.path.id();
    if (!IsPlainId(uid) || !BoolField(u.fields, "isActive", true)) continue;
    if (checked_in.count(uid + "_" + week)) continue;
    notes.push_back({org_id,
                     uid,
                     "checkin_reminder_" + today.ToString(),
                     "checkin_reminder",
                     "C'est le moment de ton check-in",
                     body,
                     {},
                     std::nullopt});
  }
  // The state is written only after the notifications succeed. If this commit fails, the next tick
  // redoes the day with the same keys.
  if (auto s = WriteNotifications(store_, notes); !s.ok()) return s;
  store::WriteBatch batch;
  // A Set that replaces the whole state document with the day and a server timestamp.
  batch.writes.push_back(store::Write::Set(
      MustPath(StatePath(org_id)), {{"lastDate", today.ToString()}, {"at", ServerTimestamp()}}));
  return store_.Commit(std::move(batch));
}

}  // namespace tessiv::wellbeing
