/*
 * Turns the statistics documents published for one scope into a ScopeFigures value.
 * LoadScopeFigures reads the scope's weekly, pulse and analytics documents under
 * orgs/{org}/managerStats and passes whichever exist to FiguresFromDocuments. That function fills
 * the result in layers. The scope name and week are always set, and the roster size and threshold
 * are set once a weekly document exists. The check-in, pulse, mood, dimension and signal figures
 * are set only for a week that is not anonymised and has a `checkin` map. The KPIs and history
 * length are set only when the rolling documents name the same week.
 */
#include "analysis/scope_figures.h"

#include "common/fields.h"
#include "manager/engine.h"
#include "manager/figures.h"

namespace tessiv::analysis {

using common::IntField;
using common::MapField;
using common::NumberField;
using common::StringField;

namespace {

// Looks up a number one map deep, for example kpis.healthScore; an absent inner map gives nullopt,
// the same as an absent key.
std::optional<double> NumberAt(const store::Map& fields, const std::string& map_key,
                               const std::string& key) {
  const store::Map* inner = MapField(fields, map_key);
  return inner ? NumberField(*inner, key) : std::nullopt;
}

// Counts the entries of `checkinHistory` without looking inside them, so five empty maps count as
// five weeks; a missing or non-array field counts as 0.
int PublishedPoints(const store::Map& analytics) {
  const auto it = analytics.find("checkinHistory");
  if (it == analytics.end() || it->second.type() != store::Value::Type::kArray) return 0;
  return static_cast<int>(it->second.as_array().size());
}

// Keeps the published order of the insights; entries that are not maps are skipped, and a missing
// or non-array `insights` gives an empty list.
std::vector<SignalFigure> SignalsOf(const store::Map& weekly) {
  std::vector<SignalFigure> out;
  const auto it = weekly.find("insights");
  if (it == weekly.end() || it->second.type() != store::Value::Type::kArray) return out;
  for (const auto& item : it->second.as_array()) {
    if (item.type() != store::Value::Type::kMap) continue;
    const store::Map& m = item.as_map();
    // An insight without `weeksAffected` counts as one week, matching the struct default.
    SignalFigure s{StringField(m, "type"),
                   StringField(m, "severity"),
                   StringField(m, "title"),
                   StringField(m, "description"),
                   static_cast<int>(IntField(m, "weeksAffected").value_or(1)),
                   common::StringList(m, "suggestedActions")};
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

ScopeFigures FiguresFromDocuments(const std::string& scope_name, const std::string& week_id,
                                  const store::Map* weekly, const store::Map* pulse,
                                  const store::Map* analytics) {
  ScopeFigures f;
  f.scope_name = scope_name;
  f.week_id = week_id;
  // With no weekly document, `has_data` stays false and the threshold keeps its default of 5; this
  // is the "no answers" case.
  if (!weekly) return f;
  f.threshold = static_cast<int>(IntField(*weekly, "anonymityThreshold").value_or(5));
  f.members = static_cast<int>(IntField(*weekly, "memberCount").value_or(0));
  f.anonymized = common::BoolField(*weekly, "isAnonymized", false);
  const store::Map* checkin = MapField(*weekly, "checkin");
  // Returns before `has_data` is set, so an anonymised week carries nothing beyond the roster size
  // and threshold read above.
  if (f.anonymized || !checkin) return f;
  f.has_data = true;
  f.respondents = static_cast<int>(IntField(*checkin, "respondentCount").value_or(0));
  f.rate = NumberField(*checkin, "rate");
  f.rate_trend = NumberField(*checkin, "rateTrend");
  // The absence total is read only when `absences` is a map; otherwise it stays 0.
  if (const store::Map* absences = MapField(*checkin, "absences")) {
    f.absences = static_cast<int>(IntField(*absences, "total").value_or(0));
  }
  f.pulse = NumberField(*weekly, "pulseScore");
  f.pulse_delta = NumberField(*weekly, "pulseDelta");
  if (const store::Map* mood = MapField(*weekly, "mood")) {
    f.mood = NumberField(*mood, "global");
    f.mood_trend = NumberField(*mood, "globalTrend");
    if (const store::Map* categories = MapField(*mood, "categories")) {
      // Walks the fixed key list rather than the map, so the dimensions keep that order and take
      // their labels by the same index. A category without an average is dropped, shortening the
      // vector, and a missing trend counts as 0.
      for (std::size_t k = 0; k < manager::kCategoryKeys.size(); ++k) {
        const store::Map* c = MapField(*categories, manager::kCategoryKeys[k]);
        const auto average = c ? NumberField(*c, "average") : std::nullopt;
        if (!average) continue;
        f.dimensions.push_back({manager::kCategoryKeys[k], manager::kCategoryLabels[k], *average,
                                NumberField(*c, "trend").value_or(0)});
      }
    }
  }
  f.signals = SignalsOf(*weekly);
  // The pulse and analytics documents roll forward; they describe this week only while
  // their `weekId` says so.
  if (pulse && StringField(*pulse, "weekId") == week_id) {
    // A pulse document left over from another week leaves all four KPIs as nullopt.
    f.health = NumberAt(*pulse, "kpis", "healthScore");
    f.stability = NumberAt(*pulse, "kpis", "stability");
    f.engagement = NumberAt(*pulse, "kpis", "engagement");
    f.trend = NumberAt(*pulse, "kpis", "trend");
  }
  if (analytics && StringField(*analytics, "weekId") == week_id) {
    // A stale analytics document leaves `history_weeks` at 0.
    f.history_weeks = PublishedPoints(*analytics);
  }
  return f;
}

store::Status LoadScopeFigures(store::Store& store, const std::string& org_id,
                               const std::string& scope_key, const std::string& scope_name,
                               const std::string& week_id, ScopeFigures* out) {
  const std::string base = "orgs/" + org_id + "/managerStats/";
  std::optional<store::Document> weekly, pulse, analytics;
  // All three reads share one loop; the first failing status is returned at once and `*out` is
  // left untouched.
  for (auto [id, doc] : {std::pair{manager::WeeklyDocId(scope_key, week_id), &weekly},
                         std::pair{manager::PulseDocId(scope_key), &pulse},
                         std::pair{manager::AnalyticsDocId(scope_key), &analytics}}) {
    if (auto s = store.Get(common::MustPath(base + id), doc); !s.ok()) return s;
  }
  *out = FiguresFromDocuments(scope_name, week_id, weekly ? &weekly->fields : nullptr,
                              pulse ? &pulse->fields : nullptr,
                              analytics ? &analytics->fields : nullptr);
  return store::Status::Ok();
}

}  // namespace tessiv::analysis
