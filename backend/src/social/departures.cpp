/*
 * Settles account departures: for a pending departure record, if no member record exists under
 * that uid, the name and photo on every gift the member sent or received are replaced and the
 * member is removed from the monthly leaderboard, then the record is marked settled. Handle reacts
 * to changed records and CatchUp rescans every organisation's pending ones; both go through
 * Settle.
 */
#include "social/departures.h"

#include <algorithm>

#include "common/fields.h"
#include "common/records.h"
#include "functions/account_functions.h"
#include "zidaz/zidaz.h"

namespace tessiv::social {

using common::IsPlainId;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

// Gifts are rewritten in commits of at most this many writes: 900 gifts commit as 400, 400 and
// 100.
constexpr std::size_t kWritesPerCommit = 400;

}  // namespace

Status Departures::AnonymiseGifts(const std::string& org_id, const std::string& uid) {
  struct Side {
    const char* uid_field;
    const char* name_field;
    const char* photo_field;
  };
  // Two passes, one for the gifts the member sent and one for those received, each with its own
  // field names.
  for (const Side side : {Side{"senderUid", "senderName", "senderPhotoURL"},
                          Side{"receiverUid", "receiverName", "receiverPhotoURL"}}) {
    store::Query q;
    q.collection = MustPath("orgs/" + org_id + "/gifts");
    q.filters.push_back(common::MakeFilter(side.uid_field, store::FilterOp::kEqual, uid));
    std::vector<store::Document> gifts;
    if (auto s = store_.RunQuery(q, &gifts); !s.ok()) return s;
    // Gifts already carrying the placeholder name are dropped, so a rerun rewrites nothing it did
    // before.
    std::erase_if(gifts, [&](const store::Document& g) {
      return StringField(g.fields, side.name_field) == kDepartedMemberName;
    });
    for (std::size_t first = 0; first < gifts.size(); first += kWritesPerCommit) {
      store::WriteBatch batch;
      for (std::size_t i = first; i < std::min(gifts.size(), first + kWritesPerCommit); ++i) {
        // Merged, so a gift removed meanwhile does not fail the others.
        batch.writes.push_back(store::Write::Set(
            gifts[i].path, {{side.name_field, kDepartedMemberName}, {side.photo_field, nullptr}},
            /*merge=*/true));
      }
      if (auto s = store_.Commit(std::move(batch)); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

Status Departures::Settle(const std::string& org_id, const std::string& uid) {
  // Ids that are not plain are ignored with Ok rather than failing the batch.
  if (!IsPlainId(org_id) || !IsPlainId(uid)) return Status::Ok();
  const auto record = MustPath(functions::DeparturePath(org_id, uid));
  std::optional<store::Document> departure, user;
  if (auto s = store_.Get(record, &departure); !s.ok()) return s;
  // Only "pending" records are worked on; a settled or absent record returns Ok, so running it
  // again is a no-op.
  if (!departure || StringField(departure->fields, "status") != "pending") return Status::Ok();
  // A member record under that id again means the member is back: nothing to forget.
  if (auto s = store_.Get(MustPath(common::UserPath(org_id, uid)), &user); !s.ok()) return s;
  if (!user) {
    if (auto s = AnonymiseGifts(org_id, uid); !s.ok()) return s;
    if (auto s = board_.RemoveMember(org_id, uid); !s.ok()) return s;
  }
  store::WriteBatch batch;
  // Marked settled even when the member came back, so the record is not picked up again.
  batch.writes.push_back(store::Write::Set(
      record, {{"status", "settled"}, {"settledAt", common::ServerTimestamp()}}, true));
  return store_.Commit(std::move(batch));
}

Status Departures::Handle(const std::vector<store::Change>& changes) {
  for (const auto& change : changes) {
    // Deleted records carry no after document and are skipped.
    if (!change.after) continue;
    const auto& segments = change.path.segments();
    // In orgs/{org}/departures/{uid}, segment 1 is the organisation id and the last segment the
    // uid.
    if (auto s = Settle(segments[1], change.path.id()); !s.ok()) return s;
  }
  return Status::Ok();
}

Status Departures::CatchUp(int64_t /*since_micros*/) {
  std::vector<store::Document> orgs;
  if (auto s = common::ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    store::Query q;
    q.collection = MustPath(org.path.str() + "/departures");
    q.filters.push_back(common::MakeFilter("status", store::FilterOp::kEqual, "pending"));
    std::vector<store::Document> pending;
    if (auto s = store_.RunQuery(q, &pending); !s.ok()) return s;
    for (const auto& d : pending) {
      if (auto s = Settle(org.path.id(), d.path.id()); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

triggers::TriggerDefinition Departures::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "departures";
  definition.pattern = "orgs/*/departures/*";
  definition.handle = [this](const std::vector<store::Change>& c) { return Handle(c); };
  definition.catch_up = [this](int64_t since) { return CatchUp(since); };
  return definition;
}

}  // namespace tessiv::social
