/*
 * Computes and stores each active organisation's manager statistics once per local day.
 * StatsJob::Tick visits the organisations. RunForOrg skips one whose state document already holds
 * today's local date; otherwise ComputeWeek recomputes the previous ISO week. ComputeWeek builds
 * OrgInputs: history week ids from WeeksEndingWith, the anonymity threshold, active services and
 * members, those weeks' check-ins, and through LoadActivity the gifts, flash-mood answers, games
 * and duels. It passes them to ComputeStatistics and writes three documents per scope in batches;
 * the state document is written only after every batch succeeds.
 */
#include "manager/stats_job.h"

#include <cstdio>
#include <functional>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "manager/anonymity.h"

namespace tessiv::manager {

using common::BoolField;
using common::IntField;
using common::IsPlainId;
using common::MakeFilter;
using common::MapField;
using common::MustPath;
using common::NumberField;
using common::StringField;
using common::TimeField;
using store::Status;

namespace {

// ComputeWeek splits its writes into commits of at most this many, so 450 writes become commits of
// 400 and 50.
constexpr std::size_t kWritesPerCommit = 400;

std::string StatePath(const std::string& org) {
  return "orgs/" + org + "/serverState/managerStats";
}

Status RunQuery(store::Store& store, const std::string& collection,
                std::vector<store::Filter> filters, std::vector<store::Document>* out) {
  store::Query q;
  q.collection = MustPath(collection);
  q.filters = std::move(filters);
  return store.RunQuery(q, out);
}

std::string WeekOf(const jobs::TimeZone& zone, int64_t micros) {
  // The week comes from the local date in the organisation's zone, so an instant near midnight can
  // fall in a different week than its UTC date.
  return jobs::IsoWeekOf(zone.LocalDate(micros)).Key();
}

// The first instant of a week id's Monday, in the organisation's time zone.
int64_t WeekStart(const jobs::TimeZone& zone, const std::string& week_id) {
  int year = 0, week = 0;
  // This expects "YYYY-Www"; an id that does not parse gives 0.
  if (std::sscanf(week_id.c_str(), "%4d-W%2d", &year, &week) != 2) return 0;
  const jobs::CivilDate jan4{year, 1, 4};
  // ISO week 1 holds 4 January. Stepping back IsoWeekday - 1 days reaches that week's Monday, then
  // 7 × (week - 1) days go forward. If 4 January is a Thursday, Monday is 1 January and week 3
  // starts on 15 January.
  return zone.StartOfDay(jan4.AddDays(1 - jan4.IsoWeekday()).AddDays(7LL * (week - 1)));
}

// Visits the documents of a collection whose `time_field` lies in one of the weeks read,
// with that week.
Status ForEachInWeeks(
    store::Store& store, const std::string& collection, std::vector<store::Filter> filters,
    const char* time_field, int64_t from, const jobs::TimeZone& zone,
    const std::set<std::string>& weeks,
    const std::function<Status(const store::Document&, const std::string&)>& visit) {
  // The query bounds time from below only; later documents are dropped by the week-set check
  // below.
  filters.push_back(MakeFilter(time_field, store::FilterOp::kGreaterEqual, store::Timestamp{from}));
  std::vector<store::Document> docs;
  if (auto s = RunQuery(store, collection, std::move(filters), &docs); !s.ok()) return s;
  for (const auto& d : docs) {
    const auto at = TimeField(d.fields, time_field);
    // Documents without the time field are skipped.
    if (!at) continue;
    const std::string week = WeekOf(zone, *at);
    if (!weeks.count(week)) continue;
    // The first failing visit stops the walk and returns its status.
    if (auto s = visit(d, week); !s.ok()) return s;
  }
  return Status::Ok();
}

Status LoadActivity(store::Store& store, const std::string& org, const jobs::TimeZone& zone,
                    int64_t from, const std::set<std::string>& weeks, OrgInputs* in) {
  const std::string base = "orgs/" + org + "/";
  const auto add = [in](ActivityInput::Kind kind, std::string uid, const std::string& week,
                        std::string ref, int64_t amount = 0) {
    // Entries are built positionally: kind, uid, week, reference and amount, then no value and
    // zero for the last two members.
    in->activity.push_back({kind, std::move(uid), week, std::move(ref), amount, std::nullopt, 0});
  };
  if (auto s = ForEachInWeeks(store, base + "gifts",
                              {MakeFilter("status", store::FilterOp::kEqual, "completed")},
                              "createdAt", from, zone, weeks,
                              [&](const store::Document& g, const std::string& week) {
                                // Each completed gift counts for its sender, with a missing amount
                                // read as 0.
                                add(ActivityInput::Kind::kGift, StringField(g.fields, "senderUid"),
                                    week, g.path.id(), IntField(g.fields, "amount").value_or(0));
                                return Status::Ok();
                              });
      !s.ok()) {
    return s;
  }
  // Answers come within three days of their flash mood's creation.
  std::vector<store::Document> moods;
  // Flash moods created up to three days before the window are read, so answers in the window's
  // first days to earlier flash moods still count.
  if (auto s = RunQuery(store, base + "flashmoods",
                        {MakeFilter("createdAt", store::FilterOp::kGreaterEqual,
                                    store::Timestamp{from - 3 * jobs::kMicrosPerDay})},
                        &moods);
      !s.ok()) {
    return s;
  }
  for (const auto& mood : moods) {
    std::vector<store::Document> answers;
    // Responses are read with one query per flash mood.
    if (auto s = RunQuery(store, mood.path.str() + "/responses", {}, &answers); !s.ok()) return s;
    for (const auto& a : answers) {
      // When respondedAt is missing, the response document's creation time is used instead.
      const int64_t at = TimeField(a.fields, "respondedAt").value_or(a.create_time.micros);
      const std::string week = WeekOf(zone, at);
      if (weeks.count(week))
        add(ActivityInput::Kind::kFlashMood, a.path.id(), week, mood.path.id());
    }
  }
  // Everyone who joined a live game that was played counts once for it, in the week it
  // was scheduled.
  if (auto s = ForEachInWeeks(
          store, base + "addons/blindtest/games",
          {MakeFilter("status", store::FilterOp::kEqual, "finished")}, "scheduledAt", from, zone,
          weeks,
          [&](const store::Document& game, const std::string& week) {
            std::vector<store::Document> players;
            if (auto s = RunQuery(store, game.path.str() + "/players", {}, &players); !s.ok()) {
              return s;
            }
            for (const auto& p : players) {
              // Each player document's id counts once for this game.
              add(ActivityInput::Kind::kGame, p.path.id(), week, game.path.id());
            }
            return Status::Ok();
          });
      !s.ok()) {
    return s;
  }
  // A duel counts the players who submitted their answers, in the week it was settled.
  if (auto s = ForEachInWeeks(store, base + "challenges", {}, "completedAt", from, zone, weeks,
                              [&](const store::Document& duel, const std::string& week) {
                                // Each side counts only when its stats map is present, so a duel
                                // with both sides submitted adds two entries.
                                for (const auto& [stats, uid] :
                                     {std::pair{"creatorStats", "creatorUid"},
                                      std::pair{"opponentStats", "opponentUid"}}) {
                                  if (MapField(duel.fields, stats)) {
                                    add(ActivityInput::Kind::kChallenge,
                                        StringField(duel.fields, uid), week, duel.path.id());
                                  }
                                }
                                return Status::Ok();
                              });
      !s.ok()) {
    return s;
  }
  // Events add their participations here once they exist; the engine already counts them.
  return Status::Ok();
}

}  // namespace

Status LoadOrgInputs(store::Store& store, const std::string& org_id, const jobs::TimeZone& zone,
                     OrgInputs* in) {
  // The id is checked before it is spliced into any path.
  if (!IsPlainId(org_id)) return Status::InvalidArgument("bad organisation id");
  std::optional<store::Document> org;
  if (auto s = store.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation " + org_id);
  in->threshold = common::OrgAnonymityThreshold(org->fields);

  std::vector<store::Document> docs;
  if (auto s = RunQuery(store, "orgs/" + org_id + "/services", {}, &docs); !s.ok()) return s;
  for (const auto& d : docs) {
    // Inactive services and ids that are not plain are skipped; a missing isActive counts as
    // active.
    if (!IsPlainId(d.path.id()) || !BoolField(d.fields, "isActive", true)) continue;
    in->services.push_back(
        {d.path.id(), StringField(d.fields, "name"), StringField(d.fields, "parentId")});
  }
  if (auto s = RunQuery(store, "orgs/" + org_id + "/users", {}, &docs); !s.ok()) return s;
  for (const auto& d : docs) {
    if (!IsPlainId(d.path.id()) || !BoolField(d.fields, "isActive", true)) continue;
    in->members.push_back({d.path.id(), StringField(d.fields, "primaryServiceId")});
  }

  store::Array keys;
  for (const auto& w : in->weeks) keys.push_back(w);
  // One query with an `in` filter fetches the check-ins of every history week.
  if (auto s = RunQuery(store, "orgs/" + org_id + "/checkins",
                        {MakeFilter("weekKey", store::FilterOp::kIn, std::move(keys))}, &docs);
      !s.ok()) {
    return s;
  }
  in->checkins.reserve(docs.size());
  for (const auto& d : docs) {
    CheckinInput c;
    c.uid = StringField(d.fields, "userId");
    c.week_id = StringField(d.fields, "weekKey");
    c.status = StringField(d.fields, "status");
    // An empty or missing status is read as "working".
    if (c.status.empty()) c.status = "working";
    c.score = NumberField(d.fields, "score");
    if (const store::Map* answers = MapField(d.fields, "answers")) {
      for (std::size_t k = 0; k < kCategoryKeys.size(); ++k) {
        // Only integer answers under a category key are copied; other categories stay as
        // CheckinInput leaves them.
        if (auto v = IntField(*answers, kCategoryKeys[k])) c.answers[k] = static_cast<int>(*v);
      }
    }
    in->checkins.push_back(std::move(c));
  }
  // Without weeks there is no window, so activity is not loaded.
  if (in->weeks.empty()) return Status::Ok();
  const std::set<std::string> weeks(in->weeks.begin(), in->weeks.end());
  // The activity window starts at the Monday of the oldest history week.
  return LoadActivity(store, org_id, zone, WeekStart(zone, in->weeks.front()), weeks, in);
}

Status ComputeWeek(store::Store& store, jobs::TimeZoneCache& zones, const std::string& org_id,
                   const std::string& week_id, StatsRun* run) {
  OrgInputs in;
  in.weeks = WeeksEndingWith(week_id, kHistoryWeeks);
  // An empty week list from WeeksEndingWith is treated as a bad id.
  if (in.weeks.empty()) return Status::InvalidArgument("bad week id '" + week_id + "'");
  std::optional<store::Document> org;
  if (auto s = store.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation " + org_id);
  const auto zone = zones.Get(common::OrgTimeZoneName(org->fields));
  if (auto s = LoadOrgInputs(store, org_id, *zone, &in); !s.ok()) return s;
  const auto documents = ComputeStatistics(in);

  const std::string base = "orgs/" + org_id + "/managerStats/";
  std::vector<store::Write> writes;
  for (const auto& d : documents) {
    writes.push_back(
        store::Write::Set(MustPath(base + WeeklyDocId(d.scope_key, week_id)), d.weekly));
    writes.push_back(store::Write::Set(MustPath(base + PulseDocId(d.scope_key)), d.pulse));
    writes.push_back(store::Write::Set(MustPath(base + AnalyticsDocId(d.scope_key)), d.analytics));
  }
  // Batches are committed in order. A failure returns early with the earlier batches already
  // stored and the day not marked done, so the next tick recomputes it.
  for (std::size_t i = 0; i < writes.size(); i += kWritesPerCommit) {
    store::WriteBatch batch;
    for (std::size_t j = i; j < std::min(writes.size(), i + kWritesPerCommit); ++j) {
      batch.writes.push_back(std::move(writes[j]));
    }
    if (auto s = store.Commit(std::move(batch)); !s.ok()) return s;
  }
  if (run) {
    run->week_id = week_id;
    run->scopes = static_cast<int>(documents.size());
    run->checkins = static_cast<int>(in.checkins.size());
    run->members = static_cast<int>(in.members.size());
  }
  return Status::Ok();
}

std::string PreviousWeekAt(const jobs::TimeZone& zone, int64_t now_micros) {
  // Stepping seven days back from today's local date always lands in the previous ISO week,
  // whatever the weekday.
  return jobs::IsoWeekOf(zone.LocalDate(now_micros).AddDays(-7)).Key();
}

Status StatsJob::Tick(int64_t now_micros) {
  return common::ForEachActiveOrganisation(
      store_, "managerStats", [&](const std::string& org) { return RunForOrg(org, now_micros); });
}

Status StatsJob::RunForOrg(const std::string& org_id, int64_t now_micros) {
  std::optional<store::Document> org, state;
  if (auto s = store_.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation " + org_id);
  const auto zone = zones_.Get(common::OrgTimeZoneName(org->fields));
  const jobs::CivilDate today = zone->LocalDate(now_micros);
  if (auto s = store_.Get(MustPath(StatePath(org_id)), &state); !s.ok()) return s;
  // Ticks every minute become no-ops once the day's run is recorded, so each organisation computes
  // at most once per local date.
  if (state && StringField(state->fields, "lastDate") == today.ToString()) return Status::Ok();
  const std::string week = PreviousWeekAt(*zone, now_micros);
  if (auto s = ComputeWeek(store_, zones_, org_id, week); !s.ok()) return s;
  // Marked done last: a crash part-way computes the whole day again.
  store::WriteBatch batch;
  // The state records the local date, the week computed and the server time of the run.
  batch.writes.push_back(store::Write::Set(
      MustPath(StatePath(org_id)),
      {{"lastDate", today.ToString()}, {"weekId", week}, {"ranAt", common::ServerTimestamp()}}));
  return store_.Commit(std::move(batch));
}

}  // namespace tessiv::manager
