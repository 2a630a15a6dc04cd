/*
 * Decides whether check-in fields name a week that is current somewhere on Earth at a given
 * instant, and whether they carry a consistent score. CheckinProblem finds the candidate weeks
 * with WeeksAnywhereAt and checks the week fields against the matching one. It then hands the
 * status, answers and score to ScoreProblem, and the first refusal found is returned.
 */
#include "common/checkin_rules.h"

#include <cmath>

#include "common/fields.h"

namespace tessiv::common {
namespace {

constexpr int64_t kHourMicros = int64_t{3'600} * 1'000'000;
constexpr int64_t kDayMicros = 24 * kHourMicros;

// Floor division, so an instant before the epoch falls on the previous day: -1 µs gives day -1,
// not day 0.
jobs::CivilDate UtcDate(int64_t micros) {
  return jobs::CivilDate::FromDaysSinceEpoch(
      micros >= 0 ? micros / kDayMicros : -((-micros + kDayMicros - 1) / kDayMicros));
}

std::string Refuse(const std::string& field, const std::string& reason) {
  return "Invalid '" + field + "': " + reason + ".";
}

std::string ScoreProblem(const store::Map& fields) {
  const bool working = StringField(fields, "status") == "working";
  const store::Map* answers = MapField(fields, "answers");
  const auto score = NumberField(fields, "score");
  if (!working) {
    if (answers) return Refuse("answers", "only a working week is answered");
    return fields.count("score") ? Refuse("score", "only a working week is scored") : "";
  }
  // Exactly five entries, each checked below, leaves no room for extra keys besides the
  // categories.
  if (!answers || answers->size() != std::size(kCheckinCategories)) {
    return Refuse("answers", "the five categories are expected");
  }
  double sum = 0;
  for (const char* category : kCheckinCategories) {
    const auto value = IntField(*answers, category);
    if (!value || *value < 1 || *value > 5) {
      return Refuse(std::string("answers.") + category, "an integer of 1 to 5 is expected");
    }
    sum += static_cast<double>(*value);
  }
  const double mean = sum / static_cast<double>(std::size(kCheckinCategories));
  // The score must equal the mean within 1e-9: answers 4, 3, 5, 2 and 4 sum to 18, so the score
  // must be 3.6.
  return score && std::fabs(*score - mean) < 1e-9
             ? ""
             : Refuse("score", "it must be the mean of the answers");
}

}  // namespace

std::vector<jobs::IsoWeek> WeeksAnywhereAt(int64_t utc_micros) {
  std::vector<jobs::IsoWeek> weeks;
  // The span runs from UTC−12 to UTC+14. At Monday 06:00 UTC it covers Sunday and Monday, so both
  // ISO weeks are returned. Equal weeks are contiguous, so comparing with the last one kept is
  // enough.
  const jobs::CivilDate first = UtcDate(utc_micros - 12 * kHourMicros);
  const jobs::CivilDate last = UtcDate(utc_micros + 14 * kHourMicros);
  for (jobs::CivilDate d = first; d <= last; d = d.AddDays(1)) {
    jobs::IsoWeek week = jobs::IsoWeekOf(d);
    if (weeks.empty() || weeks.back().Key() != week.Key()) weeks.push_back(week);
  }
  return weeks;
}

std::string CheckinProblem(const store::Map& fields, int64_t at_micros) {
  const std::string key = StringField(fields, "weekKey");
  const jobs::IsoWeek* week = nullptr;
  const auto weeks = WeeksAnywhereAt(at_micros);
  for (const auto& w : weeks) {
    if (w.Key() == key) week = &w;
  }
  if (!week) return Refuse("weekKey", "only the current week can be checked in");
  if (IntField(fields, "year") != week->year) return Refuse("year", "it must be the week's year");
  if (IntField(fields, "week") != week->week) return Refuse("week", "it must be the week's number");
  // Exact match: the Monday's day number times one day in microseconds.
  if (TimeField(fields, "weekStart") != week->monday.DaysSinceEpoch() * kDayMicros) {
    return Refuse("weekStart", "it must be the week's Monday, 00:00 UTC");
  }
  return ScoreProblem(fields);
}

}  // namespace tessiv::common
