/*
 * Tests the Zidaz ledger. It checks ApplyMoves outcomes against a model over random batches with
 * repeated keys, celebration merging, refusals that leave the store untouched, a wallet opened
 * from an earlier balance, and concurrent moves. ExpectConsistent holds the invariant the tests
 * rely on: the wallet balance, the user's `vodeRevus` and the sum of ledger amounts are equal and
 * never negative.
 */
#include "zidaz/zidaz.h"

#include <gtest/gtest.h>

#include <random>

#include "common/records.h"
#include "common/tests/test_support.h"

namespace tessiv::zidaz {

using common::IntField;
using common::MapField;
using common::StringField;
using common::StringList;
using common::TimeField;
using common::UserPath;
namespace {

using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;
using common::testing::Read;

// Leaves type empty so StageMoves derives "earn" or "spend" from the sign. Leaves at_micros unset
// so the entry gets a server timestamp.
ZidazMove Move(const std::string& uid, int64_t amount, const std::string& key) {
  ZidazMove m;
  m.org_id = "acme";
  m.uid = uid;
  m.amount = amount;
  m.source = amount > 0 ? "checkin" : "challenge_entry";
  m.description = amount > 0 ? "Check-in hebdomadaire" : "Défi";
  m.key = key;
  return m;
}

// Sums every ledger entry of the user, the opening entry included. It matches the balance only
// when each change went through the ledger.
int64_t LedgerSum(store::Store& s, const std::string& uid) {
  int64_t sum = 0;
  for (const auto& d : List(s, LedgerPath("acme", uid))) {
    sum += IntField(d.fields, "amount").value_or(0);
  }
  return sum;
}

void ExpectConsistent(store::Store& s, const std::string& uid) {
  const int64_t balance = IntAt(s, WalletPath("acme", uid), "balance");
  EXPECT_EQ(IntAt(s, UserPath("acme", uid), "vodeRevus"), balance) << uid;
  EXPECT_EQ(LedgerSum(s, uid), balance) << uid;
  EXPECT_GE(balance, 0) << uid;
}

TEST(ZidazTest, RandomSequencesKeepBalancesEqualToLedgersAndNeverNegative) {
  auto s = store::NewMemoryStore();
  const std::vector<std::string> users = {"u1", "u2", "u3"};
  for (const auto& u : users) Put(*s, UserPath("acme", u), {{"displayName", u}});
  std::mt19937 rng(20261215);
  std::map<std::string, int64_t> model;  // What the balances must be.
  std::set<std::string> applied_keys;
  for (int round = 0; round < 60; ++round) {
    std::vector<ZidazMove> moves;
    // Each batch has one to six moves, all applied in one transaction.
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      const std::string uid = users[rng() % users.size()];
      // Amounts run from -60 to 59. Zero is bumped to 1 because ValidateMove rejects a zero
      // amount.
      int64_t amount = static_cast<int64_t>(rng() % 120) - 60;
      if (amount == 0) amount = 1;
      // Keys repeat now and then, as a retried call or replayed trigger would.
      moves.push_back(Move(uid, amount, uid + "_k" + std::to_string(rng() % 150)));
    }
    std::vector<MoveResult> results;
    ASSERT_TRUE(ApplyMoves(*s, moves, &results).ok());
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const auto& m = moves[i];
      // Expected outcomes follow StageMoves' order: a known key is a duplicate whatever the
      // balance, and only then is the balance checked. A refused move does not record its key, so
      // a later move with that key may still apply.
      const bool fresh = !applied_keys.count(m.key);
      const bool affordable = model[m.uid] + m.amount >= 0;
      const MoveOutcome expected = !fresh       ? MoveOutcome::kDuplicate
                                   : affordable ? MoveOutcome::kApplied
                                                : MoveOutcome::kInsufficient;
      ASSERT_EQ(results[i].outcome, expected) << "round " << round << " key " << m.key;
      if (expected == MoveOutcome::kApplied) {
        model[m.uid] += m.amount;
        applied_keys.insert(m.key);
      }
      // A refused move reports the balance unchanged; an applied one reports it after the move.
      EXPECT_EQ(results[i].balance, model[m.uid]);
    }
    for (const auto& u : users) {
      // A user whose moves have all been refused so far has no wallet yet.
      if (Read(*s, WalletPath("acme", u))) ExpectConsistent(*s, u);
    }
  }
}

