// Accounts and sessions: sign-in with the client's error codes, short-lived signed
// access tokens carrying the custom claims, rotating refresh tokens whose reuse ends
// the session, revocation, and password reset by one-time link. Thread-safe.
#ifndef TESSIV_AUTH_AUTH_SERVICE_H_
#define TESSIV_AUTH_AUTH_SERVICE_H_

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/account_store.h"
#include "auth/clock.h"
#include "auth/mailer.h"
#include "auth/password_hasher.h"
#include "auth/sign_in_limiter.h"
#include "auth/token_signer.h"

namespace tessiv::auth {

struct AuthOptions {
  HashParams hash = HashParams::Owasp();
  int hash_threads = 2;
  std::size_t hash_queue = 64;
  int64_t access_ttl_ms = 15 * 60'000;
  int64_t refresh_ttl_ms = 60LL * 24 * 3600'000;
  int64_t reset_ttl_ms = 3600'000;
  // Two windows of one browser may refresh with the same token at once: for this long
  // the token just rotated away gets the same new pair instead of ending the session.
  int64_t refresh_grace_ms = 10'000;
  // Where the mails' links point, without a trailing slash.
  std::string public_url = "http://127.0.0.1:8787";
  LimiterOptions limiter;
};

// A failure with the code the client branches on ("auth/wrong-password") and a
// sentence for people.
struct AuthError {
  std::string code;
  std::string message;
};

struct Session {
  std::string uid;
  std::string email;
  std::string id_token;
  std::string refresh_token;
  int64_t expires_in_seconds = 0;
};

// Who sent a request, as proven by a valid access token.
struct Identity {
  std::string uid;
  std::string email;
  std::string sid;
  boost::json::object claims;  // Every claim of the token, custom ones included.
  int64_t expires_ms = 0;
};

template <typename T>
struct Result {
  std::optional<T> value;
  AuthError error;
  bool ok() const { return value.has_value(); }
  static Result Fail(std::string code, std::string message) {
    return {std::nullopt, {std::move(code), std::move(message)}};
  }
};

// Claim names the server owns; custom claims may not use them.
bool IsReservedClaim(std::string_view name);
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

class AuthService {
 public:
  AuthService(std::unique_ptr<AccountStore> accounts, TokenSigner signer,
              std::unique_ptr<Mailer> mailer, NowMs now, AuthOptions options);
  ~AuthService();

  // Answers through `done`: at once for refusals that need no hashing, otherwise on a
  // hashing thread once the password is checked. The caller's thread is never held.
  using SignInDone = std::function<void(Result<Session>)>;
  void SignInAsync(std::string_view email, std::string_view password, const std::string& address,
                   SignInDone done);
  // Blocks the calling thread while a pool worker checks the password.
  Result<Session> SignIn(std::string_view email, std::string_view password,
                         const std::string& address);
  Result<Session> Refresh(std::string_view refresh_token);
  void SignOut(std::string_view refresh_token);
  Result<Identity> VerifyAccessToken(std::string_view token);

  // Administration.
  Result<std::string> CreateAccount(std::string_view email, std::string_view password,
                                    const boost::json::object& claims);
  bool SetClaims(const std::string& uid, const boost::json::object& claims);
  // Disabling ends every session of the account at once.
  bool SetDisabled(const std::string& uid, bool disabled);
  bool DeleteAccount(const std::string& uid);
  // Ends the account's sessions except `keep_sid`.
  void RevokeSessions(const std::string& uid, const std::string& keep_sid = {});
  bool SetPassword(const std::string& uid, std::string_view password, AuthError* error);

  // Mails a one-hour link; an unknown address fails with a message holding "user-not-found".
  Result<std::string> SendPasswordReset(std::string_view email);
  // The page behind the link. Setting the password ends every session of the account.
  Result<std::string> CheckResetToken(std::string_view token);
  Result<std::string> CompletePasswordReset(std::string_view token, std::string_view password);

  // Lets HTTP routes refuse members of a suspended organisation, named by the caller's
  // `orgId` claim (the realtime protocol checks on its own). Set before serving.
  void SetSuspension(std::function<bool(const std::string& org_id)> suspended) {
    suspended_ = std::move(suspended);
  }
  bool Suspended(const boost::json::object& claims) const;

  // Called with the ids of sessions that just ended, so their live queries stop.
  void OnSessionsRevoked(std::function<void(const std::vector<std::string>&)> listener);

  AccountStore& accounts() { return *accounts_; }
  Mailer& mailer() { return *mailer_; }
  const AuthOptions& options() const { return options_; }
  // Only before serving starts: the address is known once the port is bound.
  void SetPublicUrl(std::string url) { options_.public_url = std::move(url); }
  int64_t Now() const { return now_(); }
  // Hashes on the pool (blocking); empty when the pool is saturated.
  std::string HashPassword(std::string_view password);
  // Runs `job` on a hashing thread, where the blocking calls above (account creation,
  // password changes) hash in place. False when the queue is full.
  bool RunOnHashingThread(std::function<void()> job);

 private:
  Result<Session> Issue(const Account& account, const std::string& sid,
                        const std::string& refresh_token);
  Result<Session> FinishSignIn(const Account& account, const std::string& email, bool verified);
  void Announce(const std::vector<std::string>& sids);
  // The pair a recent rotation of the token with `digest` gave, followed through later
  // rotations of that pair; needs refresh_mutex_.
  std::optional<Session> RecentRotation(const std::string& digest, int64_t now_ms);

  std::unique_ptr<AccountStore> accounts_;
  TokenSigner signer_;
  std::unique_ptr<Mailer> mailer_;
  NowMs now_;
  AuthOptions options_;
  SignInLimiter limiter_;
  HashingPool pool_;
  // Refreshes take turns, so that two with one token never both rotate it.
  std::mutex refresh_mutex_;
  struct Rotation {
    Session session;
    int64_t until_ms = 0;
  };
  // Kept in memory only, for refresh_grace_ms; keyed by the spent token's digest.
  std::map<std::string, Rotation> recent_rotations_;
  std::function<bool(const std::string&)> suspended_;
  std::mutex listeners_mutex_;
  std::vector<std::function<void(const std::vector<std::string>&)>> listeners_;
};

// Passwords shorter than kMinPasswordLength or longer than kMaxPasswordBytes.
std::optional<std::string> PasswordProblem(std::string_view password);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_AUTH_SERVICE_H_
