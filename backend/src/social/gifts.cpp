/*
 * Carries out pending gift documents, each in one store transaction: it reads the gift, the
 * organisation, sender, receiver and sender's wallet, checks the gift against validity and the
 * organisation's limits, then either stages the debit and credit ledger moves, the wallet's daily
 * count, the completed gift with names and photos, a receipt notification and an activity entry,
 * or marks the gift rejected and notifies the sender. Process dates a gift by its store creation
 * time, ProcessDated by a given time; Handle and CatchUp both feed Process.
 */
#include "social/gifts.h"

#include <iostream>
#include <optional>

#include "common/fields.h"
#include "common/records.h"
#include "zidaz/zidaz.h"

namespace tessiv::social {

using common::IntField;
using common::IsPlainId;
using common::MapField;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

// Upper bound for a limit read from the settings.
constexpr int64_t kLimitCeiling = 1'000'000'000;

// A missing settings map, a non-integer value, a negative one or one above the ceiling all give
// the fallback: giftMax = -1 keeps the default.
int64_t LimitOr(const store::Map* settings, const char* key, int64_t fallback) {
  if (!settings) return fallback;
  auto v = IntField(*settings, key);
  return v && *v >= 0 && *v <= kLimitCeiling ? *v : fallback;
}

// displayName first, then pseudo, then the generic name when both are empty.
std::string NameOf(const store::Map& user) {
  for (const char* key : {"displayName", "pseudo"}) {
    std::string name = StringField(user, key);
    if (!name.empty()) return name;
  }
  return "Utilisateur";
}

store::Value PhotoOf(const store::Map& user) {
  std::string photo = StringField(user, "photoURL");
  // An empty or absent photo URL is stored as null.
  return photo.empty() ? store::Value(nullptr) : store::Value(photo);
}

bool IsActiveMember(const std::optional<store::Document>& user) {
  // An absent user is not active; a user without an isActive field counts as active.
  return user && common::BoolField(user->fields, "isActive", true);
}

std::string AmountText(int64_t amount) { return std::to_string(amount) + " ɱ"; }

// What the gift's checks decided, before any movement: a code the client can branch on
// and the French text shown to the sender.
struct Verdict {
  std::string code;  // Empty: the gift may go through.
  std::string reason;

  bool refused() const { return !code.empty(); }
};

// Checks run in a fixed order and the first failure wins: an amount of 0 is "invalid", never
// "below_min". A per_day of 0 disables the daily limit; with per_day = 3 and 3 already sent, the
// fourth is refused.
Verdict Check(const store::Map& gift, const std::string& org_id, const GiftLimits& limits,
              const std::optional<store::Document>& sender,
              const std::optional<store::Document>& receiver, int64_t sent_today) {
  const std::string from = StringField(gift, "senderUid");
  const std::string to = StringField(gift, "receiverUid");
  const auto amount = IntField(gift, "amount");
  if (StringField(gift, "orgId") != org_id || !IsPlainId(from) || !IsPlainId(to) || from == to ||
      !amount || *amount <= 0) {
    return {"invalid", "Cadeau invalide."};
  }
  if (!IsActiveMember(sender)) {
    return {"sender_inactive", "L'expéditeur ne fait pas partie de l'organisation."};
  }
  if (!IsActiveMember(receiver)) {
    return {"receiver_inactive", "Le destinataire ne fait pas partie de l'organisation."};
  }
  if (*amount < limits.min) {
    return {"below_min", "Le montant minimum est de " + AmountText(limits.min) + "."};
  }
  if (*amount > limits.max) {
    return {"above_max", "Le montant maximum est de " + AmountText(limits.max) + "."};
  }
  if (limits.per_day > 0 && sent_today >= limits.per_day) {
    return {"daily_limit",
            "Limite de " + std::to_string(limits.per_day) + " cadeau(x) par jour atteinte."};
  }
  return {};
}

// Tells the sender their gift did not go through, and why: the dialog may have been
// closed (or the app quit) before the verdict came.
common::Notification RefusalNotice(const std::string& org_id, const std::string& gift_id,
                                   const store::Map& gift,
                                   const std::optional<store::Document>& receiver,
                                   const Verdict& verdict, std::optional<int64_t> dated) {
  // With an amount of 20 and a known receiver the text reads "Ton cadeau de 20 ɱ à <name> n'a pas
  // été envoyé. " followed by the verdict's reason.
  const auto amount = IntField(gift, "amount");
  std::string what = "Ton cadeau";
  if (amount && *amount > 0) what += " de " + AmountText(*amount);
  if (receiver) what += " à " + NameOf(receiver->fields);
  return {org_id,
          StringField(gift, "senderUid"),
          "gift_refused_" + gift_id,
          "gift_refused",
          "Cadeau non envoyé",
          what + " n'a pas été envoyé. " + verdict.reason,
          store::Map{{"parentId", gift_id}, {"giftId", gift_id}, {"reason", verdict.code}},
          dated};
}

store::Write Merge(const std::string& path, store::Map fields) {
  return store::Write::Set(MustPath(path), std::move(fields), /*merge=*/true);
}

}  // namespace