TEST(ZidazTest, CreditsRaiseAndMergeTheCelebration) {
  auto s = store::NewMemoryStore();
  Put(*s, UserPath("acme", "u1"), {{"displayName", "Ana"}});
  ZidazMove checkin = Move("u1", 80, "checkin_2026-W51");
  checkin.celebration = "checkin";
  ZidazMove flash = Move("u1", 20, "flashmood_f1");
  flash.source = "flashmood";
  flash.celebration = "flashmood";
  MoveResult r;
  ASSERT_TRUE(ApplyMove(*s, checkin, &r).ok());
  // The 80 and the 20 merge into one pending celebration of 100, whose sources keep each code once
  // in order of arrival.
  ASSERT_TRUE(ApplyMove(*s, flash, &r).ok());
  ASSERT_TRUE(ApplyMove(*s, Move("u1", -30, "duel_1"), &r).ok());  // Debits are not celebrated.
  auto wallet = Read(*s, WalletPath("acme", "u1"));
  ASSERT_TRUE(wallet);
  const store::Map* c = MapField(wallet->fields, "pendingCelebration");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(IntField(*c, "amount"), 100);
  EXPECT_EQ(StringList(*c, "sources"), (std::vector<std::string>{"checkin", "flashmood"}));
  // The debit lowers the balance to 70 without touching the celebration.
  EXPECT_EQ(IntField(wallet->fields, "balance"), 70);
  auto entry = Read(*s, LedgerPath("acme", "u1") + "/duel_1");
  ASSERT_TRUE(entry);
  // With no type given, the negative amount is stored as "spend".
  EXPECT_EQ(StringField(entry->fields, "type"), "spend");
  EXPECT_EQ(IntField(entry->fields, "amount"), -30);
  EXPECT_TRUE(TimeField(entry->fields, "createdAt").has_value());
}

TEST(ZidazTest, RefusalsChangeNothing) {
  auto s = store::NewMemoryStore();
  Put(*s, UserPath("acme", "u1"), {{"displayName", "Ana"}});
  MoveResult r;
  // A debit of 1 from an empty wallet is refused as insufficient, and a user with no record is
  // unknown.
  ASSERT_TRUE(ApplyMove(*s, Move("u1", -1, "d1"), &r).ok());
  EXPECT_EQ(r.outcome, MoveOutcome::kInsufficient);
  ASSERT_TRUE(ApplyMove(*s, Move("ghost", 10, "c1"), &r).ok());
  EXPECT_EQ(r.outcome, MoveOutcome::kUnknownUser);
  EXPECT_FALSE(Read(*s, UserPath("acme", "ghost")));  // No half-made user.
  // Neither refusal wrote a ledger entry.
  EXPECT_TRUE(List(*s, LedgerPath("acme", "u1")).empty());
  EXPECT_EQ(IntAt(*s, UserPath("acme", "u1"), "vodeRevus"), -999);  // Untouched.

  struct Bad {
    ZidazMove move;
    const char* why;
  } bad[] = {
      {Move("u1", 0, "z"), "zero"},
      {Move("u1", 5, "a/b"), "key with a slash"},
      {Move("u1", 5, "opening"), "reserved key"},
      {Move("../x", 5, "k"), "uid with a path"},
      {[] {
         auto m = Move("u1", 5, "k");
         m.type = "spend";
         return m;
       }(),
       "type against sign"},
      {[] {
         auto m = Move("u1", -5, "k");
         m.celebration = "x";
         return m;
       }(),
       "celebrated debit"},
  };
  // ValidateMove refuses each of these with kInvalidArgument before any transaction runs.
  for (const auto& b : bad) {
    EXPECT_EQ(ApplyMove(*s, b.move, &r).code(), store::Code::kInvalidArgument) << b.why;
  }
}

TEST(ZidazTest, AWalletOpensWithTheBalanceTheUserAlreadyHad) {
  auto s = store::NewMemoryStore();
  // The user already holds 150 in `vodeRevus` but has no wallet.
  Put(*s, UserPath("acme", "u1"), {{"displayName", "Ana"}, {"vodeRevus", 150}});
  MoveResult r;
  ASSERT_TRUE(ApplyMove(*s, Move("u1", -40, "gift_1"), &r).ok());
  EXPECT_EQ(r.outcome, MoveOutcome::kApplied);
  // 150 - 40 = 110. The opening entry of 150 and the -40 entry sum to the same balance.
  EXPECT_EQ(r.balance, 110);
  ExpectConsistent(*s, "u1");
  auto opening = Read(*s, LedgerPath("acme", "u1") + "/opening");
  ASSERT_TRUE(opening);
  EXPECT_EQ(StringField(opening->fields, "description"), "Solde initial");
}

TEST(ZidazTest, ConcurrentMovesOfOneUserAllCount) {
  auto s = store::NewMemoryStore();
  Put(*s, UserPath("acme", "u1"), {{"displayName", "Ana"}});
  std::vector<std::thread> threads;
  // Four threads each apply ten credits of 5, with distinct keys, to the same user in separate
  // transactions.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        MoveResult r;
        EXPECT_TRUE(
            ApplyMove(*s, Move("u1", 5, "t" + std::to_string(t) + "_" + std::to_string(i)), &r)
                .ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 × 10 × 5 = 200, so no move was lost between concurrent transactions.
  EXPECT_EQ(IntAt(*s, WalletPath("acme", "u1"), "balance"), 200);
  ExpectConsistent(*s, "u1");
}

}  // namespace
}  // namespace tessiv::zidaz
