// The Zidaz engine: the only code that changes a balance. A movement updates, in one
// store transaction, the user's `vodeRevus`, the wallet's `balance` and appends the
// ledger entry; credits may raise the wallet's `pendingCelebration`. The ledger entry's
// id is the movement's key, so a movement replayed after a crash or a retried call
// finds its entry and changes nothing.
#ifndef TESSIV_ZIDAZ_ZIDAZ_H_
#define TESSIV_ZIDAZ_ZIDAZ_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::zidaz {

struct ZidazMove {
  std::string org_id;
  std::string uid;
  int64_t amount = 0;  // Above 0 credits, below 0 debits; never 0.
  // Ledger direction: "earn" or "transfer_in" for a credit, "spend" or "transfer_out"
  // for a debit; empty picks "earn" or "spend".
  std::string type;
  std::string source;       // `LedgerSource` code, e.g. "checkin".
  std::string description;  // French label shown in the wallet.
  std::string key;          // Ledger entry id: letters, digits, "_" and "-".
  // Credits only: the celebration code ("checkin", "flashmood" ...) to announce.
  std::optional<std::string> celebration;
  // When it happened, for imported history; otherwise the commit time.
  std::optional<int64_t> at_micros;
};

enum class MoveOutcome {
  kApplied,
  kDuplicate,     // Its ledger entry exists: done before, nothing changed now.
  kInsufficient,  // A debit larger than the balance: refused, nothing changed.
  kUnknownUser,   // No user record: nothing changed.
};

struct MoveResult {
  MoveOutcome outcome = MoveOutcome::kApplied;
  int64_t balance = 0;  // The balance after the movement (or unchanged).
};

// Checks a movement's shape: non-zero amount, a type matching its sign, a source, a
// description and a plain key. Fails with invalid-argument naming the fault.
store::Status ValidateMove(const ZidazMove& move);

// Stages `moves` into the caller's transaction, so that other writes (marking the
// document that caused them, say) commit together with them. Each user's documents are
// read once; several movements of one user apply in order. Call it once per
// transaction attempt. `results` gets one entry per movement.
store::Status StageMoves(store::Transaction& tx, const std::vector<ZidazMove>& moves,
                         std::vector<MoveResult>* results);

// StageMoves in a transaction of its own.
store::Status ApplyMoves(store::Store& store, const std::vector<ZidazMove>& moves,
                         std::vector<MoveResult>* results);
store::Status ApplyMove(store::Store& store, const ZidazMove& move, MoveResult* result);

// Paths of the records the engine keeps.
std::string WalletPath(const std::string& org_id, const std::string& uid);
std::string LedgerPath(const std::string& org_id, const std::string& uid);

}  // namespace tessiv::zidaz

#endif  // TESSIV_ZIDAZ_ZIDAZ_H_
