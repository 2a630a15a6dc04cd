/*
 * Runs flash moods on the server: announcing a new one, counting its answers, closing it and
 * reminding the people who have not answered. When a flash mood appears, Announce narrows its
 * targeting to the creator's scope, notifies the resulting audience and stores targetCount and
 * audienceNotifiedAt on it. HandleAnswers groups incoming answers by flash mood, and CountAnswers
 * tallies them in transactions of up to fifty answers. Each person gets a marker under "counted",
 * and the counts are copied onto the flash mood only once the anonymity threshold is reached. Tick
 * closes expired flash moods and sends reminders. The catch-up methods replay from stored state
 * and rely on the audienceNotifiedAt field and the per-person markers to skip work already done.
 */
#include "wellbeing/flash_moods.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "common/fields.h"
#include "common/records.h"
#include "zidaz/reward_settings.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::ActivityWrite;
using common::BoolField;
using common::IntField;
using common::IsPlainId;
using common::ListOrganisations;
using common::MakeFilter;
using common::MustPath;
using common::Notification;
using common::ServerTimestamp;
using common::StringField;
using common::StringList;
using common::TimeField;
using common::WriteNotifications;
using zidaz::MoveResult;
using zidaz::StageMoves;
using zidaz::ZidazMove;

using store::Status;

