/*
 * Reads an organisation's autopilot plan from its blind test addon and creates at most one game
 * per call. The plan is checked first: the addon must exist, the plan must be enabled, the time
 * and weekday must parse and the theme must resolve. The organisation's time zone then gives
 * today's local date. The one day in the next seven that falls on the weekday gets a game at the
 * planned local time, as long as that time is at least two minutes ahead. The id is built from
 * that date, so a repeated run reports success without creating anything.
 */
#include "games/autopilot.h"

#include <cstdio>

#include "common/fields.h"
#include "games/live_game.h"
#include "games/question_bank.h"

namespace tessiv::games {

using common::BoolField;
using common::IntField;
using common::MapField;
using common::MustPath;
using common::StringField;
using store::Status;

std::string AddonPath(const std::string& org_id) { return "orgs/" + org_id + "/addons/blindtest"; }

Status RunAutopilot(store::Store& store, jobs::TimeZoneCache& zones, const std::string& org_id,
                    int64_t now, std::string* created) {
  created->clear();
  std::optional<store::Document> addon, org;
  // A missing addon document returns the read's status, which is Ok, with nothing created.
  if (auto s = store.Get(MustPath(AddonPath(org_id)), &addon); !s.ok() || !addon) return s;
  const store::Map* plan = MapField(addon->fields, "autopilot");
  if (!plan || !BoolField(*plan, "enabled", false)) return Status::Ok();
  const int64_t weekday = IntField(*plan, "weekday").value_or(0);
  int hour = -1, minute = -1;
  // "18:30" gives hour 18 and minute 30; "18" alone reads only one field, and a missing weekday
  // defaults to 0, so either plans nothing.
  if (std::sscanf(StringField(*plan, "time").c_str(), "%d:%d", &hour, &minute) != 2 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || weekday < 1 || weekday > 7) {
    return Status::Ok();  // A schedule that cannot be read plans nothing.
  }
  // Any gameType other than "blindtest", including a missing one, plans a quiz.
  const bool quiz = StringField(*plan, "gameType") != "blindtest";
  const std::string theme = StringField(*plan, "theme");
  const std::string theme_id = quiz ? QuizThemeId(theme) : theme;
  if (theme_id.empty()) return Status::Ok();

  if (auto s = store.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  auto zone = zones.Get(common::OrgTimeZoneName(org ? org->fields : store::Map{}));
  if (!zone) zone = jobs::TimeZone::Utc();
  const jobs::CivilDate today = zone->LocalDate(now);
  // Only one of these seven days can match the weekday. If now is a Wednesday and weekday is 5, d
  // = 2 picks Friday.
  for (int d = 0; d < 7; ++d) {
    const jobs::CivilDate day = today.AddDays(d);
    if (day.IsoWeekday() != weekday) continue;
    const int64_t at =
        zone->StartOfDay(day) + (hour * 3600LL + minute * 60LL) * jobs::kMicrosPerSecond;
    // If the matching day is today and its time is past or less than two minutes away, no other
    // day matches, so this run creates nothing.
    if (at < now + 2 * jobs::kMicrosPerMinute) continue;  // Too late for this week's.
    const std::string id = "autopilot_" + day.ToString();
    NewGame game{quiz,
                 theme,
                 theme_id,
                 IntField(*plan, "questionCount").value_or(10),
                 at,
                 true,
                 IntField(*plan, "minPlayers").value_or(kDefaultMinPlayers),
                 "autopilot"};
    store::Map fields = NewGameFields(game, now);
    fields["source"] = "autopilot";
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Create(MustPath(GamePath(org_id, id)), std::move(fields)));
    Status s = store.Commit(std::move(batch));
    // The game for this date exists already, so the run succeeds and `created` stays empty.
    if (s.code() == store::Code::kAlreadyExists) return Status::Ok();
    if (s.ok()) *created = id;
    return s;
  }
  return Status::Ok();
}

}  // namespace tessiv::games
