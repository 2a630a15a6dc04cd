/*
 * Moves Zidaz into and out of members' wallets. ApplyMove wraps one move into ApplyMoves, which
 * validates every move and then runs StageMoves in a single store transaction. StageMoves loads
 * each user's account once, then for each move either records a refusal or stages a ledger entry
 * keyed by the move's key. Because of that key, a repeated key is reported as a duplicate instead
 * of applied twice. Finally, each changed account gets its `vodeRevus` mirror, wallet balance and
 * pending celebration written.
 */
#include "zidaz/zidaz.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/fields.h"
#include "common/records.h"

namespace tessiv::zidaz {

using common::IntField;
using common::IsPlainId;
using common::MapField;
using common::MustPath;
using common::UserPath;

using store::Status;
using store::Value;

namespace {

// Reserved ledger key for the entry that accounts for a balance held before the wallet existed.
// ValidateMove refuses it as a move key.
constexpr const char* kOpeningKey = "opening";

bool IsCreditType(const std::string& t) { return t == "earn" || t == "transfer_in"; }
bool IsDebitType(const std::string& t) { return t == "spend" || t == "transfer_out"; }

Value ServerTime() { return store::ServerValue{store::ServerValue::Kind::kServerTimestamp, {}}; }

// An explicit timestamp is stored as given, so a move can be dated into a chosen month. Without
// one the store fills in its own time.
store::Map LedgerFields(const std::string& type, const std::string& source, int64_t amount,
                        const std::string& description, std::optional<int64_t> at = {}) {
  return {{"type", type},
          {"source", source},
          {"amount", amount},
          {"description", description},
          {"createdAt", at ? Value(store::Timestamp{*at}) : ServerTime()}};
}

// One user's state while a transaction stages their movements.
struct Account {
  bool exists = false;
  bool wallet_exists = false;
  int64_t balance = 0;
  // Set when a move applies or the wallet opens from an earlier balance. Only then are the user
  // and wallet written.
  bool changed = false;
  std::optional<store::Map> celebration;  // As it will be stored; empty: null or absent.
  // Keeps an unchanged celebration out of the wallet write.
  bool celebration_changed = false;
};

// Adds `amount` to the pending celebration and appends `code` to its sources only if absent: 80
// "checkin" then 20 "flashmood" give amount 100 and sources [checkin, flashmood]. A sources value
// that is not an array is replaced.
void MergeCelebration(Account& account, int64_t amount, const std::string& code) {
  store::Map c = account.celebration.value_or(store::Map{});
  const int64_t before = IntField(c, "amount").value_or(0);
  c["amount"] = before + amount;
  store::Array sources;
  if (auto it = c.find("sources"); it != c.end() && it->second.type() == Value::Type::kArray) {
    sources = it->second.as_array();
  }
  if (std::find(sources.begin(), sources.end(), Value(code)) == sources.end()) {
    sources.push_back(code);
  }
  c["sources"] = std::move(sources);
  // An existing details value is kept; a new celebration gets an explicit null.
  if (!c.count("details")) c["details"] = nullptr;
  account.celebration = std::move(c);
  account.celebration_changed = true;
}

Status LoadAccount(store::Transaction& tx, const std::string& org, const std::string& uid,
                   Account* account) {
  std::optional<store::Document> user, wallet;
  if (auto s = tx.Get(MustPath(UserPath(org, uid)), &user); !s.ok()) return s;
  if (auto s = tx.Get(MustPath(WalletPath(org, uid)), &wallet); !s.ok()) return s;
  account->exists = user.has_value();
  // With no user record nothing else is loaded, and StageMoves reports every move of this user as
  // kUnknownUser.
  if (!user) return Status::Ok();
  account->wallet_exists = wallet.has_value();
  if (wallet) {
    account->balance = IntField(wallet->fields, "balance").value_or(0);
    if (const store::Map* c = MapField(wallet->fields, "pendingCelebration")) {
      account->celebration = *c;
    }
    return Status::Ok();
  }
  // A user given Zidaz before their wallet existed (seeded, imported) keeps them: the
  // wallet opens with that balance and a ledger entry that accounts for it.
  const int64_t start = std::max<int64_t>(0, IntField(user->fields, "vodeRevus").value_or(0));
  account->balance = start;
  if (start > 0) {
    const auto opening = MustPath(LedgerPath(org, uid) + "/" + kOpeningKey);
    std::optional<store::Document> existing;
    if (auto s = tx.Get(opening, &existing); !s.ok()) return s;
    // The opening entry is created only if missing, so a ledger that already holds one is not
    // credited twice.
    if (!existing) {
      tx.Stage(store::Write::Create(
          opening, LedgerFields("earn", "admin_adjustment", start, "Solde initial")));
    }
    // The wallet must now be written even if every move in the batch is refused.
    account->changed = true;
  }
  return Status::Ok();
}

}  // namespace

std::string WalletPath(const std::string& org_id, const std::string& uid) {
  return "orgs/" + org_id + "/wallets/" + uid;
}
std::string LedgerPath(const std::string& org_id, const std::string& uid) {
  return UserPath(org_id, uid) + "/ledger";
}

Status ValidateMove(const ZidazMove& m) {
  // Checks run in order, and the first failure is returned, with the message naming the move by
  // its key.
  const std::string who = "movement '" + m.key + "'";
  if (!IsPlainId(m.org_id) || !IsPlainId(m.uid)) {
    return Status::InvalidArgument(who + ": organisation and user ids must be plain ids");
  }
  if (!IsPlainId(m.key) || m.key == kOpeningKey) {
    return Status::InvalidArgument(who + ": the key must be a plain id other than 'opening'");
  }
  if (m.amount == 0) return Status::InvalidArgument(who + ": the amount is 0");
  // An empty type passes here and is derived from the sign when staged. A given type must be a
  // credit type for a positive amount and a debit type for a negative one.
  if (!m.type.empty() && !(m.amount > 0 ? IsCreditType(m.type) : IsDebitType(m.type))) {
    return Status::InvalidArgument(who + ": type '" + m.type +
                                   "' does not match the amount's sign");
  }
  if (m.source.empty() || m.description.empty()) {
    return Status::InvalidArgument(who + ": a source and a description are required");
  }
  if (m.celebration && m.amount < 0) {
    return Status::InvalidArgument(who + ": only credits are celebrated");
  }
  return Status::Ok();
}

Status StageMoves(store::Transaction& tx, const std::vector<ZidazMove>& moves,
                  std::vector<MoveResult>* results) {
  // Results are sized first, so each index matches its move even when staging stops on an error.
  results->assign(moves.size(), MoveResult{});
  for (const auto& m : moves) {
    if (auto s = ValidateMove(m); !s.ok()) return s;
  }
  // Accounts are loaded once per (organisation, user) and carry the running balance from one move
  // to the next within the batch.
  std::map<std::pair<std::string, std::string>, Account> accounts;
  std::set<std::string> staged_keys;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const ZidazMove& m = moves[i];
    const auto id = std::make_pair(m.org_id, m.uid);
    auto it = accounts.find(id);
    if (it == accounts.end()) {
      Account loaded;
      if (auto s = LoadAccount(tx, m.org_id, m.uid, &loaded); !s.ok()) return s;
      it = accounts.emplace(id, std::move(loaded)).first;
    }
    Account& account = it->second;
    MoveResult& result = (*results)[i];
    result.balance = account.balance;
    if (!account.exists) {
      result.outcome = MoveOutcome::kUnknownUser;
      continue;
    }
    const std::string entry = LedgerPath(m.org_id, m.uid) + "/" + m.key;
    std::optional<store::Document> existing;
    // An entry staged earlier in this batch is recognised from staged_keys without reading the
    // store.
    if (!staged_keys.count(entry)) {
      if (auto s = tx.Get(MustPath(entry), &existing); !s.ok()) return s;
    }
    // Duplicates are decided before the balance check, so a replayed debit is reported as a
    // duplicate even when the balance could no longer cover it.
    if (staged_keys.count(entry) || existing) {
      result.outcome = MoveOutcome::kDuplicate;
      continue;
    }
    // A debit that would take the running balance below zero is refused and leaves the balance
    // unchanged, for example a -40 move against a balance of 30.
    if (account.balance + m.amount < 0) {
      result.outcome = MoveOutcome::kInsufficient;
      continue;
    }
    account.balance += m.amount;
    account.changed = true;
    result.balance = account.balance;
    const std::string type = m.type.empty() ? (m.amount > 0 ? "earn" : "spend") : m.type;
    tx.Stage(store::Write::Create(
        MustPath(entry), LedgerFields(type, m.source, m.amount, m.description, m.at_micros)));
    staged_keys.insert(entry);
    if (m.celebration) MergeCelebration(account, m.amount, *m.celebration);
  }
  // Writes happen once per changed account, after all moves, with the final running balance.
  for (const auto& [id, account] : accounts) {
    if (!account.changed) continue;
    const auto& [org, uid] = id;
    tx.Stage(store::Write::Update(MustPath(UserPath(org, uid)),
                                  {{store::FieldPath({"vodeRevus"}), account.balance}}));
    store::Map wallet{{"balance", account.balance}, {"updatedAt", ServerTime()}};
    if (account.celebration_changed) wallet["pendingCelebration"] = *account.celebration;
    // The merge keeps wallet fields this code does not set.
    tx.Stage(store::Write::Set(MustPath(WalletPath(org, uid)), std::move(wallet), /*merge=*/true));
  }
  return Status::Ok();
}

Status ApplyMoves(store::Store& store, const std::vector<ZidazMove>& moves,
                  std::vector<MoveResult>* results) {
  // Validating here as well makes an invalid batch fail before any transaction is opened.
  for (const auto& m : moves) {
    if (auto s = ValidateMove(m); !s.ok()) return s;
  }
  return store.RunTransaction(
      [&](store::Transaction& tx) { return StageMoves(tx, moves, results); });
}

Status ApplyMove(store::Store& store, const ZidazMove& move, MoveResult* result) {
  std::vector<MoveResult> results;
  Status s = ApplyMoves(store, {move}, &results);
  // On failure, *result is left as it was.
  if (s.ok()) *result = results.front();
  return s;
}

}  // namespace tessiv::zidaz
