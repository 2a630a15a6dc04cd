/*
 * Pays weekly check-ins. Handle takes created documents under orgs/{org}/checkins, reads each
 * organisation's reward settings once per batch and checks every document with CreditFor. It then
 * commits the resulting moves and activity entries in chunks through CreditChunk. CatchUp replays
 * check-ins submitted since a time through the same Handle, and Definition wires both into one
 * trigger. Each move's key is "checkin_" plus the week key.
 */
#include "wellbeing/checkin_credit.h"

#include <iostream>
#include <map>

#include "common/checkin_rules.h"
#include "common/fields.h"
#include "common/records.h"
#include "zidaz/reward_settings.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityWrite;
using common::IsPlainId;
using common::ListOrganisations;
using common::MakeFilter;
using common::MustPath;
using common::StringField;
using common::TimeField;
using zidaz::MoveResult;
using zidaz::StageMoves;
using zidaz::ZidazMove;

using store::Status;

namespace {

// Each movement stages about five writes; this keeps a transaction under the store's
// batch limit with room to spare.
constexpr std::size_t kMovesPerTransaction = 80;

// What one valid check-in yields: the move to stage, the activity key (equal to the move key), and
// submittedAt, which may be absent.
struct Credit {
  ZidazMove move;
  std::string activity_key;
  std::optional<int64_t> at;
};

// The credit a created check-in earns, or nothing when the document is not one the
// client could have written.
std::optional<Credit> CreditFor(const store::Change& change, const std::string& org,
                                const zidaz::RewardSettings& rewards, std::string* outside_week) {
  // Handle only calls this for changes that have an after document.
  const store::Map& f = change.after->fields;
  const std::string uid = StringField(f, "userId");
  const std::string week = StringField(f, "weekKey");
  const std::string status = StringField(f, "status");
  // The document id must be exactly userId + "_" + weekKey, e.g. "ana_2026-W05" for userId ana and
  // week 2026-W05.
  if (!IsPlainId(uid) || !IsWeekKey(week) || change.path.id() != uid + "_" + week) {
    std::cerr << "[checkin] skipped " << change.path.str() << ": id, userId or weekKey wrong\n";
    return std::nullopt;
  }
  // working pays rewards.checkin; on_leave and sick pay rewards.absence; any other status is
  // skipped.
  const bool working = status == "working";
  if (!working && status != "on_leave" && status != "sick") {
    std::cerr << "[checkin] skipped " << change.path.str() << ": unknown status\n";
    return std::nullopt;
  }
  // Judged against the time the document was stored, which no client chooses: a week
  // other than the one current then pays nothing, whatever the document says.
  if (auto problem = common::CheckinProblem(f, change.after->update_time.micros);
      !problem.empty()) {
    *outside_week = change.path.str() + ": " + problem;
    // outside_week is set only on this path, so the caller can tell a wrong-week skip (counted and
    // logged once) from a malformed document (logged on its own).
    return std::nullopt;
  }
  Credit c;
  c.move.org_id = org;
  c.move.uid = uid;
  // The reward may be zero; CreditChunk then drops the move but still writes the activity entry.
  c.move.amount = working ? rewards.checkin : rewards.absence;
  c.move.type = "earn";
  c.move.source = "checkin";
  c.move.description = working ? "Check-in hebdomadaire" : "Check-in (absence)";
  c.move.key = "checkin_" + week;
  c.move.celebration = "checkin";
  c.activity_key = c.move.key;
  c.at = TimeField(f, "submittedAt");
  return c;
}

// Moves with amount 0 or less are filtered out, but an activity entry is staged for every credit.
// Everything in a chunk commits in one transaction, so a failure writes none of it.
Status CreditChunk(store::Store& store, const std::vector<Credit>& credits) {
  std::vector<ZidazMove> moves;
  for (const auto& c : credits) {
    if (c.move.amount > 0) moves.push_back(c.move);
  }
  return store.RunTransaction([&](store::Transaction& tx) {
    std::vector<MoveResult> results;
    if (auto s = StageMoves(tx, moves, &results); !s.ok()) return s;
    for (const auto& c : credits) {
      tx.Stage(ActivityWrite(c.move.org_id, c.move.uid, c.activity_key, "checkin", c.at));
    }
    return Status::Ok();
  });
}

}  // namespace

