// Accounts, sessions and one-time action tokens (password reset, invitation), kept in
// their own SQLite file of the data folder. Only digests of refresh and action tokens
// are stored, so a copy of the file lets nobody sign in. Thread-safe.
#ifndef TESSIV_AUTH_ACCOUNT_STORE_H_
#define TESSIV_AUTH_ACCOUNT_STORE_H_

#include <sqlite3.h>

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::auth {

struct Account {
  std::string uid;
  std::string email;  // Normalised: trimmed, lower case.
  std::string password_hash;
  boost::json::object claims;  // Custom claims, e.g. {"orgId": "acme"}.
  bool disabled = false;
  int64_t created_ms = 0;
};

enum class RotateOutcome { kRotated, kUnknown, kRevoked, kExpired, kReused, kWrongSecret };
enum class ActionTokenOutcome { kValid, kUnknown, kExpired, kUsed };

class AccountStore {
 public:
  // `file` may be ":memory:". Fails with a sentence naming the file.
  static std::unique_ptr<AccountStore> Open(const std::string& file, std::string* error);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  std::optional<Account> FindByEmail(const std::string& normalised_email);
  std::optional<Account> FindByUid(const std::string& uid);
  std::vector<Account> All();
  // False when the address or uid is taken.
  bool Create(const Account& account);
  bool SetPasswordHash(const std::string& uid, const std::string& hash);
  bool SetClaims(const std::string& uid, const boost::json::object& claims);
  bool SetDisabled(const std::string& uid, bool disabled);
  // Removes the account and its sessions.
  bool Delete(const std::string& uid);

  void CreateSession(const std::string& sid, const std::string& uid,
                     const std::string& token_digest, int64_t now_ms, int64_t expires_ms);
  // Swaps the session's current refresh digest for `next_digest`. A digest that was
  // current once means a spent token came back: the session is revoked (kReused). Any
  // other digest is a wrong guess (kWrongSecret) and changes nothing.
  RotateOutcome RotateSession(const std::string& sid, const std::string& presented_digest,
                              const std::string& next_digest, int64_t now_ms, int64_t expires_ms,
                              std::string* uid);
  // Returns whether the session existed and was live.
  bool RevokeSession(const std::string& sid);
  // Revokes every live session of `uid` except `keep_sid`; returns the revoked ids.
  std::vector<std::string> RevokeSessionsOf(const std::string& uid,
                                            const std::string& keep_sid = {});
  bool SessionLive(const std::string& sid);

  void PutActionToken(const std::string& digest, const std::string& kind,
                      const std::string& subject, int64_t expires_ms);
  // Checks and, when valid, spends the token; `subject` is what it was issued for.
  ActionTokenOutcome TakeActionToken(const std::string& digest, const std::string& kind,
                                     int64_t now_ms, std::string* subject);
  // Looks without spending (the page shows a form before the password is chosen).
  ActionTokenOutcome PeekActionToken(const std::string& digest, const std::string& kind,
                                     int64_t now_ms, std::string* subject);

 private:
  explicit AccountStore(sqlite3* db) : db_(db) {}
  ActionTokenOutcome CheckActionToken(const std::string& digest, const std::string& kind,
                                      int64_t now_ms, std::string* subject, bool spend);
  std::mutex mutex_;
  sqlite3* db_;  // Guarded by mutex_.
};

// Trims spaces and lower-cases ASCII letters.
std::string NormaliseEmail(std::string_view email);
// A plausible address: one "@", a non-empty local part, a dotted domain, no spaces.
bool LooksLikeEmail(std::string_view email);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_ACCOUNT_STORE_H_
