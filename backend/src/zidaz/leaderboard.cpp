/*
 * Maintains one leaderboard document per organisation and local calendar month. Each member is
 * scored by summing ledger earnings whose createdAt falls inside that month in the organisation's
 * zone. Refresh rebuilds a board from every user, service and ledger. UpdateMember patches one
 * member's row in a transaction and calls Refresh when the month has no board yet. RemoveMember
 * strips a uid from every monthly board. Handle, triggered by ledger writes, batches changes per
 * member and month; catch-up runs RefreshAll, which also posts the previous month's winners.
 * Ranking is shared by all writers, so rows and team scores are ordered the same way wherever they
 * are written.
 */
#include "zidaz/leaderboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "wall/system_posts.h"
#include "zidaz/zidaz.h"

namespace tessiv::zidaz {

using common::IntField;
using common::IsPlainId;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

// Marks monthly boards; RemoveMember skips leaderboard ids without it.
constexpr const char* kMonthlyPrefix = "monthly_";
// Shown name for members with an empty displayName, on fresh and stored rows alike.
constexpr const char* kNoName = "Utilisateur";

// One member's line, as the document holds it.
struct Row {
  std::string uid, name, photo, service_id;
  std::optional<std::string> service_name;  // Set when the primary service exists.
  // Fresh rows sum ledger amounts; stored rows round their activityScore back to an integer.
  int64_t score = 0;
};

struct Month {
  // "YYYY-MM", as built by MonthKey.
  std::string key;
  int64_t from = 0, to = 0;  // UTC micros, `to` excluded.
};

// Bounds are the local midnights of the month's first day and of the next month's first day;
// December rolls into January of the next year. For 15 December 2026 the key is "2026-12", and
// `to` is the start of 1 January 2027.
Month MonthOf(const jobs::TimeZone& zone, int64_t at_micros) {
  const jobs::CivilDate day = zone.LocalDate(at_micros);
  const jobs::CivilDate first{day.year, day.month, 1};
  const jobs::CivilDate next = day.month == 12 ? jobs::CivilDate{day.year + 1, 1, 1}
                                               : jobs::CivilDate{day.year, day.month + 1, 1};
  return {MonthKey(first), zone.StartOfDay(first), zone.StartOfDay(next)};
}

std::string BoardPath(const std::string& org, const std::string& month) {
  // For example, orgs/acme/leaderboards/monthly_2026-12.
  return "orgs/" + org + "/leaderboards/" + kMonthlyPrefix + month;
}

store::Query MonthLedgerQuery(const std::string& org, const std::string& uid, const Month& m) {
  // Selects the member's ledger entries with from ≤ createdAt < to.
  store::Query q;
  q.collection = MustPath(zidaz::LedgerPath(org, uid));
  q.filters.push_back(
      {store::FieldPath({"createdAt"}), store::FilterOp::kGreaterEqual, store::Timestamp{m.from}});
  q.filters.push_back(
      {store::FieldPath({"createdAt"}), store::FilterOp::kLess, store::Timestamp{m.to}});
  return q;
}

int64_t ScoreOf(const std::vector<store::Document>& entries) {
  // Only "earn" entries count, minus admin adjustments; a missing amount counts 0 and negatives
  // are clamped. For earn 80, earn -5, spend 30 and an admin earn of 100, the score is 80.
  int64_t score = 0;
  for (const auto& e : entries) {
    if (StringField(e.fields, "type") != "earn") continue;
    if (StringField(e.fields, "source") == "admin_adjustment") continue;
    score += std::max<int64_t>(0, IntField(e.fields, "amount").value_or(0));
  }
  return score;
}

bool IsRanked(const store::Document& user) {
  // A user document without isActive counts as active.
  return IsPlainId(user.path.id()) && common::BoolField(user.fields, "isActive", true);
}

Row RowOf(const store::Document& user) {
  // service_name stays unset; callers fill it once they find the service.
  Row r{user.path.id(),
        StringField(user.fields, "displayName"),
        StringField(user.fields, "photoURL"),
        StringField(user.fields, "primaryServiceId"),
        std::nullopt,
        0};
  if (r.name.empty()) r.name = kNoName;
  return r;
}

std::vector<Row> RowsOf(const store::Map& board) {
  // Reads back the stored individual array: non-map entries and entries without a uid are dropped,
  // and serviceName is kept only when it is a string, so a null keeps the row out of every team.
  std::vector<Row> rows;
  const auto it = board.find("individual");
  if (it == board.end() || it->second.type() != store::Value::Type::kArray) return rows;
  for (const auto& item : it->second.as_array()) {
    if (item.type() != store::Value::Type::kMap) continue;
    const store::Map& e = item.as_map();
    Row r{StringField(e, "uid"),
          StringField(e, "displayName"),
          StringField(e, "photoURL"),
          StringField(e, "primaryServiceId"),
          std::nullopt,
          std::llround(common::NumberField(e, "activityScore").value_or(0))};
    if (r.uid.empty()) continue;
    if (r.name.empty()) r.name = kNoName;
    if (auto sn = e.find("serviceName");
        sn != e.end() && sn->second.type() == store::Value::Type::kString) {
      r.service_name = sn->second.as_string();
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// 10/3 gives 33.33, rounded to 33, giving 3.3.
double OneDecimal(double v) { return std::round(v * 10.0) / 10.0; }

store::Value OrNull(const std::string& text) {
  // Empty text is stored as null.
  return text.empty() ? store::Value(nullptr) : store::Value(text);
}

// Sorts and ranks `rows` (competition ranking: equal scores share a rank, the next
// rank skips) and sums the teams: the whole document but its time.
store::Map Ranking(const std::string& month, std::vector<Row> rows) {
  // Ties on score fall back to name and then uid, so the order is deterministic and SameRanking
  // can compare boards built at different times.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.score != b.score ? a.score > b.score
                              : (a.name != b.name ? a.name < b.name : a.uid < b.uid);
  });
  struct Team {
    std::string id, name;
    int64_t total = 0, members = 0;
    // The mean is rounded to one decimal. members is never 0 for a team built below, but the guard
    // returns 0.
    double mean() const { return members ? OneDecimal(double(total) / double(members)) : 0; }
  };
  std::map<std::string, Team> by_service;
  store::Array individual;
  int64_t rank = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    // Competition ranking: scores 50, 50 and 30 get ranks 1, 1 and 3.
    if (i == 0 || r.score != rows[i - 1].score) rank = static_cast<int64_t>(i + 1);
    individual.push_back(store::Map{
        {"uid", r.uid},
        {"displayName", r.name},
        {"photoURL", OrNull(r.photo)},
        {"activityScore", static_cast<double>(r.score)},
        {"rank", rank},
        {"serviceName", r.service_name ? store::Value(*r.service_name) : store::Value(nullptr)},
        {"primaryServiceId", OrNull(r.service_id)}});
    // Only members whose service was found join a team, grouped by service id.
    if (r.service_name) {
      Team& t = by_service[r.service_id];
      t.id = r.service_id;
      t.name = *r.service_name;
      t.total += r.score;
      ++t.members;
    }
  }
  std::vector<Team> teams;
  for (auto& [id, t] : by_service) teams.push_back(t);
  // Means are compared after rounding, so 3.34 and 3.31 tie and the service id decides.
  std::sort(teams.begin(), teams.end(), [](const Team& a, const Team& b) {
    return a.mean() != b.mean() ? a.mean() > b.mean() : a.id < b.id;
  });
  store::Array team_entries;
  for (const auto& t : teams) {
    team_entries.push_back(store::Map{{"serviceId", t.id},
                                      {"serviceName", t.name},
                                      {"teamScore", t.mean()},
                                      {"totalScore", static_cast<double>(t.total)}});
  }
  // updatedAt is left out, so SameRanking ignores it and BoardWrite adds it.
  return {
      {"month", month}, {"individual", std::move(individual)}, {"teams", std::move(team_entries)}};
}

bool SameRanking(const store::Map& a, const store::Map& b) {
  // Only the ranked content is compared, so a board differing just in updatedAt counts as the
  // same. A key present on one side only counts as a difference.
  for (const char* key : {"month", "individual", "teams"}) {
    auto x = a.find(key), y = b.find(key);
    if ((x == a.end()) != (y == b.end())) return false;
    if (x != a.end() && !(x->second == y->second)) return false;
  }
  return true;
}

store::Write BoardWrite(const std::string& org, const std::string& month, store::Map ranking,
                        int64_t at_micros) {
  // A Set replaces the whole board document.
  ranking["updatedAt"] = store::Timestamp{at_micros};
  return store::Write::Set(MustPath(BoardPath(org, month)), std::move(ranking));
}

}  // namespace