// Fixed form YYYY-Www with week 01 to 53. The size check runs first, so the indexed reads stay in
// range. The two-digit strings compare correctly as text: "2026-W05" passes, while "2026-W54" and
// "2026-W5" fail.
bool IsWeekKey(const std::string& t) {
  auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  return t.size() == 8 && digit(0) && digit(1) && digit(2) && digit(3) && t[4] == '-' &&
         t[5] == 'W' && digit(6) && digit(7) && t.substr(6) >= "01" && t.substr(6) <= "53";
}

Status CheckinCredit::Handle(const std::vector<store::Change>& changes) {
  // Reward settings cached per organisation for this batch only.
  std::map<std::string, zidaz::RewardSettings> rewards_of;
  std::vector<Credit> credits;
  // Seeded history lands here too (it pays itself), so one line per batch, not per week.
  std::size_t skipped = 0;
  std::string first_skipped;
  for (const auto& change : changes) {
    // Deletions carry no after document and pay nothing.
    if (!change.after) continue;
    // For a path orgs/{org}/checkins/{id}, segment 1 is the organisation id. Both the trigger
    // pattern and CatchUp's query produce such paths.
    const std::string& org = change.path.segments()[1];
    if (!IsPlainId(org)) continue;
    auto it = rewards_of.find(org);
    // A missing organisation document falls back to default RewardSettings instead of failing.
    if (it == rewards_of.end()) {
      std::optional<store::Document> org_doc;
      // A failed read aborts the whole batch before anything is written.
      if (auto s = store_.Get(MustPath("orgs/" + org), &org_doc); !s.ok()) return s;
      it = rewards_of
               .emplace(org, org_doc ? zidaz::RewardSettingsOf(org_doc->fields)
                                     : zidaz::RewardSettings{})
               .first;
    }
    std::string outside;
    if (auto credit = CreditFor(change, org, it->second, &outside)) {
      credits.push_back(std::move(*credit));
    } else if (!outside.empty() && skipped++ == 0) {
      first_skipped = outside;
    }
  }
  if (skipped) {
    std::cerr << "[checkin] " << skipped << " check-in(s) of another week paid nothing, e.g. "
              << first_skipped << "\n";
  }
  // 170 credits commit as [0,80), [80,160) and [160,170). Each chunk commits separately, so an
  // error stops the later chunks while the earlier ones stay written.
  for (std::size_t i = 0; i < credits.size(); i += kMovesPerTransaction) {
    const std::size_t end = std::min(credits.size(), i + kMovesPerTransaction);
    std::vector<Credit> chunk(credits.begin() + i, credits.begin() + end);
    if (auto s = CreditChunk(store_, chunk); !s.ok()) return s;
  }
  return Status::Ok();
}

// Queries each organisation's check-ins with submittedAt at or after since_micros and handles them
// organisation by organisation as fresh creations.
Status CheckinCredit::CatchUp(int64_t since_micros) {
  std::vector<store::Document> orgs;
  if (auto s = ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    store::Query q;
    q.collection = MustPath(org.path.str() + "/checkins");
    q.filters.push_back(
        MakeFilter("submittedAt", store::FilterOp::kGreaterEqual, store::Timestamp{since_micros}));
    std::vector<store::Document> docs;
    if (auto s = store_.RunQuery(q, &docs); !s.ok()) return s;
    std::vector<store::Change> changes;
    // Braced initialisation evaluates left to right, so d.path is copied before d is moved into
    // the after slot.
    for (auto& d : docs) changes.push_back({d.path, std::nullopt, std::move(d)});
    if (auto s = Handle(changes); !s.ok()) return s;
  }
  return Status::Ok();
}

triggers::TriggerDefinition CheckinCredit::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "checkin-credit";
  definition.pattern = "orgs/*/checkins/*";
  // The lambdas capture this, so the object must outlive the runner that holds the definition.
  definition.handle = [this](const std::vector<store::Change>& c) { return Handle(c); };
  definition.catch_up = [this](int64_t since) { return CatchUp(since); };
  return definition;
}

}  // namespace tessiv::wellbeing