namespace {

// CommitInBatches splits a write list into commits of at most this many writes. The commits are
// independent, so a failure part-way leaves the earlier commits applied.
constexpr std::size_t kWritesPerCommit = 400;
// Each answer stages about seven writes (marker, activity, ledger, balances).
constexpr std::size_t kAnswersPerTransaction = 50;

std::string FlashMoodPath(const std::string& org, const std::string& id) {
  return "orgs/" + org + "/flashmoods/" + id;
}

// Takes the writes by value and moves each one into its chunk. For example, 900 writes commit as
// 400, 400 and 100. A chunk that fails with kNotFound is skipped and the rest still commit; any
// other error stops at once.
Status CommitInBatches(store::Store& store, std::vector<store::Write> writes) {
  for (std::size_t i = 0; i < writes.size(); i += kWritesPerCommit) {
    store::WriteBatch batch;
    const std::size_t end = std::min(writes.size(), i + kWritesPerCommit);
    for (std::size_t j = i; j < end; ++j) batch.writes.push_back(std::move(writes[j]));
    Status s = store.Commit(std::move(batch));
    // The flash mood may have been deleted meanwhile: nothing left to update.
    if (!s.ok() && s.code() != store::Code::kNotFound) return s;
  }
  return Status::Ok();
}

// Runs a query over a whole collection with the given filters only, with no ordering or limit.
Status Query(store::Store& store, const std::string& collection, std::vector<store::Filter> filters,
             std::vector<store::Document>* out) {
  store::Query q;
  q.collection = MustPath(collection);
  q.filters = std::move(filters);
  return store.RunQuery(q, out);
}

// Cuts to at most max_bytes bytes, then appends an ellipsis, so a shortened result is a few bytes
// longer than max_bytes. The cut steps back over UTF-8 continuation bytes (10xxxxxx) so that no
// character is split. For example, if byte 200 is the second byte of "é", the cut moves to 199 and
// the "é" is dropped whole.
std::string Shorten(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

// Reads the reward from the organisation document. A missing organisation is not an error: the
// reward settings are then built from an empty map.
Status FlashMoodReward(store::Store& store, const std::string& org, int64_t* reward) {
  std::optional<store::Document> org_doc;
  if (auto s = store.Get(MustPath("orgs/" + org), &org_doc); !s.ok()) return s;
  *reward = zidaz::RewardSettingsOf(org_doc ? org_doc->fields : store::Map{}).flash_mood;
  return Status::Ok();
}

// Why an answer is neither counted nor paid, or empty when it is good.
std::string Refusal(const store::Document& answer, const store::Map& mood,
                    const std::set<std::string>& audience) {
  // The checks run in order and the first that fails gives the reason. The person is the document
  // id, so the answer's "uid" field must repeat it.
  const std::string uid = answer.path.id();
  if (StringField(answer.fields, "uid") != uid) return "the answer names someone else";
  if (StringField(mood, "status") != "active") return "closed";
  const auto expires = TimeField(mood, "expiresAt");
  // Without respondedAt, the time the answer document was created stands in for it.
  const auto at = TimeField(answer.fields, "respondedAt").value_or(answer.create_time.micros);
  // An answer at exactly expiresAt is already late, and a flash mood with no expiresAt refuses
  // every answer as late.
  if (!expires || at >= *expires) return "late";
  if (!audience.count(uid)) return "not asked";
  // A rating must be an integer from 1 to 5 inclusive. Any other question type accepts only "yes",
  // "no" or "no_opinion".
  if (StringField(mood, "questionType") == "rating") {
    auto mark = IntField(answer.fields, "answer");
    return mark && *mark >= 1 && *mark <= 5 ? "" : "invalid answer";
  }
  const std::string a = StringField(answer.fields, "answer");
  return a == "yes" || a == "no" || a == "no_opinion" ? "" : "invalid answer";
}

}  // namespace

// With audienceType "services" and at least one chosen service, the chosen services are expanded
// downward through parentId links, and a member belongs when any of their serviceIds or their
// primaryServiceId is in that set. With "services" but an empty list, everyone active is asked. A
// missing isActive counts as active.
std::vector<std::string> FlashMoodAudience(const store::Map& mood,
                                           const std::vector<store::Document>& users,
                                           const std::vector<store::Document>& services) {
  const std::string creator = StringField(mood, "createdBy");
  std::set<std::string> targeted;
  const std::vector<std::string> chosen = StringList(mood, "audienceServiceIds");
  const bool by_service = StringField(mood, "audienceType") == "services" && !chosen.empty();
  if (by_service) {
    std::multimap<std::string, std::string> children;
    // Builds a parent-to-children index so the walk below can find every descendant of a service.
    for (const auto& s : services) children.emplace(StringField(s.fields, "parentId"), s.path.id());
    std::vector<std::string> todo(chosen.begin(), chosen.end());
    while (!todo.empty()) {
      std::string id = std::move(todo.back());
      todo.pop_back();
      // Each service is expanded at most once, so shared subtrees and parentId cycles end the
      // walk.
      if (!targeted.insert(id).second) continue;  // Also stops at a cycle.
      auto [from, to] = children.equal_range(id);
      for (auto it = from; it != to; ++it) todo.push_back(it->second);
    }
  }
  std::vector<std::string> out;
  for (const auto& u : users) {
    const std::string uid = u.path.id();
    if (uid == creator || !IsPlainId(uid) || !BoolField(u.fields, "isActive", true)) continue;
    // Without service targeting, every member who passed the filters above is in.
    bool in = !by_service;
    for (const auto& sid : StringList(u.fields, "serviceIds")) in = in || targeted.count(sid);
    in = in || targeted.count(StringField(u.fields, "primaryServiceId"));
    if (in) out.push_back(uid);
  }
  return out;
}

// When the creator is not an admin, this returns nullopt only when chosen services are targeted
// and every one of them is allowed. In every other case a list comes back. For the whole
// organisation, the result is the creator's services whose parent is unknown or outside the scope.
// For example, scope {A, B} with B under A gives {A}, and FlashMoodAudience later walks down from
// A to reach B again.
std::optional<std::vector<std::string>> NarrowedAudience(
    const store::Map& mood, const rules::ScopeAccess& creator,
    const std::vector<store::Document>& services) {
  if (creator.admin) return std::nullopt;
  const std::vector<std::string> chosen = StringList(mood, "audienceServiceIds");
  if (StringField(mood, "audienceType") == "services" && !chosen.empty()) {
    std::vector<std::string> kept;
    for (const auto& id : chosen) {
      if (creator.Allows(id)) kept.push_back(id);
    }
    // Nothing was dropped, so the targeting stays as stored.
    if (kept.size() == chosen.size()) return std::nullopt;
    return kept;
  }
  std::map<std::string, std::string> parent;
  for (const auto& s : services) parent[s.path.id()] = StringField(s.fields, "parentId");
  std::vector<std::string> tops;
  for (const auto& id : creator.services) {
    auto it = parent.find(id);
    if (it == parent.end() || !creator.Allows(it->second)) tops.push_back(id);
  }
  return tops;
}

// Loads every user and service of the organisation, with no filter. Filtering happens in
// FlashMoodAudience.
Status FlashMoods::LoadMembers(const std::string& org, std::vector<store::Document>* users,
                               std::vector<store::Document>* services) {
  if (auto s = Query(store_, "orgs/" + org + "/users", {}, users); !s.ok()) return s;
  return Query(store_, "orgs/" + org + "/services", {}, services);
}

Status FlashMoods::ListOrgs(std::vector<std::string>* orgs) {
  std::vector<store::Document> docs;
  if (auto s = ListOrganisations(store_, &docs); !s.ok()) return s;
  for (const auto& d : docs) orgs->push_back(d.path.id());
  return Status::Ok();
}

Status FlashMoods::ActiveMoods(const std::string& org, std::vector<store::Document>* moods) {
  return Query(store_, "orgs/" + org + "/flashmoods",
               {MakeFilter("status", store::FilterOp::kEqual, "active")}, moods);
}

// Returns early when the flash mood was already announced or is no longer active, which makes
// repeated calls and catch-up harmless. The steps run in order: narrow the targeting, compute the
// audience, notify, then record.
Status FlashMoods::Announce(const std::string& org, const store::Document& mood) {
  if (mood.fields.count("audienceNotifiedAt") || StringField(mood.fields, "status") != "active") {
    return Status::Ok();
  }
  std::vector<store::Document> users, services;
  if (auto s = LoadMembers(org, &users, &services); !s.ok()) return s;
  rules::ScopeAccess creator;
  if (auto s = rules::LoadScopeAccess(store_, org, StringField(mood.fields, "createdBy"), &creator);
      !s.ok()) {
    return s;
  }
  // A working copy, so the audience is computed from the narrowed targeting before that narrowing
  // is written back.
  store::Map fields = mood.fields;
  std::vector<store::FieldUpdate> narrowing;
  bool nobody = false;
  if (auto narrowed = NarrowedAudience(mood.fields, creator, services)) {
    nobody = narrowed->empty();
    store::Array ids;
    for (const auto& id : *narrowed) ids.push_back(id);
    fields["audienceType"] = "services";
    fields["audienceServiceIds"] = ids;
    narrowing = {{store::FieldPath({"audienceType"}), "services"},
                 {store::FieldPath({"audienceServiceIds"}), ids}};
    // Nobody in the creator's reach: the flash mood closes at once.
    if (nobody) narrowing.push_back({store::FieldPath({"status"}), "closed"});
  }
  // When narrowing leaves no service, nobody is notified and targetCount is stored as 0.
  const auto audience =
      nobody ? std::vector<std::string>{} : FlashMoodAudience(fields, users, services);
  int64_t reward = 0;
  if (auto s = FlashMoodReward(store_, org, &reward); !s.ok()) return s;
  std::string by = StringField(mood.fields, "createdByName");
  if (by.empty()) by = "Manager";
  // The question is cut to 200 bytes by Shorten before it goes into the notification text.
  const std::string body = by + " : « " + Shorten(StringField(mood.fields, "question"), 200) +
                           " » Réponds" + zidaz::GainPhrase(" et gagne ", reward) + ".";
  std::vector<Notification> notes;
  for (const auto& uid : audience) {
    // The key "flashmood_<id>" is the same for every recipient of one flash mood.
    notes.push_back({org,
                     uid,
                     "flashmood_" + mood.path.id(),
                     "flashmood_created",
                     "Nouveau FlashMood",
                     body,
                     {},
                     std::nullopt});
  }
  if (auto s = WriteNotifications(store_, notes); !s.ok()) return s;
  // Marked last, so a crash part-way announces again rather than never.
  std::vector<store::Write> writes;
  // Any narrowing (and the "closed" status when nobody is left) goes in the same update as
  // targetCount and audienceNotifiedAt.
  std::vector<store::FieldUpdate> updates = std::move(narrowing);
  updates.push_back({store::FieldPath({"targetCount"}), static_cast<int64_t>(audience.size())});
  updates.push_back({store::FieldPath({"audienceNotifiedAt"}), ServerTimestamp()});
  updates.push_back({store::FieldPath({"updatedAt"}), ServerTimestamp()});
  writes.push_back(store::Write::Update(mood.path, std::move(updates)));
  // Sent through CommitInBatches so that a flash mood deleted since it was read is not reported as
  // an error.
  return CommitInBatches(store_, std::move(writes));
}

// The organisation is path segment 1 of orgs/{org}/flashmoods/{id}. Changes without an
// after-document are skipped. The first failure stops the loop and is returned.
Status FlashMoods::HandleCreated(const std::vector<store::Change>& changes) {
  for (const auto& change : changes) {
    const std::string& org = change.path.segments()[1];
    if (!change.after || !IsPlainId(org)) continue;
    if (auto s = Announce(org, *change.after); !s.ok()) return s;
  }
  return Status::Ok();
}

// The members, the reward and the anonymity threshold are read once, outside the transactions. The
// flash mood and its tally are re-read inside each transaction, so the audience is recomputed from
// the flash mood's current fields.
Status FlashMoods::CountAnswers(const std::string& org, const std::string& id,
                                const std::vector<store::Document>& answers) {
  std::vector<store::Document> users, services;
  if (auto s = LoadMembers(org, &users, &services); !s.ok()) return s;
  std::optional<store::Document> org_doc;
  if (auto s = store_.Get(MustPath("orgs/" + org), &org_doc); !s.ok()) return s;
  const int64_t reward =
      zidaz::RewardSettingsOf(org_doc ? org_doc->fields : store::Map{}).flash_mood;
  const int64_t threshold =
      org_doc ? common::OrgAnonymityThreshold(org_doc->fields) : common::kDefaultAnonymityThreshold;
  const auto mood_path = MustPath(FlashMoodPath(org, id));
  // The answer counts live where no client can read them; the flash mood shows them only
  // once enough people answered that no single answer can be told apart.
  const auto tally_path = MustPath("orgs/" + org + "/flashmoodTallies/" + id);

  // Answers go in chunks of kAnswersPerTransaction, each chunk in its own transaction. For
  // example, 120 answers make chunks 0–49, 50–99 and 100–119.
  for (std::size_t first = 0; first < answers.size(); first += kAnswersPerTransaction) {
    const std::size_t last = std::min(answers.size(), first + kAnswersPerTransaction);
    Status s = store_.RunTransaction([&](store::Transaction& tx) {
      std::optional<store::Document> mood, tally;
      if (auto st = tx.Get(mood_path, &mood); !st.ok()) return st;
      // A flash mood deleted meanwhile makes this chunk do nothing and succeed.
      if (!mood) return Status::Ok();
      if (auto st = tx.Get(tally_path, &tally); !st.ok()) return st;
      const auto list = FlashMoodAudience(mood->fields, users, services);
      const std::set<std::string> audience(list.begin(), list.end());
      std::map<std::string, int64_t> counters;
      std::vector<ZidazMove> moves;
      for (std::size_t i = first; i < last; ++i) {
        const store::Document& answer = answers[i];
        const std::string uid = answer.path.id();
        // An id that is not plain is skipped without a marker.
        if (!IsPlainId(uid)) continue;
        const auto marker = MustPath(FlashMoodPath(org, id) + "/counted/" + uid);
        std::optional<store::Document> seen;
        if (auto st = tx.Get(marker, &seen); !st.ok()) return st;
        // Any existing marker, counted or refused, means this person was already handled. This is
        // what keeps each person counted and paid once, including when catch-up replays answers.
        if (seen) continue;
        if (const std::string why = Refusal(answer, mood->fields, audience); !why.empty()) {
          // A refusal is final: the marker stores the reason, and later changes to the answer are
          // never reconsidered.
          tx.Stage(store::Write::Set(marker, {{"refused", why}, {"at", ServerTimestamp()}}));
          continue;
        }
        tx.Stage(store::Write::Set(
            marker, {{"answer", answer.fields.at("answer")}, {"countedAt", ServerTimestamp()}}));
        ++counters["responseCount"];
        if (StringField(mood->fields, "questionType") == "rating") {
          ++counters["ratingCount"];
          // This dereference is safe because Refusal has already checked that the rating is
          // present and in range.
          counters["ratingSum"] += *IntField(answer.fields, "answer");
        } else {
          const std::string a = StringField(answer.fields, "answer");
          // Only "no_opinion" can reach the last branch, since Refusal accepted nothing else.
          ++counters[a == "yes" ? "yesCount" : a == "no" ? "noCount" : "noOpinionCount"];
        }
        const std::string key = "flashmood_" + id;
        tx.Stage(
            ActivityWrite(org, uid, key, "flashmood", TimeField(answer.fields, "respondedAt")));
        if (reward > 0) {
          moves.push_back({org, uid, reward, "earn", "flashmood", "Réponse FlashMood", key,
                           std::string("flashmood"), std::nullopt});
        }
      }
      // When every answer in the chunk was skipped or refused, no tally, flash mood update or
      // reward is staged.
      if (counters.empty()) return Status::Ok();
      store::Map totals;
      // Each total is the stored tally plus this chunk's counter. counters[field] inserts a zero
      // for fields the chunk did not touch, so the tally always holds all six fields.
      for (const char* field :
           {"responseCount", "yesCount", "noCount", "noOpinionCount", "ratingCount", "ratingSum"}) {
        const int64_t before = tally ? IntField(tally->fields, field).value_or(0) : 0;
        totals[field] = before + counters[field];
      }
      const int64_t responses = totals["responseCount"].as_int();
      tx.Stage(store::Write::Set(tally_path, totals));
      std::vector<store::FieldUpdate> updates{
          {store::FieldPath({"responseCount"}), responses},
          {store::FieldPath({"resultsHidden"}), responses < threshold},
          {store::FieldPath({"anonymityThreshold"}), threshold},
          {store::FieldPath({"updatedAt"}), ServerTimestamp()}};
      if (responses >= threshold) {
        for (const auto& [field, value] : totals) {
          if (field != "responseCount") updates.push_back({store::FieldPath({field}), value});
        }
      }
      tx.Stage(store::Write::Update(mood_path, std::move(updates)));
      std::vector<MoveResult> results;
      // The reward moves are staged in the same transaction as the markers and counters.
      return StageMoves(tx, moves, &results);
    });
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// The path is orgs/{org}/flashmoods/{id}/responses/{uid}, so segments 1 and 3 give the
// organisation and the flash mood.
Status FlashMoods::HandleAnswers(const std::vector<store::Change>& changes) {
  // Grouped by flash mood, keeping commit order inside each group.
  std::map<std::pair<std::string, std::string>, std::vector<store::Document>> groups;
  for (const auto& change : changes) {
    const auto& seg = change.path.segments();
    if (!change.after || !IsPlainId(seg[1]) || !IsPlainId(seg[3])) continue;
    groups[{seg[1], seg[3]}].push_back(*change.after);
  }
  for (const auto& [key, answers] : groups) {
    if (auto s = CountAnswers(key.first, key.second, answers); !s.ok()) return s;
  }
  return Status::Ok();
}

// Re-announces every active flash mood in every organisation. Announce skips those already marked,
// so no start time is needed.
Status FlashMoods::CatchUpCreated(int64_t since) {
  std::vector<std::string> orgs;
  if (auto s = ListOrgs(&orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    std::vector<store::Document> moods;
    if (auto s = ActiveMoods(org, &moods); !s.ok()) return s;
    for (const auto& m : moods) {
      if (auto s = Announce(org, m); !s.ok()) return s;
    }
  }
  (void)since;  // Announcing is marked on the flash mood itself.
  return Status::Ok();
}

// Every flash mood with expiresAt at or after since is replayed, whatever its status, and all its
// responses are re-read. The markers in CountAnswers skip the ones already handled.
Status FlashMoods::CatchUpAnswers(int64_t since) {
  std::vector<std::string> orgs;
  if (auto s = ListOrgs(&orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    // Answers come before expiry, so a missed one belongs to a flash mood open since.
    std::vector<store::Document> moods;
    if (auto s = Query(
            store_, "orgs/" + org + "/flashmoods",
            {MakeFilter("expiresAt", store::FilterOp::kGreaterEqual, store::Timestamp{since})},
            &moods);
        !s.ok()) {
      return s;
    }
    for (const auto& m : moods) {
      if (!IsPlainId(m.path.id())) continue;
      std::vector<store::Document> answers;
      if (auto s = Query(store_, m.path.str() + "/responses", {}, &answers); !s.ok()) return s;
      if (auto s = CountAnswers(org, m.path.id(), answers); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

// Anyone with a marker, including a refused one, counts as having answered and gets no reminder.
// reminderSentAt is written after the notifications.
Status FlashMoods::Remind(const std::string& org, const store::Document& mood) {
  std::vector<store::Document> users, services, counted;
  if (auto s = LoadMembers(org, &users, &services); !s.ok()) return s;
  if (auto s = Query(store_, mood.path.str() + "/counted", {}, &counted); !s.ok()) return s;
  std::set<std::string> answered;
  for (const auto& c : counted) answered.insert(c.path.id());
  int64_t reward = 0;
  if (auto s = FlashMoodReward(store_, org, &reward); !s.ok()) return s;
  const std::string body = "« " + Shorten(StringField(mood.fields, "question"), 200) +
                           " » Réponds avant la clôture" + zidaz::GainPhrase(" et gagne ", reward) +
                           ".";
  std::vector<Notification> notes;
  for (const auto& uid : FlashMoodAudience(mood.fields, users, services)) {
    if (answered.count(uid)) continue;
    notes.push_back({org,
                     uid,
                     "flashmood_reminder_" + mood.path.id(),
                     "flashmood_reminder",
                     "FlashMood : dernières heures",
                     body,
                     {},
                     std::nullopt});
  }
  if (auto s = WriteNotifications(store_, notes); !s.ok()) return s;
  std::vector<store::Write> writes;
  writes.push_back(
      store::Write::Update(mood.path, {{store::FieldPath({"reminderSentAt"}), ServerTimestamp()}}));
  return CommitInBatches(store_, std::move(writes));
}

// Only active flash moods that have an expiresAt and a plain id are considered. A flash mood
// closes once expiresAt is at or before now. Otherwise it is reminded within the lead time if it
// was announced and not yet reminded. For example, expiring at 10:00, a tick at 07:30 (2.5 h left)
// reminds, and a tick at 10:00 closes.
Status FlashMoods::Tick(int64_t now) {
  std::vector<std::string> orgs;
  if (auto s = ListOrgs(&orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    std::vector<store::Document> moods;
    if (auto s = ActiveMoods(org, &moods); !s.ok()) return s;
    for (const auto& m : moods) {
      const auto expires = TimeField(m.fields, "expiresAt");
      if (!expires || !IsPlainId(m.path.id())) continue;
      Status s;
      if (*expires <= now) {
        store::WriteBatch batch;
        batch.writes.push_back(
            store::Write::Update(m.path, {{store::FieldPath({"status"}), "closed"},
                                          {store::FieldPath({"closedAt"}), ServerTimestamp()},
                                          {store::FieldPath({"updatedAt"}), ServerTimestamp()}}));
        // The close applies only if the flash mood is unchanged since it was listed, so it cannot
        // overwrite an update that CountAnswers committed in between.
        batch.writes.back().precondition = store::Precondition::AtVersion(m.version);
        s = store_.Commit(std::move(batch));
        // Changed meanwhile (an answer counted): the next tick closes it.
        if (s.code() == store::Code::kFailedPrecondition) s = Status::Ok();
      } else if (*expires - now <= kFlashMoodReminderLeadMicros &&
                 !m.fields.count("reminderSentAt") && m.fields.count("audienceNotifiedAt")) {
        s = Remind(org, m);
      }
      if (!s.ok()) return s;
    }
  }
  return Status::Ok();
}

// Both handlers capture this, so the FlashMoods object must outlive the returned definitions.
std::vector<triggers::TriggerDefinition> FlashMoods::Definitions() {
  triggers::TriggerDefinition created;
  created.name = "flashmood-created";
  created.pattern = "orgs/*/flashmoods/*";
  created.handle = [this](const std::vector<store::Change>& c) { return HandleCreated(c); };
  created.catch_up = [this](int64_t since) { return CatchUpCreated(since); };
  triggers::TriggerDefinition answers;
  answers.name = "flashmood-answers";
  answers.pattern = "orgs/*/flashmoods/*/responses/*";
  answers.handle = [this](const std::vector<store::Change>& c) { return HandleAnswers(c); };
  answers.catch_up = [this](int64_t since) { return CatchUpAnswers(since); };
  return {created, answers};
}

}  // namespace tessiv::wellbeing
