/*
 * Tests GiftProcessor against an in-memory store. The organisation uses the Paris zone and allows
 * gifts of 5 to 50, two per day; ana holds 100, bo holds 10 and one member is inactive. Send
 * writes a pending gift and processes it at the current time, SendDated processes it at its
 * createdAt, and both return the status left on the gift. The tests check the Zidaz moved, the
 * ledger, wallet and notification records, each refusal code and message, and the daily limit per
 * local day. They also check that concurrent and repeated processing never overdraws or moves
 * Zidaz twice.
 */
#include "social/gifts.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/clock.h"
#include "zidaz/zidaz.h"

namespace tessiv::social {
namespace {

using common::IntField;
using common::MapField;
using common::StringField;
using common::UserPath;
using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;
using common::testing::Read;
using zidaz::LedgerPath;
using zidaz::WalletPath;

// 2026-12-14 23:30 UTC is already 2026-12-15 00:30 in Paris.
constexpr int64_t kLateEveningUtc = 1'797'291'000'000'000;

// A pending gift dated kLateEveningUtc unless `at` says otherwise; the tests vary only the uids,
// the amount and the date.
store::Map GiftFields(const std::string& from, const std::string& to, int64_t amount,
                      int64_t at = kLateEveningUtc) {
  return {{"orgId", "acme"},     {"senderUid", from},  {"receiverUid", to},
          {"amount", amount},    {"message", "Merci"}, {"isPublic", true},
          {"status", "pending"}, {"thanked", false},   {"createdAt", store::Timestamp{at}}};
}

class GiftsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme",
        {{"name", "Acme"},
         {"timeZone", "Europe/Paris"},
         {"voderevuSettings", store::Map{{"giftMin", 5}, {"giftMax", 50}, {"maxGiftsPerDay", 2}}}});
    Put(*store_, UserPath("acme", "ana"), {{"displayName", "Ana"}, {"photoURL", "https://p/a"}});
    Put(*store_, UserPath("acme", "bo"), {{"displayName", "Bo"}});
    Put(*store_, UserPath("acme", "gone"), {{"displayName", "Gone"}, {"isActive", false}});
    // Each seed credit leaves exactly one ledger entry per member, which the refusal test relies
    // on when it counts entries.
    Credit("ana", 100);
    Credit("bo", 10);
  }
  void Credit(const std::string& uid, int64_t amount) {
    zidaz::MoveResult r;
    ASSERT_TRUE(zidaz::ApplyMove(*store_,
                                 {"acme", uid, amount, "earn", "checkin", "Check-in", "seed",
                                  std::nullopt, std::nullopt},
                                 &r)
                    .ok());
  }
  std::string Send(const std::string& id, store::Map fields) {
    Put(*store_, "orgs/acme/gifts/" + id, std::move(fields));
    // Process counts the gift towards the current day, whatever createdAt the gift holds.
    EXPECT_TRUE(gifts_.Process("acme", id).ok());
    return StringField(Read(*store_, "orgs/acme/gifts/" + id)->fields, "status");
  }
  std::string SendDated(const std::string& id, store::Map fields) {
    // createdAt is read before the fields are moved into the store.
    const int64_t at = *common::TimeField(fields, "createdAt");
    Put(*store_, "orgs/acme/gifts/" + id, std::move(fields));
    EXPECT_TRUE(gifts_.ProcessDated("acme", id, at).ok());
    return StringField(Read(*store_, "orgs/acme/gifts/" + id)->fields, "status");
  }
  // The day the store receives gifts written now, in the organisation's zone.
  std::string Today() {
    // Undated processing counts gifts on this day, so tests compare lastGiftDate with it.
    return zones_.Get("Europe/Paris")->LocalDate(jobs::SystemNowMicros()).ToString();
  }
  int64_t Balance(const std::string& uid) {
    return IntAt(*store_, WalletPath("acme", uid), "balance");
  }
  int64_t OrgTotal() { return Balance("ana") + Balance("bo"); }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  GiftProcessor gifts_{*store_, zones_};
};

