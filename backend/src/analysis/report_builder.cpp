/*
 * Assembles the CODIR report map from a run of weekly statistics documents, and parses the week
 * ids and dates that the weekly report limit relies on. Each scope's documents become WeekPoint
 * values aligned with in.weeks. Series finds the first and last weeks with a published Pulse,
 * which feed the summary and each service's line. Alerts and highlights come from the signals in
 * each scope's final document. MayGenerateAfter compares a previous report's end date with the
 * last completed Sunday.
 */
#include "analysis/report_builder.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "common/fields.h"

namespace tessiv::analysis {

using common::IntField;
using common::MapField;
using common::NumberField;
using common::StringField;
using store::Array;
using store::Map;
using store::Value;

namespace {

constexpr const char* kMonths[] = {"jan", "fév", "mar", "avr", "mai", "jun",
                                   "jul", "aoû", "sep", "oct", "nov", "déc"};

double Round1(double v) { return std::round(v * 10) / 10; }

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

std::string DayMonthYear(jobs::CivilDate d) {
  return TwoDigits(d.day) + "/" + TwoDigits(d.month) + "/" + std::to_string(d.year);
}

// The published figures of a weekly document; empty for a withheld or missing week.
struct WeekPoint {
  bool published = false;
  std::optional<double> pulse, mood;
  double rate = 0;
  int respondents = 0, members = 0;
};

WeekPoint PointOf(const Map* weekly) {
  WeekPoint p;
  if (!weekly) return p;
  // The member count is the roster's size, not an answer: withheld weeks keep it.
  p.members = static_cast<int>(IntField(*weekly, "memberCount").value_or(0));
  // An anonymised week, or one without a check-in map, stays unpublished with zero rate and
  // respondents and no scores.
  if (common::BoolField(*weekly, "isAnonymized", false)) return p;
  const Map* checkin = MapField(*weekly, "checkin");
  if (!checkin) return p;
  p.published = true;
  p.rate = NumberField(*checkin, "rate").value_or(0);
  p.respondents = static_cast<int>(IntField(*checkin, "respondentCount").value_or(0));
  p.pulse = NumberField(*weekly, "pulseScore");
  if (const Map* mood = MapField(*weekly, "mood")) p.mood = NumberField(*mood, "global");
  return p;
}

struct Series {
  std::vector<WeekPoint> points;  // One per week.

  // Returns the latest week that is both published and scored, or null; First does the same from
  // the start, so pulse is dereferenced only through them.
  const WeekPoint* Last() const {
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
      if (it->published && it->pulse) return &*it;
    }
    return nullptr;
  }
  const WeekPoint* First() const {
    for (const auto& p : points) {
      if (p.published && p.pulse) return &p;
    }
    return nullptr;
  }
};

Series SeriesOf(const ReportInputs& in, const std::string& scope) {
  Series s;
  const auto it = in.weekly.find(scope);
  for (std::size_t w = 0; w < in.weeks.size(); ++w) {
    // The w-th document belongs to the w-th week; a scope with no entry or too few documents gets
    // unpublished points.
    const Map* doc = it != in.weekly.end() && w < it->second.size() ? it->second[w] : nullptr;
    s.points.push_back(PointOf(doc));
  }
  return s;
}

// The last week's signals of a published scope.
const Array* SignalsOf(const ReportInputs& in, const std::string& scope) {
  const auto it = in.weekly.find(scope);
  // Only the final document is read, and only when published; a null final document gives an
  // unpublished point, so back() is non-null below.
  if (it == in.weekly.end() || it->second.empty() || !PointOf(it->second.back()).published) {
    return nullptr;
  }
  const auto found = it->second.back()->find("insights");
  if (found == it->second.back()->end() || found->second.type() != Value::Type::kArray) {
    return nullptr;
  }
  return &found->second.as_array();
}

int AlertCount(const Array* signals) {
  int n = 0;
  if (!signals) return n;
  for (const auto& s : *signals) {
    if (s.type() != Value::Type::kMap) continue;
    const std::string severity = StringField(s.as_map(), "severity");
    n += severity == "critical" || severity == "warning";
  }
  return n;
}

}  // namespace

// Accepts exactly "YYYY-Www", weeks 1 to 53. ISO week 1 holds 4 January, so its Monday lies
// weekday-minus-one days earlier: if that day is a Thursday (4) the move is 3 days, and week 3
// adds 14 more.
bool MondayOfWeek(const std::string& week_id, jobs::CivilDate* monday) {
  int year = 0, week = 0;
  if (week_id.size() != 8 || std::sscanf(week_id.c_str(), "%4d-W%2d", &year, &week) != 2 ||
      week < 1 || week > 53) {
    return false;
  }
  const jobs::CivilDate jan4{year, 1, 4};
  *monday = jan4.AddDays(1 - jan4.IsoWeekday()).AddDays(7LL * (week - 1));
  return true;
}

bool ParseReportDate(const std::string& text, int current_year, jobs::CivilDate* out) {
  int day = 0, month = 0, year = current_year;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%2d/%2d/%4d%c", &day, &month, &year, &tail);
  // Two fields are accepted only as exactly "dd/mm", with the year left at current_year; a fourth
  // conversion means text after the year.
  if (n == 2 && text.size() != 5) return false;
  if (n != 2 && n != 3) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const jobs::CivilDate date{year, month, day};
  // A day past the month's end ("31/02") is not a date.
  if (jobs::CivilDate::FromDaysSinceEpoch(date.DaysSinceEpoch()) != date) return false;
  *out = date;
  return true;
}

