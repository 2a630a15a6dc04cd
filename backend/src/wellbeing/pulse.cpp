/*
 * Computes a daily engagement score and level for each active member from their check-ins and
 * their activity entries. PulseJob::Tick visits each active organisation. RunForOrg works out the
 * organisation's local date, does nothing if that date is already marked done, and otherwise
 * builds one engagement write per member through ComputeMember, committing them in batches.
 * ComputePulse, LevelFor, CountActiveDays and RecentActions work only on their inputs and never
 * touch the store. The score weighs check-in regularity 35, mood 25 and active days 40, and is
 * then capped by gates that require recent daily activity.
 */
#include "wellbeing/pulse.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityPath;
using common::BoolField;
using common::ForEachActiveOrganisation;
using common::IntField;
using common::IsPlainId;
using common::MakeFilter;
using common::MapField;
using common::MustPath;
using common::NumberField;
using common::ServerTimestamp;
using common::StringField;
using common::TimeField;
using common::UserPath;

using store::Status;

namespace {

constexpr int kActivityWindowDays = 30;
// The most entries stored in an engagement document's recentActions.
constexpr std::size_t kMaxRecentActions = 60;
// RunForOrg commits once the pending writes reach this count; each member adds one write.
constexpr std::size_t kWritesPerCommit = 400;

// Division rounding toward negative infinity, so times before the epoch fall on the right day
// index. For example, FloorDiv(-7, 2) is -4, while -7 / 2 is -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string StatePath(const std::string& org) { return "orgs/" + org + "/serverState/pulse"; }
std::string EngagementPath(const std::string& org, const std::string& uid) {
  return UserPath(org, uid) + "/engagement/current";
}

}  // namespace

// The score is clamped to 0–100 first. For example, 74 is "consistent" and 75 is "driver".
std::string LevelFor(int64_t score) {
  score = std::clamp<int64_t>(score, 0, 100);
  if (score >= 90) return "leader";
  if (score >= 75) return "driver";
  if (score >= 60) return "consistent";
  if (score >= 40) return "engaged";
  if (score >= 20) return "explorer";
  return "starter";
}

// Days are whole kMicrosPerDay spans counted from the epoch, not local dates. The window starts
// partway through a day, so up to days + 1 distinct days can count. Actions after now_micros are
// counted too.
int CountActiveDays(const std::vector<PulseAction>& actions, int days, int64_t now_micros) {
  const int64_t from = now_micros - days * jobs::kMicrosPerDay;
  std::set<int64_t> seen;
  for (const auto& a : actions) {
    if (a.at_micros >= from) seen.insert(FloorDiv(a.at_micros, jobs::kMicrosPerDay));
  }
  return static_cast<int>(seen.size());
}

// The sort is stable, so actions with the same time keep their input order. The output is newest
// first and holds at most cap entries.
std::vector<PulseAction> RecentActions(const std::vector<PulseAction>& actions, std::size_t cap) {
  std::vector<PulseAction> sorted = actions;
  std::stable_sort(sorted.begin(), sorted.end(), [](const PulseAction& a, const PulseAction& b) {
    return a.at_micros > b.at_micros;
  });
  // First the newest action of each day, so that a busy fortnight cannot push older
  // active days out of the list and lower the count the client reads from it; then the
  // other actions, newest first, as room allows.
  std::vector<bool> keep(sorted.size(), false);
  std::set<int64_t> days;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sorted.size() && kept < cap; ++i) {
    if (days.insert(FloorDiv(sorted[i].at_micros, jobs::kMicrosPerDay)).second) {
      keep[i] = true;
      ++kept;
    }
  }
  for (std::size_t i = 0; i < sorted.size() && kept < cap; ++i) {
    if (!keep[i]) {
      keep[i] = true;
      ++kept;
    }
  }
  std::vector<PulseAction> out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (keep[i]) out.push_back(sorted[i]);
  }
  return out;
}