TEST_F(GiftsTest, CompletedGiftMovesZidazFillsNamesAndNotifiesTheReceiver) {
  EXPECT_EQ(Send("g1", GiftFields("ana", "bo", 30)), "completed");
  // 100 - 30; the profile's vodeRevus follows the wallet balance.
  EXPECT_EQ(Balance("ana"), 70);
  EXPECT_EQ(IntAt(*store_, UserPath("acme", "ana"), "vodeRevus"), 70);
  // 10 + 30.
  EXPECT_EQ(Balance("bo"), 40);
  // Both sides of the move are keyed gift_ plus the gift id.
  auto out = Read(*store_, LedgerPath("acme", "ana") + "/gift_g1");
  auto in = Read(*store_, LedgerPath("acme", "bo") + "/gift_g1");
  ASSERT_TRUE(out && in);
  EXPECT_EQ(StringField(out->fields, "type"), "transfer_out");
  EXPECT_EQ(IntField(out->fields, "amount"), -30);
  EXPECT_EQ(StringField(in->fields, "type"), "transfer_in");
  EXPECT_EQ(StringField(in->fields, "source"), "gift");

  auto gift = Read(*store_, "orgs/acme/gifts/g1");
  EXPECT_EQ(StringField(gift->fields, "senderName"), "Ana");
  EXPECT_EQ(StringField(gift->fields, "receiverName"), "Bo");
  EXPECT_EQ(StringField(gift->fields, "senderPhotoURL"), "https://p/a");
  // bo has no photoURL, so the field is stored as null rather than left absent.
  EXPECT_EQ(gift->fields.at("receiverPhotoURL"), store::Value(nullptr));

  auto wallet = Read(*store_, WalletPath("acme", "ana"));
  EXPECT_EQ(StringField(wallet->fields, "lastGiftDate"), Today()) << "the org's local day";
  EXPECT_EQ(IntField(wallet->fields, "giftsToday"), 1);
  auto receiver_wallet = Read(*store_, WalletPath("acme", "bo"));
  const store::Map* party = MapField(receiver_wallet->fields, "pendingCelebration");
  ASSERT_NE(party, nullptr);
  EXPECT_EQ(IntField(*party, "amount"), 30);

  auto note = Read(*store_, UserPath("acme", "bo") + "/notifications/gift_g1");
  ASSERT_TRUE(note);
  EXPECT_EQ(StringField(note->fields, "type"), "gift_received");
  EXPECT_EQ(StringField(note->fields, "title"), "Cadeau reçu");
  EXPECT_EQ(StringField(note->fields, "body"), "Ana t'a offert 30 ɱ.");
  EXPECT_EQ(note->fields.at("isRead"), store::Value(false));
  EXPECT_EQ(StringField(*MapField(note->fields, "data"), "parentId"), "g1");
}