bool MayGenerateAfter(const std::string& period_end, jobs::CivilDate today) {
  jobs::CivilDate end;
  if (!ParseReportDate(period_end, today.year, &end)) return true;
  const int weekday = today.IsoWeekday();
  // On a Sunday the week is not over, so the previous Sunday is used. A report ending on that
  // Sunday therefore blocks until the following Monday; an unreadable end date never blocks.
  const jobs::CivilDate last_sunday = today.AddDays(weekday == 7 ? -7 : -weekday);
  return end < last_sunday;
}

Map BuildReport(const ReportInputs& in) {
  Map report;
  jobs::CivilDate first_monday, last_monday;
  if (!in.weeks.empty()) {
    MondayOfWeek(in.weeks.front(), &first_monday);
    MondayOfWeek(in.weeks.back(), &last_monday);
  }
  const jobs::CivilDate last_sunday = last_monday.AddDays(6);
  report["periodStart"] = DayMonthYear(first_monday);
  report["periodEnd"] = DayMonthYear(last_sunday);
  report["title"] =
      "Rapport CODIR du " + DayMonthYear(first_monday) + " au " + DayMonthYear(last_sunday);

  const Series global = SeriesOf(in, "global");
  Array weekly_data;
  for (std::size_t w = 0; w < in.weeks.size(); ++w) {
    const WeekPoint& p = global.points[w];
    // Weeks without a published Pulse are left out of the chart, so labels can skip weeks; a
    // missing mood shows as 0.
    if (!p.published || !p.pulse) continue;
    jobs::CivilDate monday;
    MondayOfWeek(in.weeks[w], &monday);
    weekly_data.push_back(
        Map{{"weekLabel", std::to_string(monday.day) + " " + kMonths[monday.month - 1]},
            {"healthScore", Round1(*p.pulse)},
            {"participation", Round1(p.rate)},
            {"moodGlobal", Round1(p.mood.value_or(0))}});
  }
  report["weeklyData"] = std::move(weekly_data);

  // Services that published their last week, with the ids of their sub-services.
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& s : in.services) {
    if (!s.parent_id.empty()) children[s.parent_id].push_back(s.id);
  }
  Array services, alerts, highlights;
  std::set<std::string> highlight_titles;
  const auto collect = [&](const std::string& scope, const std::string& name) {
    const Array* signals = SignalsOf(in, scope);
    if (!signals) return;
    for (const auto& item : *signals) {
      if (item.type() != Value::Type::kMap) continue;
      const Map& s = item.as_map();
      const std::string severity = StringField(s, "severity");
      if (severity == "critical" || severity == "warning") {
        alerts.push_back(Map{{"severity", severity},
                             {"title", StringField(s, "title")},
                             {"description", StringField(s, "description")},
                             {"serviceName", name},
                             {"weeksAffected", IntField(s, "weeksAffected").value_or(1)}});
      } else if (severity == "success" && highlight_titles.insert(StringField(s, "title")).second) {
        highlights.push_back(Map{{"title", StringField(s, "title")},
                                 {"description", StringField(s, "description")}});
      }
    }
  };
  collect("global", "Organisation");
  for (const auto& s : in.services) {
    const Series series = SeriesOf(in, s.id);
    const WeekPoint* last = series.Last();
    // A service is listed, and its signals collected, only if its latest scored week is the final
    // week. First is then non-null, and the delta runs from the earliest scored week.
    if (!last || &series.points.back() != last) continue;  // Withheld or silent last week.
    Array ids;
    for (const auto& id : children[s.id]) ids.push_back(id);
    services.push_back(Map{{"serviceId", s.id},
                           {"serviceName", s.name},
                           {"healthScore", Round1(*last->pulse)},
                           {"healthScoreDelta", Round1(*last->pulse - *series.First()->pulse)},
                           {"participation", Round1(last->rate)},
                           {"alertsCount", AlertCount(SignalsOf(in, s.id))},
                           {"childrenIds", std::move(ids)}});
    collect(s.id, s.name);
  }

  // Counts are taken after collection, so they match the arrays; scores stay 0 when the
  // organisation has no scored week.
  Map summary{{"healthScore", 0.0},
              {"healthScoreDelta", 0.0},
              {"participation", 0.0},
              {"participationDelta", 0.0},
              {"activeMembers", 0},
              {"totalMembers", 0},
              {"alertsCount", static_cast<int64_t>(alerts.size())},
              {"highlightsCount", static_cast<int64_t>(highlights.size())},
              {"servicesCount", static_cast<int64_t>(services.size())}};
  // Taken from the final week even if it was withheld, since PointOf reads the roster size before
  // the anonymity test.
  if (!global.points.empty()) summary["totalMembers"] = global.points.back().members;
  if (const WeekPoint* last = global.Last()) {
    const WeekPoint* first = global.First();
    summary["healthScore"] = Round1(*last->pulse);
    summary["healthScoreDelta"] = Round1(*last->pulse - *first->pulse);
    summary["participation"] = Round1(last->rate);
    summary["participationDelta"] = Round1(last->rate - first->rate);
    summary["activeMembers"] = last->respondents;
  }
  report["summary"] = std::move(summary);
  report["services"] = std::move(services);
  report["alerts"] = std::move(alerts);
  report["highlights"] = std::move(highlights);
  return report;
}

}  // namespace tessiv::analysis
