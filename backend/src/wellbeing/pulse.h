// The personal pulse: each night, at midnight in the organisation's time zone, every
// member's engagement snapshot (orgs/{org}/users/{uid}/engagement/current) is
// recomputed from check-in regularity, mood and activity. docs/pulse.md gives the
// formula and its regularity ceilings.
#ifndef TESSIV_WELLBEING_PULSE_H_
#define TESSIV_WELLBEING_PULSE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::wellbeing {

struct PulseCheckin {
  std::string week_key;
  std::optional<double> score;  // Working weeks only.
};

struct PulseAction {
  int64_t at_micros = 0;
  std::string kind;
};

struct PulseInputs {
  jobs::CivilDate today;  // In the organisation's time zone.
  int64_t now_micros = 0;
  std::vector<PulseCheckin> checkins;
  std::vector<PulseAction> actions;  // The last 30 days.
};

struct PulseResult {
  int64_t score = 0;
  std::string level;
  std::string gate;  // Empty, "driver_gate" or "full_gate".
  int active_days_7 = 0;
  int active_days_30 = 0;
};

inline constexpr int kRegularityWeeks = 8;
inline constexpr int kMoodWeeks = 4;
inline constexpr int kFullActivityDays = 15;
inline constexpr int kDriverCeiling = 89;
inline constexpr int kFullCeiling = 95;

PulseResult ComputePulse(const PulseInputs& in);
// The `MOOD_LEVELS` id whose range holds `score` (clamped to 0..100).
std::string LevelFor(int64_t score);
// Distinct UTC calendar days among actions at or after now − days × 24 h.
int CountActiveDays(const std::vector<PulseAction>& actions, int days, int64_t now_micros);
// The stored `recentActions`: at most `cap` actions, newest first, holding every UTC
// day that has one (up to `cap` days), so that counting active days on the list gives
// the same figure as counting them on all actions.
std::vector<PulseAction> RecentActions(const std::vector<PulseAction>& actions, std::size_t cap);

class PulseJob {
 public:
  PulseJob(store::Store& store, jobs::TimeZoneCache& zones) : store_(store), zones_(zones) {}

  // Recomputes the organisations whose local day has changed since their last run.
  // Safe to call often (every minute) and to run again after a crash.
  store::Status Tick(int64_t now_micros);
  // Recomputes one organisation for its local day at `now_micros`, unless that day
  // was already done.
  store::Status RunForOrg(const std::string& org_id, int64_t now_micros);

 private:
  store::Status ComputeMember(const std::string& org_id, const std::string& uid,
                              const jobs::CivilDate& today, int64_t now_micros,
                              std::vector<store::Write>* out);

  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_PULSE_H_