std::string MonthKey(const jobs::CivilDate& date) {
  // Sixteen bytes hold "YYYY-MM" and its terminator for any four-digit year.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
  return text;
}

Status MonthlyLeaderboard::ZoneOf(const std::string& org_id,
                                  std::shared_ptr<const jobs::TimeZone>* zone) {
  // The id is checked before it is built into a path. Handle skips organisations that fail here or
  // are missing.
  if (!IsPlainId(org_id)) return Status::InvalidArgument("invalid organisation id");
  std::optional<store::Document> org;
  if (auto s = store_.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation '" + org_id + "'");
  *zone = zones_.Get(common::OrgTimeZoneName(org->fields));
  return Status::Ok();
}

// Reads every user and service, then runs one ledger query per ranked member. Any failure returns
// before anything is written. The board is then written unconditionally, which moves updatedAt
// even when nothing changed.
Status MonthlyLeaderboard::Refresh(const std::string& org_id, int64_t at_micros) {
  std::shared_ptr<const jobs::TimeZone> zone;
  if (auto s = ZoneOf(org_id, &zone); !s.ok()) return s;
  const Month month = MonthOf(*zone, at_micros);

  store::Query users_query;
  users_query.collection = MustPath("orgs/" + org_id + "/users");
  std::vector<store::Document> users;
  if (auto s = store_.RunQuery(users_query, &users); !s.ok()) return s;
  store::Query services_query;
  services_query.collection = MustPath("orgs/" + org_id + "/services");
  std::vector<store::Document> services;
  if (auto s = store_.RunQuery(services_query, &services); !s.ok()) return s;
  std::map<std::string, std::string> service_names;
  // Any existing service document yields a name, even an empty one, so its members join a team.
  for (const auto& sv : services) service_names[sv.path.id()] = StringField(sv.fields, "name");

  std::vector<Row> rows;
  for (const auto& u : users) {
    if (!IsRanked(u)) continue;
    Row r = RowOf(u);
    if (auto sn = service_names.find(r.service_id); sn != service_names.end()) {
      r.service_name = sn->second;
    }
    std::vector<store::Document> entries;
    if (auto s = store_.RunQuery(MonthLedgerQuery(org_id, r.uid, month), &entries); !s.ok()) {
      return s;
    }
    r.score = ScoreOf(entries);
    rows.push_back(std::move(r));
  }
  store::WriteBatch batch;
  batch.writes.push_back(
      BoardWrite(org_id, month.key, Ranking(month.key, std::move(rows)), at_micros));
  return store_.Commit(std::move(batch));
}

// Refreshes each organisation and then closes its previous month. The first failure stops the run,
// leaving later organisations untouched.
Status MonthlyLeaderboard::RefreshAll(int64_t now_micros) {
  std::vector<store::Document> orgs;
  if (auto s = common::ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    if (auto s = Refresh(org.path.id(), now_micros); !s.ok()) return s;
    if (auto s = CloseLastMonth(org.path.id(), now_micros); !s.ok()) return s;
  }
  return Status::Ok();
}

Status MonthlyLeaderboard::CloseLastMonth(const std::string& org_id, int64_t now_micros) {
  std::shared_ptr<const jobs::TimeZone> zone;
  if (auto s = ZoneOf(org_id, &zone); !s.ok()) return s;
  const Month current = MonthOf(*zone, now_micros);
  // One microsecond before the current month starts lies in the previous month. In January 2027
  // the key is "2026-12".
  const Month last = MonthOf(*zone, current.from - 1);
  std::optional<store::Document> board;
  if (auto s = store_.Get(MustPath(BoardPath(org_id, last.key)), &board); !s.ok()) return s;
  // A month that never had a board gets no post.
  if (!board) return Status::Ok();
  auto list = [&](const char* key) -> const store::Array* {
    auto it = board->fields.find(key);
    return it != board->fields.end() && it->second.type() == store::Value::Type::kArray
               ? &it->second.as_array()
               : nullptr;
  };
  const store::Array* individual = list("individual");
  const store::Array* teams = list("teams");
  if (!individual || individual->empty() ||
      individual->front().type() != store::Value::Type::kMap) {
    return Status::Ok();  // Nobody ranked: nothing to celebrate.
  }
  // The front row is the top score, and on a tie the alphabetically first name.
  const store::Map& best = individual->front().as_map();
  wall::SystemPost post;
  post.type = "season_end";
  post.author_uid = "system";
  post.author_name = "Rive Vedad";
  post.content = "Fin de saison " + last.key;
  store::Map winner = {{"name", StringField(best, "displayName")},
                       {"score", common::NumberField(best, "activityScore").value_or(0)}};
  post.extra = {{"gameName", "Rive Vedad"}, {"month", last.key}, {"topWinner", std::move(winner)}};
  if (teams && !teams->empty() && teams->front().type() == store::Value::Type::kMap) {
    const store::Map& team = teams->front().as_map();
    // The team score is rounded again to one decimal before posting.
    post.extra["topTeam"] = store::Map{
        {"name", StringField(team, "serviceName")},
        {"score", std::round(common::NumberField(team, "teamScore").value_or(0) * 10) / 10}};
  }
  // The post id depends only on the month, and each catch-up reaches this call again with the same
  // id.
  return wall::PublishSystemPost(store_, org_id, "season_end_monthly_" + last.key, post);
}

Status MonthlyLeaderboard::UpdateMember(const std::string& org_id, const std::string& uid,
                                        int64_t at_micros) {
  // Users whose ids are not plain are never ranked, so there is nothing to do.
  if (!IsPlainId(uid)) return Status::Ok();
  std::shared_ptr<const jobs::TimeZone> zone;
  if (auto s = ZoneOf(org_id, &zone); !s.ok()) return s;
  const Month month = MonthOf(*zone, at_micros);
  bool no_board = false;
  // The board is read inside the transaction, so a concurrent update of another member is not
  // overwritten with stale rows.
  Status s = store_.RunTransaction([&](store::Transaction& tx) {
    std::optional<store::Document> board, user;
    if (auto st = tx.Get(MustPath(BoardPath(org_id, month.key)), &board); !st.ok()) return st;
    no_board = !board;
    // With no board, nothing is staged here; Refresh runs after the transaction because it does
    // its own reads and commit.
    if (no_board) return Status::Ok();
    if (auto st = tx.Get(MustPath(common::UserPath(org_id, uid)), &user); !st.ok()) return st;
    std::vector<Row> rows = RowsOf(board->fields);
    // The member's old row is always removed and re-added only while the member is ranked. This
    // also drops deleted or deactivated members.
    std::erase_if(rows, [&](const Row& r) { return r.uid == uid; });
    if (user && IsRanked(*user)) {
      Row r = RowOf(*user);
      // A service id that is empty or not plain leaves the member outside every team.
      if (IsPlainId(r.service_id)) {
        std::optional<store::Document> service;
        if (auto st = tx.Get(MustPath("orgs/" + org_id + "/services/" + r.service_id), &service);
            !st.ok()) {
          return st;
        }
        if (service) r.service_name = StringField(service->fields, "name");
      }
      std::vector<store::Document> entries;
      if (auto st = tx.RunQuery(MonthLedgerQuery(org_id, uid, month), &entries); !st.ok()) {
        return st;
      }
      // Only this member's score is recomputed; other rows keep their stored values.
      r.score = ScoreOf(entries);
      rows.push_back(std::move(r));
    }
    store::Map ranking = Ranking(month.key, std::move(rows));
    // Nothing is staged when the ranking is unchanged, so updatedAt moves only on real changes.
    if (SameRanking(ranking, board->fields)) return Status::Ok();
    tx.Stage(BoardWrite(org_id, month.key, std::move(ranking), at_micros));
    return Status::Ok();
  });
  if (s.ok() && no_board) return Refresh(org_id, at_micros);
  return s;
}

Status MonthlyLeaderboard::RemoveMember(const std::string& org_id, const std::string& uid) {
  // Ids that are not plain cannot be on any board, so this returns Ok without reading.
  if (!IsPlainId(org_id) || !IsPlainId(uid)) return Status::Ok();
  store::Query q;
  q.collection = MustPath("orgs/" + org_id + "/leaderboards");
  std::vector<store::Document> boards;
  if (auto s = store_.RunQuery(q, &boards); !s.ok()) return s;
  for (const auto& listed : boards) {
    const std::string id = listed.path.id();
    if (id.rfind(kMonthlyPrefix, 0) != 0) continue;
    // Each board is edited in its own transaction: a failure stops the loop, but boards already
    // changed stay changed.
    Status s = store_.RunTransaction([&](store::Transaction& tx) {
      std::optional<store::Document> board;
      if (auto st = tx.Get(listed.path, &board); !st.ok()) return st;
      if (!board) return Status::Ok();
      std::vector<Row> rows = RowsOf(board->fields);
      // Boards that never listed the uid are left untouched.
      if (std::erase_if(rows, [&](const Row& r) { return r.uid == uid; }) == 0) {
        return Status::Ok();
      }
      store::Map fields = board->fields;
      // The stored month and any other fields are kept; only the ranked arrays are replaced.
      for (auto& [key, value] : Ranking(StringField(board->fields, "month"), std::move(rows))) {
        if (key != "month") fields[key] = std::move(value);
      }
      // Uses the server's commit time, since no time is passed in.
      fields["updatedAt"] = common::ServerTimestamp();
      tx.Stage(store::Write::Set(listed.path, std::move(fields)));
      return Status::Ok();
    });
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status MonthlyLeaderboard::Handle(const std::vector<store::Change>& changes) {
  // Each member's month once, at its latest entry's time.
  std::map<std::string, std::shared_ptr<const jobs::TimeZone>> zones;
  std::map<std::tuple<std::string, std::string, std::string>, int64_t> due;
  for (const auto& change : changes) {
    // Deletions have nothing after them and are skipped.
    if (!change.after) continue;
    const auto& segments = change.path.segments();
    const std::string& org = segments[1];
    auto zone = zones.find(org);
    if (zone == zones.end()) {
      std::shared_ptr<const jobs::TimeZone> z;
      Status s = ZoneOf(org, &z);
      // An invalid or missing organisation is skipped, not retried; other errors fail the whole
      // batch.
      if (s.code() == store::Code::kNotFound || s.code() == store::Code::kInvalidArgument) {
        continue;
      }
      if (!s.ok()) return s;
      zone = zones.emplace(org, std::move(z)).first;
    }
    // Uses the entry's createdAt, or its creation time when the field is absent.
    const int64_t at = common::TimeField(change.after->fields, "createdAt")
                           .value_or(change.after->create_time.micros);
    // Keyed by organisation, member and month, so entries in November and December for one member
    // lead to two updates, each at its latest time.
    auto& latest = due[{org, segments[3], MonthOf(*zone->second, at).key}];
    latest = std::max(latest, at);
  }
  for (const auto& [key, at] : due) {
    Status s = UpdateMember(std::get<0>(key), std::get<1>(key), at);
    // NotFound from one update is tolerated, and the remaining updates still run.
    if (!s.ok() && s.code() != store::Code::kNotFound) return s;
  }
  return Status::Ok();
}

triggers::TriggerDefinition MonthlyLeaderboard::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "monthly-leaderboard";
  // Fires on every entry in any member's ledger.
  definition.pattern = "orgs/*/users/*/ledger/*";
  definition.handle = [this](const std::vector<store::Change>& c) { return Handle(c); };
  // The `since` time is ignored: catch-up rebuilds every board at the current system time.
  definition.catch_up = [this](int64_t /*since*/) { return RefreshAll(jobs::SystemNowMicros()); };
  return definition;
}

}  // namespace tessiv::zidaz
