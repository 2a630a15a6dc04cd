/*
 * Runs the "remindFlashMood" callable. The entry point checks that the caller belongs to the
 * organisation named in the call and that the id is plain, then hands over to Remind. Remind reads
 * the flash mood, the caller and the organisation and refuses unless the caller is the author or
 * an admin, the mood is active and not expired, and the last reminder is at least
 * kRemindIntervalMicros old. It then notifies every member of the mood's audience who has no
 * response yet, and records the round and time on the mood.
 */
#include "manager/flash_mood_actions.h"

#include <iostream>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "wellbeing/flash_moods.h"
#include "zidaz/reward_settings.h"

namespace tessiv::manager {

using common::IntField;
using common::IsPlainId;
using common::MustPath;
using common::StringField;
using common::TimeField;
using functions::CallOutcome;

namespace {

// Reads every document of the collection, without a filter.
store::Status List(store::Store& store, const std::string& collection,
                   std::vector<store::Document>* out) {
  store::Query q;
  q.collection = MustPath(collection);
  return store.RunQuery(q, out);
}

// `now` is in microseconds, like kRemindIntervalMicros and the stored timestamps.
CallOutcome Remind(store::Store& store, const std::string& org, const std::string& id,
                   const std::string& caller, int64_t now) {
  const std::string path = "orgs/" + org + "/flashmoods/" + id;
  std::optional<store::Document> mood, user, org_doc;
  // A failed read stops the call as unavailable before any check of whether the documents exist.
  if (!store.Get(MustPath(path), &mood).ok() ||
      !store.Get(MustPath(common::UserPath(org, caller)), &user).ok() ||
      !store.Get(MustPath("orgs/" + org), &org_doc).ok()) {
    return CallOutcome::Fail("unavailable", "Réessaie dans un instant.");
  }
  if (!mood) return CallOutcome::Fail("not-found", "Ce FlashMood n'existe plus.");
  const bool admin = user && StringField(user->fields, "role") == "admin";
  if (StringField(mood->fields, "createdBy") != caller && !admin) {
    return CallOutcome::Fail("permission-denied",
                             "Seul l'auteur du FlashMood peut relancer son équipe.");
  }
  const auto expires = TimeField(mood->fields, "expiresAt");
  // A mood without an expiry counts as finished.
  if (StringField(mood->fields, "status") != "active" || !expires || *expires <= now) {
    return CallOutcome::Fail("failed-precondition", "Ce FlashMood est terminé.");
  }
  if (auto last = TimeField(mood->fields, "lastRemindedAt");
      last && now - *last < kRemindIntervalMicros) {
    return CallOutcome::Fail("resource-exhausted",
                             "Une relance a déjà été envoyée il y a moins d'une heure.");
  }
  std::vector<store::Document> users, services, answers;
  if (!List(store, "orgs/" + org + "/users", &users).ok() ||
      !List(store, "orgs/" + org + "/services", &services).ok() ||
      !List(store, path + "/responses", &answers).ok()) {
    return CallOutcome::Fail("unavailable", "Réessaie dans un instant.");
  }
  std::set<std::string> answered;
  // A response's document id is taken as the uid of the member who answered.
  for (const auto& a : answers) answered.insert(a.path.id());
  // The round number goes into each notification key, so a later round never reuses an earlier
  // round's key.
  const int64_t round = IntField(mood->fields, "remindCount").value_or(0) + 1;
  const int64_t reward =
      zidaz::RewardSettingsOf(org_doc ? org_doc->fields : store::Map{}).flash_mood;
  const std::string body = "« " + StringField(mood->fields, "question") +
                           " » Ton avis compte : réponds" +
                           zidaz::GainPhrase(" et gagne ", reward) + ".";
  std::vector<common::Notification> notes;
  for (const auto& uid : wellbeing::FlashMoodAudience(mood->fields, users, services)) {
    if (answered.count(uid)) continue;
    notes.push_back({org,
                     uid,
                     "flashmood_relance_" + id + "_" + std::to_string(round),
                     "flashmood_reminder",
                     "FlashMood : on attend ta réponse",
                     body,
                     {},
                     std::nullopt});
  }
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Update(
      MustPath(path), {{store::FieldPath({"remindCount"}), round},
                       {store::FieldPath({"lastRemindedAt"}), store::Timestamp{now}},
                       {store::FieldPath({"updatedAt"}), common::ServerTimestamp()}}));
  // The notifications are written first; the mood's round and reminder time are only committed
  // when that write succeeded.
  if (auto s = common::WriteNotifications(store, notes);
      !s.ok() || !store.Commit(std::move(batch)).ok()) {
    std::cerr << "[remindFlashMood] " << org << "/" << id << ": " << s.ToString() << "\n";
    return CallOutcome::Fail("unavailable", "La relance n'a pas pu être envoyée. Réessaie.");
  }
  // The count may be 0 when everyone has answered; the round is still recorded and starts a new
  // hour.
  return CallOutcome::Ok(boost::json::object{{"reminded", static_cast<int64_t>(notes.size())}});
}

}  // namespace

functions::FunctionDefinition RemindFlashMoodFunction(store::Store& store) {
  functions::FunctionDefinition definition;
  definition.name = "remindFlashMood";
  definition.calls_per_minute = 10;
  // `store` is captured by reference and must outlive the definition.
  definition.run = [&store](const functions::CallContext& ctx, const boost::json::value& data) {
    functions::Args args(data);
    const std::string org = args.String("orgId", 200);
    const std::string id = args.String("flashMoodId", 200);
    if (!args.ok()) return args.Failure();
    // The organisation must be the caller's own, so a signed-in user cannot remind members of
    // another organisation.
    if (org.empty() || org != ctx.OrgId() || !IsPlainId(org) || !ctx.caller) {
      return CallOutcome::Fail("permission-denied", "Tu ne fais pas partie de cette organisation.");
    }
    if (!IsPlainId(id)) return CallOutcome::Fail("invalid-argument", "FlashMood inconnu.");
    // Milliseconds are turned into microseconds to match the interval and the stored times.
    return Remind(store, org, id, ctx.caller->uid, ctx.now_ms * 1000);
  };
  return definition;
}

}  // namespace tessiv::manager
