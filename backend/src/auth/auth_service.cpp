/*
 * Implements sign-in, token refresh, sign-out, access-token checks and account administration over
 * an AccountStore, a TokenSigner, a Mailer and a pool of password-hashing threads. Sign-in
 * verifies the password on the pool and ends in FinishSignIn, which stores a session and has Issue
 * sign a short-lived ID token. The refresh token "<sid>.<secret>" is stored only as a digest and
 * is rotated by Refresh under refresh_mutex_. Paths that end sessions pass their ids to Announce,
 * which calls the listeners registered with OnSessionsRevoked.
 */
#include "auth/auth_service.h"

#include <array>
#include <future>

namespace tessiv::auth {
namespace {

// These names are controlled by the service. Issue strips them from stored claims, and
// CreateAccount and SetClaims refuse them.
constexpr std::array<std::string_view, 9> kReservedClaims = {
    "iss", "sub", "aud", "iat", "exp", "uid", "email", "sid", "auth_time"};

std::string NewUid() { return RandomToken(15); }

// "<sid>.<secret>": the session id lets a spent token be recognised as such.
std::string NewRefreshToken(const std::string& sid) { return sid + "." + RandomToken(32); }

// Example: "abc.xyz" gives "abc". ".xyz" and a token without a dot give an empty sid, which
// callers treat as malformed or ignore.
std::string SidOf(std::string_view refresh_token) {
  const auto dot = refresh_token.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(refresh_token.substr(0, dot));
}

}  // namespace

bool IsReservedClaim(std::string_view name) {
  for (auto reserved : kReservedClaims) {
    if (name == reserved) return true;
  }
  return false;
}

// Lengths are in bytes, so a password of multi-byte characters reaches the minimum with fewer
// characters. nullopt means acceptable.
std::optional<std::string> PasswordProblem(std::string_view password) {
  if (password.size() < kMinPasswordLength) {
    return "Le mot de passe doit contenir au moins " + std::to_string(kMinPasswordLength) +
           " caractères.";
  }
  if (password.size() > kMaxPasswordBytes) return std::string("Le mot de passe est trop long.");
  return std::nullopt;
}

AuthService::AuthService(std::unique_ptr<AccountStore> accounts, TokenSigner signer,
                         std::unique_ptr<Mailer> mailer, NowMs now, AuthOptions options)
    : accounts_(std::move(accounts)),
      signer_(std::move(signer)),
      mailer_(std::move(mailer)),
      now_(std::move(now)),
      options_(std::move(options)),
      limiter_(options_.limiter),
      pool_(options_.hash, options_.hash_threads, options_.hash_queue) {}

AuthService::~AuthService() = default;

// This blocks until the pool has hashed. An empty result means the pool refused the job, and
// callers treat it as failure.
std::string AuthService::HashPassword(std::string_view password) {
  auto future = pool_.Hash(std::string(password));
  return future ? future->get() : std::string();
}

bool AuthService::RunOnHashingThread(std::function<void()> job) {
  return pool_.Submit([job = std::move(job)](PasswordHasher&) { job(); });
}

Result<Session> AuthService::SignIn(std::string_view email, std::string_view password,
                                    const std::string& address) {
  // The promise is shared because done may run later on a hashing thread. get() blocks until that
  // thread, or an early return inside SignInAsync, sets the value.
  auto answer = std::make_shared<std::promise<Result<Session>>>();
  auto future = answer->get_future();
  SignInAsync(email, password, address,
              [answer](Result<Session> result) { answer->set_value(std::move(result)); });
  return future.get();
}

void AuthService::SignInAsync(std::string_view email, std::string_view password,
                              const std::string& address, SignInDone done) {
  // Checks run cheapest first: format, rate limit, account lookup, then hashing, and only the last
  // is queued. An unknown address is recorded as a failure just like a wrong password.
  const std::string normalised = NormaliseEmail(email);
  if (!LooksLikeEmail(normalised)) {
    return done(
        Result<Session>::Fail("auth/invalid-email", "The email address is badly formatted."));
  }
  if (!limiter_.Admit(normalised, address, now_())) {
    return done(Result<Session>::Fail("auth/too-many-requests",
                                      "Too many sign-in attempts. Try again later."));
  }
  auto account = accounts_->FindByEmail(normalised);
  if (!account) {
    limiter_.RecordFailure(normalised, now_());
    return done(
        Result<Session>::Fail("auth/user-not-found", "There is no account with this email."));
  }
  // An empty or oversized password is refused without queuing a hash, yet it still passes through
  // FinishSignIn so the failure is recorded.
  if (password.empty() || password.size() > kMaxPasswordBytes) {
    return done(FinishSignIn(*account, normalised, false));
  }
  const bool queued =
      pool_.Submit([this, account = *account, normalised, password = std::string(password),
                    done](PasswordHasher& hasher) {
        done(FinishSignIn(account, normalised, hasher.Verify(account.password_hash, password)));
      });
  // A full queue yields a busy error without touching the limiter.
  if (!queued) {
    done(Result<Session>::Fail("auth/too-many-requests",
                               "The server is busy signing people in. Try again shortly."));
  }
}

Result<Session> AuthService::FinishSignIn(const Account& account, const std::string& email,
                                          bool verified) {
  if (!verified) {
    limiter_.RecordFailure(email, now_());
    return Result<Session>::Fail("auth/wrong-password", "The password is invalid.");
  }
  // Success is recorded before the disabled check. A correct password therefore clears failures
  // even for a disabled account, which still gets no session.
  limiter_.RecordSuccess(email);
  if (account.disabled) {
    return Result<Session>::Fail("auth/user-disabled", "This account has been disabled.");
  }
  const std::string sid = RandomToken(12);
  const std::string refresh = NewRefreshToken(sid);
  // Only the digest of the refresh token is stored; the token itself reaches the client through
  // Issue.
  accounts_->CreateSession(sid, account.uid, TokenDigest(refresh), now_(),
                           now_() + options_.refresh_ttl_ms);
  return Issue(account, sid, refresh);
}

Result<Session> AuthService::Issue(const Account& account, const std::string& sid,
                                   const std::string& refresh_token) {
  const int64_t now = now_();
  boost::json::object claims = account.claims;
  // erase returns the next iterator, so removal and advancing both go through it. Example: stored
  // claims {"orgId":"acme","sub":"x"} lose "sub" and keep "orgId" before the fixed claims are
  // written.
  for (auto it = claims.begin(); it != claims.end();) {
    it = IsReservedClaim(it->key()) ? claims.erase(it) : std::next(it);
  }
  claims["iss"] = "tessiv";
  claims["sub"] = account.uid;
  claims["uid"] = account.uid;
  claims["email"] = account.email;
  claims["sid"] = sid;
  // Times are whole seconds. With now at 5,500 ms and an access lifetime of 3,600,000 ms, iat is 5
  // and exp is 3,605.
  claims["iat"] = now / 1000;
  claims["exp"] = (now + options_.access_ttl_ms) / 1000;
  Session session;
  session.uid = account.uid;
  session.email = account.email;
  session.id_token = signer_.Sign(claims);
  session.refresh_token = refresh_token;
  session.expires_in_seconds = options_.access_ttl_ms / 1000;
  return {session, {}};
}

// Refresh, its only caller here, holds refresh_mutex_. Entries whose grace has passed are dropped
// first. Each entry maps a presented digest to the session that token received. The loop follows
// later rotations to the newest pair and stops after as many hops as there are entries.
std::optional<Session> AuthService::RecentRotation(const std::string& digest, int64_t now_ms) {
  std::erase_if(recent_rotations_, [now_ms](const auto& e) { return e.second.until_ms <= now_ms; });
  auto it = recent_rotations_.find(digest);
  if (it == recent_rotations_.end()) return std::nullopt;
  // A window that refreshed again meanwhile: the newest pair is the one still valid.
  for (std::size_t hops = 0; hops < recent_rotations_.size(); ++hops) {
    auto next = recent_rotations_.find(TokenDigest(it->second.session.refresh_token));
    if (next == recent_rotations_.end()) break;
    it = next;
  }
  return it->second.session;
}

Result<Session> AuthService::Refresh(std::string_view refresh_token) {
  const std::string sid = SidOf(refresh_token);
  // Tokens longer than 256 bytes are refused before any digest or lookup.
  if (sid.empty() || refresh_token.size() > 256) {
    return Result<Session>::Fail("auth/invalid-refresh-token", "The refresh token is malformed.");
  }
  const std::string digest = TokenDigest(refresh_token);
  std::lock_guard lock(refresh_mutex_);
  const int64_t now = now_();
  // A token presented again within the grace window gets the earlier answer, while its session is
  // live. Otherwise the token would look spent, and the session would be revoked.
  if (auto recent = RecentRotation(digest, now); recent && accounts_->SessionLive(sid)) {
    return {std::move(*recent), {}};
  }
  const std::string next = NewRefreshToken(sid);
  std::string uid;
  const auto outcome = accounts_->RotateSession(sid, digest, TokenDigest(next), now,
                                                now + options_.refresh_ttl_ms, &uid);
  switch (outcome) {
    case RotateOutcome::kRotated:
      break;
    case RotateOutcome::kReused:
      // RotateSession has already revoked the session; this only informs the listeners.
      Announce({sid});
      return Result<Session>::Fail("auth/user-token-expired",
                                   "A spent refresh token was reused; the session has ended.");
    case RotateOutcome::kWrongSecret:
      return Result<Session>::Fail("auth/invalid-refresh-token", "The refresh token is not valid.");
    case RotateOutcome::kUnknown:
    case RotateOutcome::kRevoked:
    case RotateOutcome::kExpired:
      return Result<Session>::Fail("auth/user-token-expired",
                                   "The session has ended. Sign in again.");
  }
  // The account may have been deleted since the session was created.
  auto account = accounts_->FindByUid(uid);
  if (!account) {
    return Result<Session>::Fail("auth/user-not-found", "The account no longer exists.");
  }
  // A disabled account loses this session at its next refresh.
  if (account->disabled) {
    accounts_->RevokeSession(sid);
    Announce({sid});
    return Result<Session>::Fail("auth/user-disabled", "This account has been disabled.");
  }
  auto issued = Issue(*account, sid, next);
  if (issued.ok()) {
    // The pair is remembered under the presented digest until now + refresh_grace_ms, for
    // RecentRotation.
    recent_rotations_[digest] = {*issued.value, now + options_.refresh_grace_ms};
  }
  return issued;
}

void AuthService::SignOut(std::string_view refresh_token) {
  const std::string sid = SidOf(refresh_token);
  if (sid.empty()) return;
  // Only the holder of the current token may end the session this way.
  std::string uid;
  const std::string digest = TokenDigest(refresh_token);
  // Passing the presented digest as the next one, with now as the expiry, turns RotateSession into
  // a check. It returns kRotated only for a current, live, unexpired token, and records nothing as
  // spent. A spent token has already revoked the session inside RotateSession, so it is announced
  // as well. A wrong guess changes nothing.
  const auto outcome = accounts_->RotateSession(sid, digest, digest, now_(), now_(), &uid);
  if (outcome == RotateOutcome::kRotated) accounts_->RevokeSession(sid);
  if (outcome == RotateOutcome::kRotated || outcome == RotateOutcome::kReused) Announce({sid});
}

Result<Identity> AuthService::VerifyAccessToken(std::string_view token) {
  boost::json::object claims;
  std::string error;
  // The size cap applies before any signature work.
  if (token.size() > 8192 || !signer_.Verify(token, &claims, &error)) {
    return Result<Identity>::Fail("unauthenticated", "Invalid access token: " + error + ".");
  }
  Identity identity;
  const auto* uid = claims.if_contains("uid");
  const auto* sid = claims.if_contains("sid");
  const auto* exp = claims.if_contains("exp");
  const auto* email = claims.if_contains("email");
  if (!uid || !uid->is_string() || !sid || !sid->is_string() || !exp || !exp->is_int64()) {
    return Result<Identity>::Fail("unauthenticated", "Invalid access token: missing claims.");
  }
  // exp is in seconds and now_ in milliseconds. Example: exp 3,605 becomes 3,605,000 ms.
  identity.expires_ms = exp->as_int64() * 1000;
  if (identity.expires_ms <= now_()) {
    return Result<Identity>::Fail("unauthenticated", "The access token has expired.");
  }
  identity.uid = std::string(uid->as_string());
  identity.sid = std::string(sid->as_string());
  if (email && email->is_string()) identity.email = std::string(email->as_string());
  // A revoked session's access token fails here at once, before its exp.
  if (!accounts_->SessionLive(identity.sid)) {
    return Result<Identity>::Fail("unauthenticated", "The session has ended. Sign in again.");
  }
  identity.claims = std::move(claims);
  return {std::move(identity), {}};
}

Result<std::string> AuthService::CreateAccount(std::string_view email, std::string_view password,
                                               const boost::json::object& claims) {
  const std::string normalised = NormaliseEmail(email);
  if (!LooksLikeEmail(normalised)) {
    return Result<std::string>::Fail("auth/invalid-email", "The email address is badly formatted.");
  }
  if (auto problem = PasswordProblem(password)) {
    return Result<std::string>::Fail("auth/weak-password", *problem);
  }
  for (const auto& entry : claims) {
    if (IsReservedClaim(entry.key())) {
      return Result<std::string>::Fail(
          "auth/invalid-claims", "The claim name '" + std::string(entry.key()) + "' is reserved.");
    }
  }
  // This early check gives the message. Create remains the final guard if the address is taken
  // between the two, and reports the same error.
  if (accounts_->FindByEmail(normalised)) {
    return Result<std::string>::Fail("auth/email-already-exists",
                                     "An account already uses this email.");
  }
  Account account;
  account.uid = NewUid();
  account.email = normalised;
  // Hashing runs before the empty check; an empty hash means the pool refused the job.
  account.password_hash = HashPassword(password);
  account.claims = claims;
  account.created_ms = now_();
  if (account.password_hash.empty()) {
    return Result<std::string>::Fail("auth/internal-error", "The password could not be hashed.");
  }
  if (!accounts_->Create(account)) {
    return Result<std::string>::Fail("auth/email-already-exists",
                                     "An account already uses this email.");
  }
  return {account.uid, {}};
}

bool AuthService::SetClaims(const std::string& uid, const boost::json::object& claims) {
  for (const auto& entry : claims) {
    // One reserved name refuses the whole set, and nothing is stored.
    if (IsReservedClaim(entry.key())) return false;
  }
  return accounts_->SetClaims(uid, claims);
}

bool AuthService::SetDisabled(const std::string& uid, bool disabled) {
  if (!accounts_->SetDisabled(uid, disabled)) return false;
  // Re-enabling leaves earlier revoked sessions revoked.
  if (disabled) RevokeSessions(uid);
  return true;
}

bool AuthService::DeleteAccount(const std::string& uid) {
  // Sessions are listed before Delete, because the cascade removes their rows and there would be
  // nothing left to announce.
  const auto sids = accounts_->RevokeSessionsOf(uid);
  const bool deleted = accounts_->Delete(uid);
  Announce(sids);
  return deleted;
}

void AuthService::RevokeSessions(const std::string& uid, const std::string& keep_sid) {
  Announce(accounts_->RevokeSessionsOf(uid, keep_sid));
}

bool AuthService::SetPassword(const std::string& uid, std::string_view password, AuthError* error) {
  if (auto problem = PasswordProblem(password)) {
    *error = {"auth/weak-password", *problem};
    return false;
  }
  const std::string hash = HashPassword(password);
  if (hash.empty() || !accounts_->SetPasswordHash(uid, hash)) {
    *error = {"auth/internal-error", "Le mot de passe n'a pas pu être enregistré."};
    return false;
  }
  return true;
}

Result<std::string> AuthService::SendPasswordReset(std::string_view email) {
  const std::string normalised = NormaliseEmail(email);
  if (!LooksLikeEmail(normalised)) {
    return Result<std::string>::Fail("invalid-argument", "Adresse email invalide.");
  }
  auto account = accounts_->FindByEmail(normalised);
  if (!account) {
    return Result<std::string>::Fail("not-found",
                                     "auth/user-not-found: no account uses this email");
  }
  // The raw token appears only in the mailed link; the store keeps its digest.
  const std::string token = RandomToken(32);
  accounts_->PutActionToken(TokenDigest(token), "reset", account->uid,
                            now_() + options_.reset_ttl_ms);
  const std::string link = options_.public_url + "/v1/auth/reset?token=" + token;
  Mail mail;
  mail.to = account->email;
  mail.subject = "Réinitialisation de votre mot de passe Tessiv";
  mail.html =
      "<!doctype html><html lang=\"fr\"><body style=\"font-family:sans-serif\">"
      "<p>Bonjour,</p><p>Vous avez demandé à réinitialiser votre mot de passe Tessiv.</p>"
      "<p><a href=\"" +
      HtmlEscape(link) +
      "\">Choisir un nouveau mot de passe</a></p>"
      "<p>Ce lien est valable une heure et ne sert qu'une fois. Si vous n'êtes pas à "
      "l'origine de cette demande, ignorez ce message.</p></body></html>";
  std::string file, error;
  // On success, the file value the mailer reports is returned to the caller.
  if (!mailer_->Send(mail, &file, &error)) {
    return Result<std::string>::Fail("internal", "L'email n'a pas pu être envoyé.");
  }
  return {file, {}};
}

Result<std::string> AuthService::CheckResetToken(std::string_view token) {
  std::string uid;
  // Peek does not spend the token, so the reset page can show the link's state.
  switch (accounts_->PeekActionToken(TokenDigest(token), "reset", now_(), &uid)) {
    case ActionTokenOutcome::kValid:
      return {uid, {}};
    case ActionTokenOutcome::kExpired:
      return Result<std::string>::Fail("expired",
                                       "Ce lien a expiré. Demandez un nouveau lien de "
                                       "réinitialisation.");
    case ActionTokenOutcome::kUsed:
      return Result<std::string>::Fail("used", "Ce lien a déjà servi. Demandez un nouveau lien.");
    case ActionTokenOutcome::kUnknown:
      break;
  }
  return Result<std::string>::Fail("unknown", "Ce lien n'est pas valide.");
}

Result<std::string> AuthService::CompletePasswordReset(std::string_view token,
                                                       std::string_view password) {
  // The token is checked without spending, so a weak password leaves the link usable.
  // TakeActionToken then spends it; failure there means another request spent it in the meantime.
  auto checked = CheckResetToken(token);
  if (!checked.ok()) return checked;
  if (auto problem = PasswordProblem(password)) {
    return Result<std::string>::Fail("weak-password", *problem);
  }
  std::string uid;
  if (accounts_->TakeActionToken(TokenDigest(token), "reset", now_(), &uid) !=
      ActionTokenOutcome::kValid) {
    return Result<std::string>::Fail("used", "Ce lien a déjà servi. Demandez un nouveau lien.");
  }
  AuthError error;
  if (!SetPassword(uid, password, &error)) {
    return Result<std::string>::Fail(error.code, error.message);
  }
  // After a reset, every session of the account is revoked.
  RevokeSessions(uid);
  return {uid, {}};
}

bool AuthService::Suspended(const boost::json::object& claims) const {
  const auto* org = claims.if_contains("orgId");
  // False when no suspended_ callback is set or the claims lack a string orgId.
  return suspended_ && org && org->is_string() && suspended_(std::string(org->as_string()));
}

void AuthService::OnSessionsRevoked(std::function<void(const std::vector<std::string>&)> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void AuthService::Announce(const std::vector<std::string>& sids) {
  if (sids.empty()) return;
  // Listeners are copied under the lock and called outside it, so a listener may register another
  // without blocking on listeners_mutex_.
  std::vector<std::function<void(const std::vector<std::string>&)>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(sids);
}

}  // namespace tessiv::auth
