/*
 * Keeps accounts, login sessions, digests of rotated-away refresh tokens and one-time action
 * tokens on a single SQLite connection. Open creates the tables if needed and returns the store.
 * Every public method then takes mutex_, prepares a Statement, binds parameters and steps it.
 * Calls from several threads therefore run one at a time, and sqlite3_changes always reports the
 * caller's own statement. RotateSession and CheckActionToken hold the state rules for refresh
 * tokens and one-time tokens.
 */
#include "auth/account_store.h"

#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace tessiv::auth {
namespace {

// foreign_keys is a per-connection setting. Running it with the schema on each Open is what makes
// deleting an account cascade to its sessions.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  claims TEXT NOT NULL DEFAULT '{}',
  disabled INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  sid TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES accounts(uid) ON DELETE CASCADE,
  token_digest TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_uid ON sessions(uid);
-- Digests of refresh tokens already rotated away, so that one coming back is told from
-- a guess: only a spent token proves a copy and ends its session.
CREATE TABLE IF NOT EXISTS spent_refresh_tokens(
  digest TEXT PRIMARY KEY,
  sid TEXT NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS action_tokens(
  digest TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
)sql";

// One prepared statement, finalised on scope exit.
class Statement {
 public:
  // When preparation fails, stmt_ stays null. Step and Run then return false, and finalising a
  // null handle does nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which lets callers bind temporaries such as
    // the string returned by serialize.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // Step serves queries and is true only while a row is available. Run serves writes and accepts
  // either completion or a row.
  bool Step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Run() {
    if (!stmt_) return false;
    const int rc = sqlite3_step(stmt_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  std::string Text(int column) const {
    // The text is fetched before its byte count, and the count, not a terminator, sets the length.
    // A NULL column gives an empty string.
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Column positions follow kAccountColumns. Claims that fail to parse, or that are not a JSON
// object, leave the account with an empty claims object.
Account ReadAccount(const Statement& row) {
  Account account;
  account.uid = row.Text(0);
  account.email = row.Text(1);
  account.password_hash = row.Text(2);
  boost::system::error_code ec;
  auto claims = boost::json::parse(row.Text(3), ec);
  if (!ec && claims.is_object()) account.claims = std::move(claims.as_object());
  account.disabled = row.Int(4) != 0;
  account.created_ms = row.Int(5);
  return account;
}

// The trailing space lets a WHERE or ORDER BY clause be appended directly.
constexpr const char* kAccountColumns =
    "SELECT uid, email, password_hash, claims, disabled, created_ms FROM accounts ";

}  // namespace

std::string NormaliseEmail(std::string_view email) {
  const auto first = email.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = email.find_last_not_of(" \t\r\n");
  std::string out(email.substr(first, last - first + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool LooksLikeEmail(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 ||
      email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  if (email.size() > 254) return false;
  for (char c : email) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>' || c == '"') {
      return false;
    }
  }
  const auto domain = email.substr(at + 1);
  const auto dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size() &&
         domain.find("..") == std::string_view::npos && domain.back() != '.';
}

std::unique_ptr<AccountStore> AccountStore::Open(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  // FULLMUTEX opens the connection in serialized mode. sqlite3_open_v2 can hand back a handle even
  // when it fails, so the error text is read from that handle before it is closed.
  if (sqlite3_open_v2(file.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = "cannot open the account file '" + file + "': " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  // Before the schema: the admin tool may hold the file for a moment while the server
  // starts, and a lock must be waited for, not reported as a broken file.
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = "cannot prepare the account file '" + file + "': " + (message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  // Password hashes: readable by the server's user only.
  if (file != ":memory:") ::chmod(file.c_str(), 0600);
  return std::unique_ptr<AccountStore>(new AccountStore(db));
}

// Every Statement is local to a method, so none outlives the connection closed here.
AccountStore::~AccountStore() { sqlite3_close(db_); }

std::optional<Account> AccountStore::FindByEmail(const std::string& normalised_email) {
  std::lock_guard lock(mutex_);
  // The lookup is an exact match against the stored address, so callers must normalise first.
  Statement q(db_, (std::string(kAccountColumns) + "WHERE email = ?").c_str());
  q.Bind(1, normalised_email);
  if (!q.Step()) return std::nullopt;
  return ReadAccount(q);
}

std::optional<Account> AccountStore::FindByUid(const std::string& uid) {
  std::lock_guard lock(mutex_);
  Statement q(db_, (std::string(kAccountColumns) + "WHERE uid = ?").c_str());
  q.Bind(1, uid);
  if (!q.Step()) return std::nullopt;
  return ReadAccount(q);
}

std::vector<Account> AccountStore::All() {
  std::lock_guard lock(mutex_);
  Statement q(db_, (std::string(kAccountColumns) + "ORDER BY email").c_str());
  std::vector<Account> out;
  while (q.Step()) out.push_back(ReadAccount(q));
  return out;
}

bool AccountStore::Create(const Account& account) {
  std::lock_guard lock(mutex_);
  Statement q(db_,
              "INSERT INTO accounts(uid, email, password_hash, claims, disabled, created_ms) "
              "VALUES (?, ?, ?, ?, ?, ?)");
  q.Bind(1, account.uid)
      .Bind(2, account.email)
      .Bind(3, account.password_hash)
      .Bind(4, boost::json::serialize(account.claims))
      .Bind(5, int64_t{account.disabled})
      .Bind(6, account.created_ms);
  // The insert fails when the UNIQUE email or the uid primary key is already taken, so an existing
  // account is never replaced.
  return q.Run() && sqlite3_changes(db_) == 1;
}

bool AccountStore::SetPasswordHash(const std::string& uid, const std::string& hash) {
  std::lock_guard lock(mutex_);
  Statement q(db_, "UPDATE accounts SET password_hash = ? WHERE uid = ?");
  q.Bind(1, hash).Bind(2, uid);
  // A uid with no row changes nothing and returns false; the same holds for SetClaims and
  // SetDisabled.
  return q.Run() && sqlite3_changes(db_) == 1;
}

bool AccountStore::SetClaims(const std::string& uid, const boost::json::object& claims) {
  std::lock_guard lock(mutex_);
  Statement q(db_, "UPDATE accounts SET claims = ? WHERE uid = ?");
  q.Bind(1, boost::json::serialize(claims)).Bind(2, uid);
  return q.Run() && sqlite3_changes(db_) == 1;
}

bool AccountStore::SetDisabled(const std::string& uid, bool disabled) {
  std::lock_guard lock(mutex_);
  Statement q(db_, "UPDATE accounts SET disabled = ? WHERE uid = ?");
  q.Bind(1, int64_t{disabled}).Bind(2, uid);
  return q.Run() && sqlite3_changes(db_) == 1;
}

bool AccountStore::Delete(const std::string& uid) {
  std::lock_guard lock(mutex_);
  Statement q(db_, "DELETE FROM accounts WHERE uid = ?");
  q.Bind(1, uid);
  const bool deleted = q.Run() && sqlite3_changes(db_) == 1;
  // A password-reset link mailed earlier must not outlive the account it names.
  Statement tokens(db_, "DELETE FROM action_tokens WHERE kind = 'reset' AND subject = ?");
  tokens.Bind(1, uid).Run();
  return deleted;
}

void AccountStore::CreateSession(const std::string& sid, const std::string& uid,
                                 const std::string& token_digest, int64_t now_ms,
                                 int64_t expires_ms) {
  std::lock_guard lock(mutex_);
  Statement q(db_,
              "INSERT INTO sessions(sid, uid, token_digest, created_ms, expires_ms) "
              "VALUES (?, ?, ?, ?, ?)");
  q.Bind(1, sid).Bind(2, uid).Bind(3, token_digest).Bind(4, now_ms).Bind(5, expires_ms).Run();
}

RotateOutcome AccountStore::RotateSession(const std::string& sid,
                                          const std::string& presented_digest,
                                          const std::string& next_digest, int64_t now_ms,
                                          int64_t expires_ms, std::string* uid) {
  std::lock_guard lock(mutex_);
  Statement find(db_, "SELECT uid, token_digest, revoked, expires_ms FROM sessions WHERE sid = ?");
  find.Bind(1, sid);
  // Checks run in a fixed order: unknown sid, then a revoked session, then a digest mismatch, and
  // only then expiry. A spent token presented to an already revoked session therefore gives
  // kRevoked. uid is filled for every outcome except kUnknown.
  if (!find.Step()) return RotateOutcome::kUnknown;
  *uid = find.Text(0);
  if (find.Int(2) != 0) return RotateOutcome::kRevoked;
  if (find.Text(1) != presented_digest) {
    // The spent table is matched on both digest and sid, so a digest recorded for another session
    // counts as a wrong guess.
    Statement spent(db_, "SELECT 1 FROM spent_refresh_tokens WHERE digest = ? AND sid = ?");
    spent.Bind(1, presented_digest).Bind(2, sid);
    if (!spent.Step()) return RotateOutcome::kWrongSecret;
    Statement revoke(db_, "UPDATE sessions SET revoked = 1 WHERE sid = ?");
    revoke.Bind(1, sid).Run();
    return RotateOutcome::kReused;
  }
  const int64_t session_expires_ms = find.Int(3);
  if (session_expires_ms <= now_ms) return RotateOutcome::kExpired;
  // The new expiry replaces the old one, so each successful rotation extends the session.
  Statement rotate(db_, "UPDATE sessions SET token_digest = ?, expires_ms = ? WHERE sid = ?");
  rotate.Bind(1, next_digest).Bind(2, expires_ms).Bind(3, sid).Run();
  // Equal digests, as SignOut passes them, update in place and mark nothing spent. Otherwise,
  // expired spent records are pruned and the presented digest is recorded until the session's new
  // expiry. Example: a rotation at now 1,000 with expiry 61,000 keeps the old digest's record
  // until the first rotation at or after 61,000.
  if (next_digest != presented_digest) {
    Statement prune(db_, "DELETE FROM spent_refresh_tokens WHERE expires_ms <= ?");
    prune.Bind(1, now_ms).Run();
    Statement spend(db_,
                    "INSERT OR REPLACE INTO spent_refresh_tokens(digest, sid, expires_ms) "
                    "VALUES (?, ?, ?)");
    spend.Bind(1, presented_digest).Bind(2, sid).Bind(3, expires_ms).Run();
  }
  return RotateOutcome::kRotated;
}

bool AccountStore::RevokeSession(const std::string& sid) {
  std::lock_guard lock(mutex_);
  // The revoked = 0 guard makes a second revoke of the same session return false.
  Statement q(db_, "UPDATE sessions SET revoked = 1 WHERE sid = ? AND revoked = 0");
  q.Bind(1, sid);
  return q.Run() && sqlite3_changes(db_) == 1;
}

std::vector<std::string> AccountStore::RevokeSessionsOf(const std::string& uid,
                                                        const std::string& keep_sid) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> sids;
  {
    Statement q(db_, "SELECT sid FROM sessions WHERE uid = ? AND revoked = 0 AND sid <> ?");
    q.Bind(1, uid).Bind(2, keep_sid);
    while (q.Step()) sids.push_back(q.Text(0));
  }
  // The update does not filter on revoked, but sessions already revoked simply stay revoked.
  Statement revoke(db_, "UPDATE sessions SET revoked = 1 WHERE uid = ? AND sid <> ?");
  revoke.Bind(1, uid).Bind(2, keep_sid).Run();
  return sids;
}

bool AccountStore::SessionLive(const std::string& sid) {
  std::lock_guard lock(mutex_);
  Statement q(db_, "SELECT revoked FROM sessions WHERE sid = ?");
  q.Bind(1, sid);
  // A missing session counts as not live.
  return q.Step() && q.Int(0) == 0;
}

void AccountStore::PutActionToken(const std::string& digest, const std::string& kind,
                                  const std::string& subject, int64_t expires_ms) {
  std::lock_guard lock(mutex_);
  // Putting an existing digest again overwrites its kind, subject and expiry, and makes it unused.
  Statement q(db_,
              "INSERT OR REPLACE INTO action_tokens(digest, kind, subject, expires_ms, used) "
              "VALUES (?, ?, ?, ?, 0)");
  q.Bind(1, digest).Bind(2, kind).Bind(3, subject).Bind(4, expires_ms).Run();
}

ActionTokenOutcome AccountStore::CheckActionToken(const std::string& digest,
                                                  const std::string& kind, int64_t now_ms,
                                                  std::string* subject, bool spend) {
  std::lock_guard lock(mutex_);
  Statement q(db_,
              "SELECT subject, expires_ms, used FROM action_tokens WHERE digest = ? AND kind = ?");
  q.Bind(1, digest).Bind(2, kind);
  // The lookup requires the kind to match, so a token issued for another kind reports kUnknown.
  if (!q.Step()) return ActionTokenOutcome::kUnknown;
  *subject = q.Text(0);
  if (q.Int(2) != 0) return ActionTokenOutcome::kUsed;
  // A token whose expiry equals now counts as expired.
  if (q.Int(1) <= now_ms) return ActionTokenOutcome::kExpired;
  if (spend) {
    // The used = 0 guard plus the change count let only one call spend a token; a call that loses
    // reports kUsed.
    Statement use(db_, "UPDATE action_tokens SET used = 1 WHERE digest = ? AND used = 0");
    use.Bind(1, digest);
    if (!use.Run() || sqlite3_changes(db_) != 1) return ActionTokenOutcome::kUsed;
  }
  return ActionTokenOutcome::kValid;
}

ActionTokenOutcome AccountStore::TakeActionToken(const std::string& digest, const std::string& kind,
                                                 int64_t now_ms, std::string* subject) {
  return CheckActionToken(digest, kind, now_ms, subject, /*spend=*/true);
}

ActionTokenOutcome AccountStore::PeekActionToken(const std::string& digest, const std::string& kind,
                                                 int64_t now_ms, std::string* subject) {
  return CheckActionToken(digest, kind, now_ms, subject, /*spend=*/false);
}

}  // namespace tessiv::auth
