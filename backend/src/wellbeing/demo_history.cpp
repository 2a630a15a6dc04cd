/*
 * Fills an organisation with generated weekly check-in history. For each active member it draws a
 * mood that drifts from week to week and produces one check-in per past week, some missed and some
 * marked as leave or sickness. The check-ins, their activity entries and their reward moves commit
 * in one transaction per member. Generation is driven by options.seed, and weeks whose check-in
 * already exists are left untouched.
 */
#include "wellbeing/demo_history.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "zidaz/reward_settings.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityWrite;
using common::BoolField;
using common::IsPlainId;
using common::MustPath;
using common::StringField;
using zidaz::MoveResult;
using zidaz::StageMoves;
using zidaz::ZidazMove;

using store::Status;

namespace {

// The five answer dimensions, indexed by d below; weak picks one of them.
constexpr const char* kKeys[] = {"charge", "collaboration", "management", "engagement",
                                 "clarteAutonomie"};

// The three writes one generated week needs, staged together in the member's transaction.
struct Week {
  store::Write checkin;
  ZidazMove credit;
  store::Write activity;
};

}  // namespace

Status SeedCheckinHistory(store::Store& store, const std::string& org_id, int64_t now_micros,
                          const DemoHistoryOptions& options) {
  if (!IsPlainId(org_id)) return Status::InvalidArgument("bad organisation id");
  std::optional<store::Document> org;
  if (auto s = store.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation " + org_id);
  const zidaz::RewardSettings rewards = zidaz::RewardSettingsOf(org->fields);
  jobs::TimeZoneCache zones;
  // Today's date in options.time_zone; it is used only to step back whole weeks.
  const jobs::CivilDate today = zones.Get(options.time_zone)->LocalDate(now_micros);

  store::Query q;
  q.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store.RunQuery(q, &users); !s.ok()) return s;

  std::mt19937 rng(options.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const auto& user : users) {
    const std::string uid = user.path.id();
    if (!IsPlainId(uid) || !BoolField(user.fields, "isActive", true)) continue;
    // Each member has a mood of their own and a dimension that weighs on them.
    double mood = 2.7 + 1.6 * unit(rng);
    const int weak = static_cast<int>(rng() % 5);
    std::vector<Week> weeks;
    // Runs from options.weeks back down to 1, oldest week first. The current week is never
    // generated, and options.weeks of 0 or less generates nothing.
    for (int k = options.weeks; k >= 1; --k) {
      // Each week drifts the mood by less than ±0.3, clamped to [1.6, 4.8].
      mood = std::clamp(mood + (unit(rng) - 0.5) * 0.6, 1.6, 4.8);
      const double roll = unit(rng);
      if (roll < 0.07) continue;  // A missed week.
      // roll below 0.07 skips the week, 0.07 to 0.15 gives on_leave, 0.15 to 0.18 gives sick, and
      // the remaining 82% give working.
      const std::string status = roll < 0.15 ? "on_leave" : roll < 0.18 ? "sick" : "working";
      const jobs::IsoWeek week = jobs::IsoWeekOf(today.AddDays(-7 * k));
      // The week start is midnight of its Monday counted in whole days since the epoch, not local
      // midnight.
      const int64_t week_start = week.monday.DaysSinceEpoch() * jobs::kMicrosPerDay;
      // submittedAt falls 8 to 87 hours after that Monday start.
      const int64_t at = week_start + (8 + static_cast<int64_t>(rng() % 80)) * jobs::kMicrosPerHour;
      const std::string id = uid + "_" + week.Key();
      store::Map fields{{"id", id},
                        {"orgId", org_id},
                        {"userId", uid},
                        {"weekKey", week.Key()},
                        {"year", week.year},
                        {"week", week.week},
                        {"weekStart", store::Timestamp{week_start}},
                        {"submittedAt", store::Timestamp{at}},
                        {"status", status},
                        {"version", 1}};
      if (auto team = StringField(user.fields, "teamId"); !team.empty()) fields["teamId"] = team;
      if (auto svc = StringField(user.fields, "primaryServiceId"); !svc.empty()) {
        fields["serviceId"] = svc;
      }
      if (status == "working") {
        store::Map answers;
        int sum = 0;
        for (int d = 0; d < 5; ++d) {
          // Noise lies in [-0.7, 0.7). For example, mood 3.4 on the weak dimension with noise +0.2
          // gives 2.7, which rounds to 3.
          const double level = mood + (d == weak ? -0.9 : 0.0) + (unit(rng) - 0.5) * 1.4;
          const int value = std::clamp(static_cast<int>(std::lround(level)), 1, 5);
          answers[kKeys[d]] = value;
          sum += value;
        }
        fields["answers"] = std::move(answers);
        // The score is the mean of the five answers, e.g. a sum of 17 gives 3.4.
        fields["score"] = sum / 5.0;
      }
      Week w{
          store::Write::Create(MustPath("orgs/" + org_id + "/checkins/" + id), std::move(fields)),
          {},
          ActivityWrite(org_id, uid, "checkin_" + week.Key(), "checkin", at)};
      // The amount follows the same rule as the live credit: the check-in reward for working and
      // the absence reward otherwise, under the key "checkin_" plus the week.
      w.credit = {org_id,
                  uid,
                  status == "working" ? rewards.checkin : rewards.absence,
                  "earn",
                  "checkin",
                  status == "working" ? "Check-in hebdomadaire" : "Check-in (absence)",
                  "checkin_" + week.Key(),
                  std::nullopt,
                  at};
      weeks.push_back(std::move(w));
    }
    // One member at a time: the check-ins and their credits commit together.
    Status s = store.RunTransaction([&](store::Transaction& tx) {
      std::vector<ZidazMove> moves;
      for (const auto& w : weeks) {
        std::optional<store::Document> existing;
        if (auto st = tx.Get(w.checkin.path, &existing); !st.ok()) return st;
        // An existing check-in also skips its activity entry and its move, so a run repeated over
        // the same weeks adds only the missing ones.
        if (existing) continue;
        tx.Stage(w.checkin);
        tx.Stage(w.activity);
        // Zero rewards stage no move, but the check-in and its activity entry are still written.
        if (w.credit.amount > 0) moves.push_back(w.credit);
      }
      std::vector<MoveResult> results;
      return StageMoves(tx, moves, &results);
    });
    // A failure stops the loop, while the members already committed stay written.
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace tessiv::wellbeing