TEST_F(GiftsTest, RefusedGiftsMoveNothingAndTellTheSenderWhy) {
  // cy already has two gifts recorded for today, so any further gift today reaches maxGiftsPerDay
  // of 2.
  Put(*store_, UserPath("acme", "cy"), {{"displayName", "Cy"}, {"vodeRevus", 40}});
  Put(*store_, WalletPath("acme", "cy"),
      {{"balance", 40}, {"giftsToday", 2}, {"lastGiftDate", Today()}});
  // Each case gives the expected rejectionCode, the French rejectionReason and the sender's
  // notification body. The body holds the amount, the receiver's name when a profile exists (even
  // an inactive one) and the reason.
  struct Case {
    const char* name;
    store::Map gift;
    const char* code;
    const char* reason;
    const char* notice;  // The sender's notification; null: nobody to tell.
  } cases[] = {
      {"over the balance", GiftFields("bo", "ana", 20), "insufficient_balance",
       "Solde insuffisant.", "Ton cadeau de 20 ɱ à Ana n'a pas été envoyé. Solde insuffisant."},
      {"over giftMax", GiftFields("ana", "bo", 51), "above_max", "Le montant maximum est de 50 ɱ.",
       "Ton cadeau de 51 ɱ à Bo n'a pas été envoyé. Le montant maximum est de 50 ɱ."},
      {"under giftMin", GiftFields("ana", "bo", 4), "below_min", "Le montant minimum est de 5 ɱ.",
       "Ton cadeau de 4 ɱ à Bo n'a pas été envoyé. Le montant minimum est de 5 ɱ."},
      {"daily limit reached", GiftFields("cy", "ana", 5), "daily_limit",
       "Limite de 2 cadeau(x) par jour atteinte.",
       "Ton cadeau de 5 ɱ à Ana n'a pas été envoyé. Limite de 2 cadeau(x) par jour atteinte."},
      {"inactive receiver", GiftFields("ana", "gone", 10), "receiver_inactive",
       "Le destinataire ne fait pas partie de l'organisation.",
       "Ton cadeau de 10 ɱ à Gone n'a pas été envoyé. Le destinataire ne fait pas partie de "
       "l'organisation."},
      {"to oneself", GiftFields("ana", "ana", 10), "invalid", "Cadeau invalide.",
       "Ton cadeau de 10 ɱ à Ana n'a pas été envoyé. Cadeau invalide."},
      {"unknown receiver", GiftFields("ana", "nobody", 10), "receiver_inactive",
       "Le destinataire ne fait pas partie de l'organisation.",
       "Ton cadeau de 10 ɱ n'a pas été envoyé. Le destinataire ne fait pas partie de "
       "l'organisation."},
      {"unknown sender", GiftFields("ghost", "ana", 10), "sender_inactive",
       "L'expéditeur ne fait pas partie de l'organisation.", nullptr},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids r0, r1 and so on give each case its own gift and its own notification.
    const std::string id = "r" + std::to_string(n++);
    const std::string from = StringField(c.gift, "senderUid");
    EXPECT_EQ(Send(id, c.gift), "rejected");
    const auto gift = Read(*store_, "orgs/acme/gifts/" + id);
    EXPECT_EQ(StringField(gift->fields, "rejectionCode"), c.code);
    EXPECT_EQ(StringField(gift->fields, "rejectionReason"), c.reason);
    // Refusal notices sit under the sender's profile, keyed gift_refused_ plus the gift id; a
    // sender with no profile gets none.
    auto note = Read(*store_, UserPath("acme", from) + "/notifications/gift_refused_" + id);
    if (c.notice) {
      ASSERT_TRUE(note);
      EXPECT_EQ(StringField(note->fields, "type"), "gift_refused");
      EXPECT_EQ(StringField(note->fields, "title"), "Cadeau non envoyé");
      EXPECT_EQ(StringField(note->fields, "body"), c.notice);
      EXPECT_EQ(StringField(*MapField(note->fields, "data"), "reason"), c.code);
    } else {
      EXPECT_FALSE(note);
    }
    // After every case, balances are unchanged and each ledger still holds only its seed entry.
    EXPECT_EQ(Balance("ana"), 100);
    EXPECT_EQ(Balance("bo"), 10);
    EXPECT_EQ(List(*store_, LedgerPath("acme", "ana")).size(), 1u);
    EXPECT_EQ(List(*store_, LedgerPath("acme", "bo")).size(), 1u);
  }
  // The refused daily-limit gift leaves cy's balance and count as they were.
  EXPECT_EQ(Balance("cy"), 40);
  EXPECT_EQ(IntAt(*store_, WalletPath("acme", "cy"), "giftsToday"), 2);
}

