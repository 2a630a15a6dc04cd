/*
 * Rebuilds an organisation's monthly ranking document from its members' ledgers. Refresh finds the
 * local month that holds a given time in the organisation's zone and scores each active member by
 * their earn entries in that month. It then sorts and ranks the members, averages scores per
 * primary service and overwrites the whole document in one commit. Handle turns a batch of ledger
 * changes into one Refresh per organisation and month. RefreshAll does every organisation at one
 * time, and Definition binds Handle to ledger writes and RefreshAll to catch-up. Nothing is
 * updated incrementally, so each Refresh reads every active member's ledger for the month.
 */
#include "social/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "jobs/clock.h"
#include "social/gifts.h"
#include "wellbeing/fields.h"
#include "wellbeing/zidaz.h"

namespace tessiv::social {

using store::Status;
using wellbeing::IntField;
using wellbeing::IsPlainId;
using wellbeing::MustPath;
using wellbeing::StringField;

namespace {

// One active member's row before ranking; score holds that member's earnings for the month, as
// summed by ScoreOf.
struct Player {
  std::string uid, name, photo, service_id;
  int64_t score = 0;
};

// Rounds to one decimal place, so a mean of 10/3 becomes 3.3.
double OneDecimal(double v) { return std::round(v * 10.0) / 10.0; }

// Competition ranking: equal scores share a rank, the next rank skips.
template <typename T, typename ScoreOf>
std::vector<int64_t> Ranks(const std::vector<T>& sorted, ScoreOf score_of) {
  // Expects `sorted` already ordered by score, highest first, since only neighbours are compared:
  // scores 90, 60, 60, 30 give ranks 1, 2, 2, 4.
  std::vector<int64_t> ranks(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    ranks[i] = i > 0 && score_of(sorted[i]) == score_of(sorted[i - 1])
                   ? ranks[i - 1]
                   : static_cast<int64_t>(i + 1);
  }
  return ranks;
}

// Sums one member's ledger over the half-open interval [from, to), so an entry exactly at the next
// month's start belongs to the next month. Only earn entries count and admin adjustments are
// skipped; a negative or missing amount adds 0. If the query fails, *score is left untouched.
Status ScoreOf(store::Store& store, const std::string& org, const std::string& uid, int64_t from,
               int64_t to, int64_t* score) {
  store::Query q;
  q.collection = MustPath(wellbeing::LedgerPath(org, uid));
  q.filters.push_back(
      {store::FieldPath({"createdAt"}), store::FilterOp::kGreaterEqual, store::Timestamp{from}});
  q.filters.push_back(
      {store::FieldPath({"createdAt"}), store::FilterOp::kLess, store::Timestamp{to}});
  std::vector<store::Document> entries;
  if (auto s = store.RunQuery(q, &entries); !s.ok()) return s;
  *score = 0;
  for (const auto& e : entries) {
    if (StringField(e.fields, "type") != "earn") continue;
    if (StringField(e.fields, "source") == "admin_adjustment") continue;
    *score += std::max<int64_t>(0, IntField(e.fields, "amount").value_or(0));
  }
  return Status::Ok();
}

}  // namespace

// Zero-padded year and month, used both in the document id and in its month field.
std::string MonthKey(const jobs::CivilDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
  return text;
}

Status MonthlyLeaderboard::Refresh(const std::string& org_id, int64_t at_micros) {
  // The id is checked before it is spliced into any document path.
  if (!IsPlainId(org_id)) return Status::InvalidArgument("invalid organisation id");
  std::optional<store::Document> org;
  if (auto s = store_.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  // Handle tolerates this NotFound for entries of an organisation that no longer exists.
  if (!org) return Status::NotFound("no organisation '" + org_id + "'");
  const auto zone = zones_.Get(OrgTimeZoneName(org->fields));
  const jobs::CivilDate day = zone->LocalDate(at_micros);
  // The month runs from local midnight on the 1st to local midnight on the next month's 1st;
  // December wraps to 1 January of the following year.
  const jobs::CivilDate first{day.year, day.month, 1};
  const jobs::CivilDate next = day.month == 12 ? jobs::CivilDate{day.year + 1, 1, 1}
                                               : jobs::CivilDate{day.year, day.month + 1, 1};
  const int64_t from = zone->StartOfDay(first), to = zone->StartOfDay(next);

  store::Query users_query;
  users_query.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store_.RunQuery(users_query, &users); !s.ok()) return s;
  store::Query services_query;
  services_query.collection = MustPath("orgs/" + org_id + "/services");
  std::vector<store::Document> services;
  if (auto s = store_.RunQuery(services_query, &services); !s.ok()) return s;
  std::map<std::string, std::string> service_names;
  // Maps each service id to its display name; a member whose primaryServiceId is not in this map
  // joins no team.
  for (const auto& sv : services) service_names[sv.path.id()] = StringField(sv.fields, "name");

  std::vector<Player> players;
  for (const auto& u : users) {
    // A member without isActive counts as active; inactive members are left out of both rankings.
    if (!wellbeing::BoolField(u.fields, "isActive", true)) continue;
    Player p{u.path.id(), StringField(u.fields, "displayName"), StringField(u.fields, "photoURL"),
             StringField(u.fields, "primaryServiceId"), 0};
    // One ledger query per member; any failure aborts the refresh before anything is written.
    if (auto s = ScoreOf(store_, org_id, p.uid, from, to, &p.score); !s.ok()) return s;
    players.push_back(std::move(p));
  }
  // Highest score comes first, and ties fall back to name and then uid so the stored order is
  // stable. Ranks still gives tied scores the same rank.
  std::sort(players.begin(), players.end(), [](const Player& a, const Player& b) {
    return a.score != b.score ? a.score > b.score
                              : (a.name != b.name ? a.name < b.name : a.uid < b.uid);
  });

  struct Team {
    std::string id;
    int64_t total = 0;
    int64_t members = 0;
    // The mean is rounded before teams are compared, so two teams whose means round to the same
    // tenth are ordered by id.
    double mean() const { return members ? OneDecimal(double(total) / double(members)) : 0; }
  };
  std::map<std::string, Team> by_service;
  store::Array individual;
  const auto ranks = Ranks(players, [](const Player& p) { return p.score; });
  for (std::size_t i = 0; i < players.size(); ++i) {
    const Player& p = players[i];
    auto sn = service_names.find(p.service_id);
    individual.push_back(
        store::Map{{"uid", p.uid},
                   {"displayName", p.name.empty() ? "Utilisateur" : p.name},
                   {"photoURL", p.photo.empty() ? store::Value(nullptr) : store::Value(p.photo)},
                   {"activityScore", static_cast<double>(p.score)},
                   {"rank", ranks[i]},
                   {"serviceName",
                    sn == service_names.end() ? store::Value(nullptr) : store::Value(sn->second)},
                   {"primaryServiceId",
                    p.service_id.empty() ? store::Value(nullptr) : store::Value(p.service_id)}});
    // Only members of a known service add to a team's total and member count.
    if (sn != service_names.end()) {
      Team& t = by_service[p.service_id];
      t.id = p.service_id;
      t.total += p.score;
      ++t.members;
    }
  }
  std::vector<Team> teams;
  for (auto& [id, t] : by_service) teams.push_back(t);
  // Teams are ordered by mean, highest first: a two-member team at 45.0 ranks above a five-member
  // team totalling 150 (mean 30.0).
  std::sort(teams.begin(), teams.end(), [](const Team& a, const Team& b) {
    return a.mean() != b.mean() ? a.mean() > b.mean() : a.id < b.id;
  });
  store::Array team_entries;
  for (const auto& t : teams) {
    team_entries.push_back(store::Map{{"serviceId", t.id},
                                      {"serviceName", service_names[t.id]},
                                      {"teamScore", t.mean()},
                                      {"totalScore", static_cast<double>(t.total)}});
  }
  store::WriteBatch batch;
  // Set replaces the whole document, so members or teams missing from this build disappear from
  // it.
  batch.writes.push_back(
      store::Write::Set(MustPath("orgs/" + org_id + "/leaderboards/monthly_" + MonthKey(first)),
                        {{"month", MonthKey(first)},
                         {"individual", std::move(individual)},
                         {"teams", std::move(team_entries)},
                         {"updatedAt", store::Timestamp{at_micros}}}));
  return store_.Commit(std::move(batch));
}

Status MonthlyLeaderboard::RefreshAll(int64_t now_micros) {
  std::vector<store::Document> orgs;
  if (auto s = wellbeing::ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    // Stops at the first organisation that fails; the ones after it keep their previous ranking
    // until the next pass.
    if (auto s = Refresh(org.path.id(), now_micros); !s.ok()) return s;
  }
  return Status::Ok();
}

Status MonthlyLeaderboard::Handle(const std::vector<store::Change>& changes) {
  // One refresh per organisation and month, at the latest entry's time.
  std::map<std::pair<std::string, std::string>, int64_t> due;
  for (const auto& change : changes) {
    // Deletions have no after state and cause no refresh.
    if (!change.after) continue;
    const std::string& org = change.path.segments()[1];
    if (!IsPlainId(org)) continue;
    // Falls back to the store's create time when the entry has no createdAt.
    const int64_t at = wellbeing::TimeField(change.after->fields, "createdAt")
                           .value_or(change.after->create_time.micros);
    // The month is settled by Refresh in the org's zone; UTC months only group the work.
    const auto utc = jobs::TimeZone::Utc()->LocalDate(at);
    auto& latest = due[{org, MonthKey(utc)}];
    latest = std::max(latest, at);
  }
  for (const auto& [key, at] : due) {
    Status s = Refresh(key.first, at);
    // A NotFound means the organisation is gone, so that key is skipped and the rest still run.
    if (!s.ok() && s.code() != store::Code::kNotFound) return s;
  }
  return Status::Ok();
}

triggers::TriggerDefinition MonthlyLeaderboard::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "monthly-leaderboard";
  definition.pattern = "orgs/*/users/*/ledger/*";
  definition.handle = [this](const std::vector<store::Change>& c) { return Handle(c); };
  // The since argument is ignored: catch-up rebuilds the current month of every organisation.
  definition.catch_up = [this](int64_t /*since*/) { return RefreshAll(jobs::SystemNowMicros()); };
  return definition;
}

}  // namespace tessiv::social