// Each limit the settings do not validly set keeps the value GiftLimits starts with.
GiftLimits GiftLimitsOf(const store::Map& org_fields) {
  const store::Map* settings = MapField(org_fields, "voderevuSettings");
  GiftLimits l;
  l.min = LimitOr(settings, "giftMin", l.min);
  l.max = LimitOr(settings, "giftMax", l.max);
  l.per_day = LimitOr(settings, "maxGiftsPerDay", l.per_day);
  return l;
}

Status GiftProcessor::Process(const std::string& org_id, const std::string& gift_id) {
  return ProcessAt(org_id, gift_id, std::nullopt);
}

Status GiftProcessor::ProcessDated(const std::string& org_id, const std::string& gift_id,
                                   int64_t sent_at_micros) {
  return ProcessAt(org_id, gift_id, sent_at_micros);
}

Status GiftProcessor::ProcessAt(const std::string& org_id, const std::string& gift_id,
                                std::optional<int64_t> dated) {
  // Ids that are not plain are ignored without any read or write.
  if (!IsPlainId(org_id) || !IsPlainId(gift_id)) return Status::Ok();
  const std::string gift_path = "orgs/" + org_id + "/gifts/" + gift_id;
  Verdict verdict;
  Status s = store_.RunTransaction([&](store::Transaction& tx) {
    // The body starts from an empty verdict each time it runs, so only the run that commits
    // decides the log line below.
    verdict = {};
    std::optional<store::Document> gift, org, sender, receiver, sender_wallet;
    if (auto st = tx.Get(MustPath(gift_path), &gift); !st.ok()) return st;
    // A gift no longer "pending" returns Ok with no verdict, so completed or rejected gifts are
    // left alone and nothing is logged.
    if (!gift || StringField(gift->fields, "status") != "pending") return Status::Ok();
    if (auto st = tx.Get(MustPath("orgs/" + org_id), &org); !st.ok()) return st;
    const store::Map no_fields;
    // Without an organisation document, limits and the time zone come from empty fields and take
    // their defaults.
    const store::Map& org_fields = org ? org->fields : no_fields;

    const std::string from = StringField(gift->fields, "senderUid");
    const std::string to = StringField(gift->fields, "receiverUid");
    const int64_t amount = IntField(gift->fields, "amount").value_or(0);
    // Ids that are not plain leave the documents absent; Check then refuses the gift as invalid.
    if (IsPlainId(from) && IsPlainId(to)) {
      if (auto st = tx.Get(MustPath(common::UserPath(org_id, from)), &sender); !st.ok()) {
        return st;
      }
      if (auto st = tx.Get(MustPath(common::UserPath(org_id, to)), &receiver); !st.ok()) {
        return st;
      }
      if (auto st = tx.Get(MustPath(zidaz::WalletPath(org_id, from)), &sender_wallet); !st.ok()) {
        return st;
      }
    }
    // The day the store received the gift, in the organisation's zone, so that a gift
    // carried out late (catch-up) still counts for the day it was sent. Never the
    // sender's own `createdAt`: a date of their choosing would escape the daily limit.
    const int64_t sent_at = dated.value_or(gift->create_time.micros);
    const std::string today =
        zones_.Get(common::OrgTimeZoneName(org_fields))->LocalDate(sent_at).ToString();
    int64_t sent_today = 0;
    // The count only carries over from the same local day: a wallet whose lastGiftDate is
    // yesterday starts today at 0, whatever its giftsToday says.
    if (sender_wallet && StringField(sender_wallet->fields, "lastGiftDate") == today) {
      sent_today = IntField(sender_wallet->fields, "giftsToday").value_or(0);
    }

    verdict = Check(gift->fields, org_id, GiftLimitsOf(org_fields), sender, receiver, sent_today);
    if (!verdict.refused()) {
      // Passing Check means both member documents exist and are active, so their fields can be
      // read here.
      const std::string sender_name = NameOf(sender->fields);
      const std::string receiver_name = NameOf(receiver->fields);
      const std::string key = "gift_" + gift_id;
      // Debit and credit share the key "gift_" + id; that key lets StageMoves tell an
      // already-applied debit from a new one.
      zidaz::ZidazMove debit{
          org_id, from,         -amount, "transfer_out", "gift", "Cadeau à " + receiver_name,
          key,    std::nullopt, dated};
      std::vector<zidaz::MoveResult> results;
      if (auto st = zidaz::StageMoves(tx, {debit}, &results); !st.ok()) return st;
      // results[0] holds the debit's outcome; an insufficient balance turns into a rejection
      // instead of a failed transaction.
      if (results[0].outcome == zidaz::MoveOutcome::kInsufficient) {
        verdict = {"insufficient_balance", "Solde insuffisant."};
      } else if (results[0].outcome != zidaz::MoveOutcome::kApplied) {
        // The debit exists already, so this gift was carried out; leave it alone.
        verdict = {"already_processed", "Cadeau déjà traité."};
      } else {
        zidaz::ZidazMove credit{org_id,        to,     amount,
                                "transfer_in", "gift", "Cadeau de " + sender_name,
                                key,           "gift", dated};
        // The credit is only staged once the debit was applied, so no money is created without a
        // matching debit.
        if (auto st = zidaz::StageMoves(tx, {credit}, &results); !st.ok()) return st;
        // The sender's counter moves to sent_today + 1 for this local day, which is what the next
        // gift's daily check reads.
        tx.Stage(Merge(zidaz::WalletPath(org_id, from),
                       {{"giftsToday", sent_today + 1}, {"lastGiftDate", today}}));
        tx.Stage(Merge(gift_path, {{"status", "completed"},
                                   {"senderName", sender_name},
                                   {"receiverName", receiver_name},
                                   {"senderPhotoURL", PhotoOf(sender->fields)},
                                   {"receiverPhotoURL", PhotoOf(receiver->fields)},
                                   {"completedAt", common::ServerTimestamp()}}));
        const common::Notification note{org_id,
                                        to,
                                        key,
                                        "gift_received",
                                        "Cadeau reçu",
                                        sender_name + " t'a offert " + AmountText(amount) + ".",
                                        store::Map{{"parentId", gift_id}, {"giftId", gift_id}},
                                        dated};
        if (auto st = common::StageNotification(tx, note); !st.ok()) return st;
        // The activity entry uses sent_at, so a gift carried out late still counts for the day it
        // was sent.
        tx.Stage(common::ActivityWrite(org_id, from, key, "gift", sent_at));
        // Returns before the rejection writes below, which are reached only on a refusal or an
        // unapplied debit.
        return Status::Ok();
      }
    }
    tx.Stage(Merge(gift_path, {{"status", "rejected"},
                               {"rejectionCode", verdict.code},
                               {"rejectionReason", verdict.reason},
                               {"rejectedAt", common::ServerTimestamp()}}));
    // Nobody to tell when the sender is not a member of this organisation.
    if (!sender) return Status::Ok();
    return common::StageNotification(
        tx, RefusalNotice(org_id, gift_id, gift->fields, receiver, verdict, dated));
  });
  // Logged only after a successful commit, so a failed transaction does not report a refusal.
  if (s.ok() && verdict.refused()) {
    std::cerr << "[gifts] refused " << gift_path << ": " << verdict.code << "\n";
  }
  return s;
}