TEST_F(GiftsTest, DailyLimitCountsPerLocalDayAndResetsTheNextDay) {
  // kLateEveningUtc is already 15 December in Paris, so gifts a and b use up both gifts allowed
  // that day.
  EXPECT_EQ(SendDated("a", GiftFields("ana", "bo", 5)), "completed");
  EXPECT_EQ(SendDated("b", GiftFields("ana", "bo", 5)), "completed");
  EXPECT_EQ(SendDated("c", GiftFields("ana", "bo", 5)), "rejected");
  // Exactly one day later, which is 16 December local time.
  const int64_t next_day = kLateEveningUtc + 24LL * 3600 * 1'000'000;
  EXPECT_EQ(SendDated("d", GiftFields("ana", "bo", 5, next_day)), "completed");
  auto wallet = Read(*store_, WalletPath("acme", "ana"));
  EXPECT_EQ(StringField(wallet->fields, "lastGiftDate"), "2026-12-16");
  // On a new local day the counter restarts at 1 instead of going on from 2.
  EXPECT_EQ(IntField(wallet->fields, "giftsToday"), 1);
  auto entry = Read(*store_, LedgerPath("acme", "bo") + "/gift_d");
  EXPECT_EQ(common::TimeField(entry->fields, "createdAt"), next_day) << "dated history";
}

TEST_F(GiftsTest, ASenderCannotEscapeTheDailyLimitByBackdatingGifts) {
  const int64_t day = 24LL * 3600 * 1'000'000;
  // Dates three, two and one days back do not spread these gifts over different days. Undated
  // processing counts them all on today's date, so the third goes over the limit of 2.
  EXPECT_EQ(Send("a", GiftFields("ana", "bo", 5, kLateEveningUtc - 3 * day)), "completed");
  EXPECT_EQ(Send("b", GiftFields("ana", "bo", 5, kLateEveningUtc - 2 * day)), "completed");
  EXPECT_EQ(Send("c", GiftFields("ana", "bo", 5, kLateEveningUtc - day)), "rejected");
  EXPECT_EQ(StringField(Read(*store_, WalletPath("acme", "ana"))->fields, "lastGiftDate"), Today());
}

TEST_F(GiftsTest, ConcurrentGiftsNeverOverdrawAndReplaysChangeNothing) {
  // Replaces the organisation record with one that has no settings, so the balance is the only
  // limit that applies.
  Put(*store_, "orgs/acme", {{"name", "Acme"}});  // Defaults: 1..100, unlimited per day.
  triggers::TriggerRunner runner(*store_);
  runner.Register(gifts_.Definition());
  ASSERT_TRUE(runner.Start().ok());
  const int64_t total = OrgTotal();
  std::vector<std::thread> senders;
  // Six concurrent gifts of 30 against ana's 100: at most three can fit.
  for (int i = 0; i < 6; ++i) {
    senders.emplace_back([&, i] {
      Put(*store_, "orgs/acme/gifts/c" + std::to_string(i), GiftFields("ana", "bo", 30));
    });
  }
  for (auto& t : senders) t.join();
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  runner.Stop();

  int completed = 0;
  for (const auto& g : List(*store_, "orgs/acme/gifts")) {
    completed += StringField(g.fields, "status") == "completed";
  }
  EXPECT_EQ(completed, 3);
  // 100 - 3 × 30 = 10, and bo holds 10 + 90 = 100.
  EXPECT_EQ(Balance("ana"), 10);
  EXPECT_EQ(OrgTotal(), total) << "gifts never create or destroy Zidaz";

  // A re-delivery after a crash: every gift comes back, nothing moves again.
  std::vector<store::Change> again;
  // Each gift is replayed as a creation with no before state, as after a crash.
  for (auto& g : List(*store_, "orgs/acme/gifts")) again.push_back({g.path, std::nullopt, g});
  ASSERT_TRUE(gifts_.Handle(again).ok());
  // CatchUp from time 0 revisits every gift, but none is pending any more, so nothing is processed
  // again.
  ASSERT_TRUE(gifts_.CatchUp(0).ok());
  EXPECT_EQ(Balance("ana"), 10);
  EXPECT_EQ(Balance("bo"), 100);
}

}  // namespace
}  // namespace tessiv::social
