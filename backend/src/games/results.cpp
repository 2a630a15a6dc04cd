/*
 * Stages, inside the caller's transaction, what a finished game leaves beyond its own record.
 * StageWinPost writes the winner's wall post under an id made from the post type and the game id,
 * and does nothing if that post already exists. StageLeaderboards finds the organisation's local
 * month through its time zone, looks up each team's service name once, and then, for the monthly
 * board and the all-time board in turn, reads the stored lists, adds every place to them and
 * rewrites the whole board re-sorted.
 */
#include "games/results.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "common/fields.h"
#include "common/records.h"
#include "games/live_game.h"
#include "wall/system_posts.h"

namespace tessiv::games {

using common::IntField;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

// The list field `key` of a leaderboard as maps keyed by `id_key`.
std::map<std::string, store::Map> Entries(const std::optional<store::Document>& doc,
                                          const std::string& key, const std::string& id_key) {
  // A missing board, a missing field or a field that is not a list all give an empty map, so a
  // first game starts a board from nothing.
  std::map<std::string, store::Map> out;
  if (!doc) return out;
  auto it = doc->fields.find(key);
  if (it == doc->fields.end() || it->second.type() != store::Value::Type::kArray) return out;
  for (const auto& v : it->second.as_array()) {
    if (v.type() != store::Value::Type::kMap) continue;
    const std::string id = StringField(v.as_map(), id_key);
    // Items that are not maps or lack an id are skipped; when two items share an id, the later one
    // wins.
    if (!id.empty()) out[id] = v.as_map();
  }
  return out;
}

store::Array Ranked(std::map<std::string, store::Map> entries,
                    const std::function<bool(const store::Map&, const store::Map&)>& before) {
  store::Array list;
  std::vector<store::Map> sorted;
  // The map yields entries in id order, and the stable sort keeps that order among equals, so ties
  // end up sorted by uid or serviceId.
  for (auto& [id, e] : entries) sorted.push_back(std::move(e));
  std::stable_sort(sorted.begin(), sorted.end(), before);
  for (auto& e : sorted) list.push_back(std::move(e));
  return list;
}

}  // namespace

Status StageWinPost(store::Transaction& tx, const std::string& org_id, const std::string& game_id,
                    const std::string& type, const std::string& game_name, const FinalPlace& winner,
                    int64_t now) {
  // For example type "quiz_win" and game "g1" give the post id "quiz_win_g1", one post per game
  // and type.
  const std::string id = type + "_" + game_id;
  std::optional<store::Document> existing;
  if (auto s = tx.Get(MustPath(wall::WallPostPath(org_id, id)), &existing); !s.ok()) return s;
  // A post that already exists is left as it is, so running the finish again adds no second post.
  if (existing) return Status::Ok();
  wall::SystemPost post;
  post.type = type;
  post.author_uid = winner.uid;
  post.author_name = winner.display_name;
  // An empty photo is left out instead of being written as an empty string.
  if (!winner.photo_url.empty()) post.author_photo_url = winner.photo_url;
  post.content = winner.display_name + " remporte " + game_name + " ! 🏆";
  post.extra = {{"gameName", game_name}, {"amountWon", winner.payout}};
  post.at_micros = now;
  tx.Stage(wall::SystemPostWrite(org_id, id, post));
  return Status::Ok();
}

Status StageLeaderboards(store::Transaction& tx, const std::string& org_id,
                         const std::vector<FinalPlace>& places, int64_t now,
                         jobs::TimeZoneCache& zones) {
  // With no places nothing is read or written.
  if (places.empty()) return Status::Ok();
  std::optional<store::Document> org;
  if (auto s = tx.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  // A missing organisation record gives an empty map, and a zone that cannot be resolved falls
  // back to UTC.
  auto zone = zones.Get(common::OrgTimeZoneName(org ? org->fields : store::Map{}));
  const jobs::CivilDate day = (zone ? zone : jobs::TimeZone::Utc())->LocalDate(now);
  char month[16];
  // Four-digit year, a dash and a two-digit month, the board suffix's YYYY-MM form.
  std::snprintf(month, sizeof month, "%04d-%02d", day.year, day.month);

  // Each service is read once; empty, repeated or non-plain ids are skipped, and a service with no
  // record still counts, with an empty name.
  std::map<std::string, std::string> service_names;
  for (const auto& p : places) {
    if (p.service_id.empty() || service_names.count(p.service_id) ||
        !common::IsPlainId(p.service_id)) {
      continue;
    }
    std::optional<store::Document> service;
    if (auto s = tx.Get(MustPath("orgs/" + org_id + "/services/" + p.service_id), &service);
        !s.ok()) {
      return s;
    }
    service_names[p.service_id] = service ? StringField(service->fields, "name") : "";
  }

  // The same places are added to both boards: the organisation's month and all time.
  for (const std::string& suffix : {"blindtest_" + std::string(month), std::string("blindtest")}) {
    const auto path = MustPath(LeaderboardPath(org_id, suffix));
    std::optional<store::Document> board;
    if (auto s = tx.Get(path, &board); !s.ok()) return s;
    auto individual = Entries(board, "individual", "uid");
    auto teams = Entries(board, "teams", "serviceId");
    for (const auto& p : places) {
      // The map's operator[] creates an entry for a first-time player, whose counters then start
      // from 0.
      store::Map& e = individual[p.uid];
      e["uid"] = p.uid;
      e["displayName"] = p.display_name;
      // An empty photo is written as null, so an old photo on the board is cleared.
      e["photoURL"] = p.photo_url.empty() ? store::Value(nullptr) : store::Value(p.photo_url);
      // Only rank 1 adds a win; every place adds one game played.
      e["wins"] = IntField(e, "wins").value_or(0) + (p.rank == 1 ? 1 : 0);
      e["gamesPlayed"] = IntField(e, "gamesPlayed").value_or(0) + 1;
      // Teams are counted only for services that passed the lookup above.
      if (!p.service_id.empty() && service_names.count(p.service_id)) {
        store::Map& t = teams[p.service_id];
        t["serviceId"] = p.service_id;
        t["serviceName"] = service_names[p.service_id];
        t["teamScore"] = IntField(t, "teamScore").value_or(0) + p.score;
      }
    }
    // Written without merge, so the stored lists are replaced by the newly ranked ones.
    tx.Stage(store::Write::Set(
        path, {{"individual", Ranked(std::move(individual),
                                     [](const store::Map& a, const store::Map& b) {
                                       // Ranked by wins, then games played, both from high to low;
                                       // remaining ties stay in uid order.
                                       const auto wa = IntField(a, "wins").value_or(0);
                                       const auto wb = IntField(b, "wins").value_or(0);
                                       if (wa != wb) return wa > wb;
                                       return IntField(a, "gamesPlayed").value_or(0) >
                                              IntField(b, "gamesPlayed").value_or(0);
                                     })},
               {"teams", Ranked(std::move(teams),
                                [](const store::Map& a, const store::Map& b) {
                                  // Teams are ranked by total score from high to low, ties in
                                  // serviceId order.
                                  return IntField(a, "teamScore").value_or(0) >
                                         IntField(b, "teamScore").value_or(0);
                                })},
               {"updatedAt", store::Timestamp{now}}}));
  }
  return Status::Ok();
}

}  // namespace tessiv::games