// regular counts the weeks before this one that have a check-in, up to kRegularityWeeks of them,
// plus this week once done. With every week done it reaches kRegularityWeeks + 1, and the min caps
// regularity at 1.
PulseResult ComputePulse(const PulseInputs& in) {
  std::set<std::string> done;
  for (const auto& c : in.checkins) done.insert(c.week_key);

  // Regularity: the eight weeks before this one, with this one counted once it is done,
  // so a new Monday does not lower anybody's pulse.
  int regular = done.count(jobs::IsoWeekOf(in.today).Key()) ? 1 : 0;
  for (int k = 1; k <= kRegularityWeeks; ++k) {
    regular += done.count(jobs::IsoWeekOf(in.today.AddDays(-7 * k)).Key()) ? 1 : 0;
  }
  const double regularity = std::min(1.0, regular / static_cast<double>(kRegularityWeeks));

  // Mood: working scores of this week and the previous kMoodWeeks weeks; neutral
  // without any, so absences neither help nor hurt.
  std::set<std::string> mood_weeks;
  for (int k = 0; k <= kMoodWeeks; ++k) {
    mood_weeks.insert(jobs::IsoWeekOf(in.today.AddDays(-7 * k)).Key());
  }
  double sum = 0;
  int n = 0;
  for (const auto& c : in.checkins) {
    // Only check-ins that carry a score count here, and a week with several check-ins counts each
    // of them.
    if (c.score && mood_weeks.count(c.week_key)) {
      sum += std::clamp(*c.score, 1.0, 5.0);
      ++n;
    }
  }
  // Scores clamped to 1–5 are mapped onto 0–1; for example, an average of 4 gives 0.75.
  const double mood = n ? (sum / n - 1.0) / 4.0 : 0.5;

  PulseResult r;
  r.active_days_7 = CountActiveDays(in.actions, 7, in.now_micros);
  r.active_days_30 = CountActiveDays(in.actions, kActivityWindowDays, in.now_micros);
  const double activity = std::min(1.0, r.active_days_30 / static_cast<double>(kFullActivityDays));

  // Example: regularity 1, mood 0.75 and activity 0.5 give 35 + 18.75 + 20 = 73.75, which rounds
  // to 74, "consistent".
  const double raw = 35.0 * regularity + 25.0 * mood + 40.0 * activity;
  r.score = std::clamp<int64_t>(std::llround(raw), 0, 100);
  // At most one gate applies, and the driver gate, which needs five active days in the last seven,
  // is checked first.
  if (r.score > kDriverCeiling && r.active_days_7 < 5) {
    r.score = kDriverCeiling;
    r.gate = "driver_gate";
  } else if (r.score > kFullCeiling && r.active_days_7 < 7 && r.active_days_30 < 21) {
    r.score = kFullCeiling;
    r.gate = "full_gate";
  }
  r.level = LevelFor(r.score);
  return r;
}

Status PulseJob::Tick(int64_t now_micros) {
  return ForEachActiveOrganisation(
      store_, "pulse", [&](const std::string& org) { return RunForOrg(org, now_micros); });
}

// The time zone comes from the organisation's timeZone, then from settings.timeZone, then from the
// default. A state document already naming today makes the run a no-op, so ticks can repeat within
// a day.
Status PulseJob::RunForOrg(const std::string& org_id, int64_t now_micros) {
  std::optional<store::Document> org, state;
  if (auto s = store_.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation " + org_id);
  std::string zone_name = StringField(org->fields, "timeZone");
  if (const store::Map* settings = MapField(org->fields, "settings");
      zone_name.empty() && settings) {
    zone_name = StringField(*settings, "timeZone");
  }
  if (zone_name.empty()) zone_name = jobs::kDefaultTimeZone;
  const jobs::CivilDate today = zones_.Get(zone_name)->LocalDate(now_micros);
  if (auto s = store_.Get(MustPath(StatePath(org_id)), &state); !s.ok()) return s;
  if (state && StringField(state->fields, "lastDate") == today.ToString()) return Status::Ok();

  store::Query q;
  q.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store_.RunQuery(q, &users); !s.ok()) return s;
  std::vector<store::Write> writes;
  for (const auto& user : users) {
    if (!IsPlainId(user.path.id()) || !BoolField(user.fields, "isActive", true)) continue;
    if (auto s = ComputeMember(org_id, user.path.id(), today, now_micros, &writes); !s.ok()) {
      return s;
    }
    // Flushing here keeps each commit near kWritesPerCommit writes, since each member adds one.
    if (writes.size() >= kWritesPerCommit) {
      store::WriteBatch batch;
      batch.writes = std::move(writes);
      if (auto s = store_.Commit(std::move(batch)); !s.ok()) return s;
      writes.clear();
    }
  }
  // The day is marked done last: a crash part-way redoes the whole day, and members
  // already written keep their previous score (their snapshot names today).
  writes.push_back(store::Write::Set(
      MustPath(StatePath(org_id)), {{"lastDate", today.ToString()}, {"ranAt", ServerTimestamp()}}));
  store::WriteBatch batch;
  batch.writes = std::move(writes);
  return store_.Commit(std::move(batch));
}