Status GiftProcessor::Handle(const std::vector<store::Change>& changes) {
  for (const auto& change : changes) {
    // Deleted gift documents carry no after document and are skipped.
    if (!change.after) continue;
    const auto& segments = change.path.segments();
    // In orgs/{org}/gifts/{id}, segment 1 is the organisation id and the last segment the gift id.
    if (auto s = Process(segments[1], change.path.id()); !s.ok()) return s;
  }
  return Status::Ok();
}

Status GiftProcessor::CatchUp(int64_t /*since_micros*/) {
  // Pending gifts are few and must all be settled however old: look for every one.
  std::vector<store::Document> orgs;
  if (auto s = common::ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    store::Query q;
    q.collection = MustPath(org.path.str() + "/gifts");
    // Only pending gifts are gathered; Process would ignore the others anyway.
    q.filters.push_back({store::FieldPath({"status"}), store::FilterOp::kEqual, "pending"});
    std::vector<store::Document> pending;
    if (auto s = store_.RunQuery(q, &pending); !s.ok()) return s;
    for (const auto& gift : pending) {
      if (auto s = Process(org.path.id(), gift.path.id()); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

triggers::TriggerDefinition GiftProcessor::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "gifts";
  definition.pattern = "orgs/*/gifts/*";
  definition.handle = [this](const std::vector<store::Change>& c) { return Handle(c); };
  definition.catch_up = [this](int64_t since) { return CatchUp(since); };
  return definition;
}

}  // namespace tessiv::social