Status PulseJob::ComputeMember(const std::string& org_id, const std::string& uid,
                               const jobs::CivilDate& today, int64_t now_micros,
                               std::vector<store::Write>* out) {
  PulseInputs in;
  in.today = today;
  in.now_micros = now_micros;

  store::Query checkins;
  checkins.collection = MustPath("orgs/" + org_id + "/checkins");
  checkins.filters.push_back(MakeFilter("userId", store::FilterOp::kEqual, uid));
  checkins.order = store::OrderBy{store::FieldPath({"weekStart"}), true};
  checkins.limit = kRegularityWeeks + 4;
  std::vector<store::Document> docs;
  if (auto s = store_.RunQuery(checkins, &docs); !s.ok()) return s;
  for (const auto& d : docs) {
    const std::string status = StringField(d.fields, "status");
    PulseCheckin c{StringField(d.fields, "weekKey"), std::nullopt};
    // A check-in with another status still counts its week for regularity but carries no score
    // into the mood.
    if (status.empty() || status == "working") c.score = NumberField(d.fields, "score");
    in.checkins.push_back(std::move(c));
  }

  store::Query activity;
  activity.collection = MustPath(ActivityPath(org_id, uid));
  activity.filters.push_back(
      MakeFilter("at", store::FilterOp::kGreaterEqual,
                 store::Timestamp{now_micros - kActivityWindowDays * jobs::kMicrosPerDay}));
  activity.order = store::OrderBy{store::FieldPath({"at"}), true};
  if (auto s = store_.RunQuery(activity, &docs); !s.ok()) return s;
  for (const auto& d : docs) {
    if (auto at = TimeField(d.fields, "at")) {
      in.actions.push_back({*at, StringField(d.fields, "kind")});
    }
  }

  std::optional<store::Document> current;
  const auto path = MustPath(EngagementPath(org_id, uid));
  if (auto s = store_.Get(path, &current); !s.ok()) return s;
  const PulseResult r = ComputePulse(in);
  // Without an engagement document, the previous score equals the new one.
  int64_t previous = r.score;
  if (current) {
    // A second run on the same day keeps the day before's score as the comparison.
    const bool same_day = StringField(current->fields, "computedFor") == today.ToString();
    previous =
        IntField(current->fields, same_day ? "previousScore" : "moodScore").value_or(r.score);
  }

  store::Array recent;
  for (const auto& a : RecentActions(in.actions, kMaxRecentActions)) {
    recent.push_back(store::Map{{"at", store::Timestamp{a.at_micros}}, {"kind", a.kind}});
  }
  store::Map fields{{"moodScore", r.score},
                    {"previousScore", previous},
                    {"level", r.level},
                    {"recentActions", std::move(recent)},
                    {"computedFor", today.ToString()},
                    {"updatedAt", ServerTimestamp()}};
  if (!r.gate.empty()) fields["regularityGate"] = r.gate;
  out->push_back(store::Write::Set(path, std::move(fields)));
  return Status::Ok();
}

}  // namespace tessiv::wellbeing
