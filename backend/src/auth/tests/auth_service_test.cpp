/*
 * Drives an AuthService built on an in-memory account store, a throwaway signing key and a mailer
 * writing into a fresh scratch folder. Its clock is a value the tests move by hand through
 * now_ms_. Each test starts from the one account created in SetUp, signs in through the helpers,
 * and checks the error codes, lockouts, token lifetimes, refresh rotation and revocations that
 * follow. Revoked session ids are collected in revoked_ through the OnSessionsRevoked hook, so
 * tests can count them directly. Mails are read back from the outbox as files, which is how reset
 * tokens reach the tests.
 */
#include "auth/auth_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_path.h"

namespace tessiv::auth {
namespace {

class AuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outbox_ = tessiv::testing::FreshScratchPath("tessiv-outbox");
    std::string error;
    auto accounts = AccountStore::Open(":memory:", &error);
    ASSERT_TRUE(accounts) << error;
    AuthOptions options;
    // Minimum hashing cost keeps each sign-in fast, since these tests check behaviour and not hash
    // strength.
    options.hash = HashParams::Minimum();
    options.hash_threads = 1;
    options.public_url = "http://127.0.0.1:9";
    // One lambda reading now_ms_ serves both the mailer and the service, so moving now_ms_ moves
    // the time every part sees.
    auto clock = [this] { return now_ms_; };
    service_ = std::make_unique<AuthService>(std::move(accounts), TokenSigner::Ephemeral(),
                                             std::make_unique<Mailer>(outbox_.string(), clock),
                                             clock, options);
    service_->OnSessionsRevoked([this](const std::vector<std::string>& sids) {
      revoked_.insert(revoked_.end(), sids.begin(), sids.end());
    });
    auto uid = service_->CreateAccount("Alice@Example.fr ", "password-1", {{"orgId", "acme"}});
    ASSERT_TRUE(uid.ok()) << uid.error.message;
    uid_ = *uid.value;
  }
  void TearDown() override { std::filesystem::remove_all(outbox_); }

  // On failure the test is marked failed and an empty Session comes back, so the caller carries on
  // instead of dereferencing an absent value.
  Session SignIn(const std::string& address = "10.0.0.1") {
    auto session = service_->SignIn("alice@example.fr", "password-1", address);
    EXPECT_TRUE(session.ok()) << session.error.code;
    return session.value.value_or(Session{});
  }

  // Expects exactly one file in the outbox; with none, files.at(0) throws and the test errors out.
  std::string OnlyMail() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(outbox_)) files.push_back(entry);
    EXPECT_EQ(files.size(), 1u);
    std::ifstream in(files.at(0));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Fixed start time in milliseconds; tests add to it to cross expiries and lock windows.
  int64_t now_ms_ = 1'700'000'000'000;
  std::filesystem::path outbox_;
  std::unique_ptr<AuthService> service_;
  std::string uid_;
  std::vector<std::string> revoked_;
};

TEST_F(AuthServiceTest, SignInAnswersTheClientsErrorCodes) {
  struct Case {
    const char* email;
    const char* password;
    const char* code;
  };
  // An unknown account and a wrong or empty password get distinct codes, and malformed or empty
  // addresses get their own.
  const Case cases[] = {
      {"not-an-address", "password-1", "auth/invalid-email"},
      {"", "password-1", "auth/invalid-email"},
      {"bob@example.fr", "password-1", "auth/user-not-found"},
      {"alice@example.fr", "password-2", "auth/wrong-password"},
      {"alice@example.fr", "", "auth/wrong-password"},
  };
  for (const auto& c : cases) {
    auto result = service_->SignIn(c.email, c.password, "10.0.0.2");
    EXPECT_FALSE(result.ok()) << c.email;
    EXPECT_EQ(result.error.code, c.code) << c.email << " / " << c.password;
  }
  // Leading spaces and upper case still find the stored account, and the access token lives at
  // most 15 minutes.
  auto ok = service_->SignIn("  ALICE@example.fr", "password-1", "10.0.0.2");
  ASSERT_TRUE(ok.ok()) << ok.error.code;
  EXPECT_EQ(ok.value->uid, uid_);
  EXPECT_LE(ok.value->expires_in_seconds, 15 * 60);
}

TEST_F(AuthServiceTest, RepeatedFailuresLockTheAccountThenTheLockExpires) {
  // Five wrong passwords trigger the lock, and the next try is refused from a different address,
  // so the lock follows the account rather than the address.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(service_->SignIn("alice@example.fr", "wrong-pass", "10.0.0.3").error.code,
              "auth/wrong-password");
  }
  // Locked: even the right password waits, from any address.
  EXPECT_EQ(service_->SignIn("alice@example.fr", "password-1", "10.0.0.4").error.code,
            "auth/too-many-requests");
  // 31 seconds later the lock has lapsed, so it lasts no longer than that.
  now_ms_ += 31'000;
  EXPECT_TRUE(service_->SignIn("alice@example.fr", "password-1", "10.0.0.4").ok());
}

TEST_F(AuthServiceTest, OneAddressIsLimitedAcrossAccounts) {
  int limited = 0;
  // Forty different unknown accounts from one address: exactly 10 are refused, so the address gets
  // 30 attempts before its limit whatever account is targeted.
  for (int i = 0; i < 40; ++i) {
    auto r = service_->SignIn("user" + std::to_string(i) + "@example.fr", "x", "10.9.9.9");
    limited += r.error.code == "auth/too-many-requests";
  }
  EXPECT_EQ(limited, 10);
  EXPECT_TRUE(service_->SignIn("alice@example.fr", "password-1", "10.9.9.8").ok());
  now_ms_ += 60'000;
  EXPECT_NE(service_->SignIn("nobody@example.fr", "x", "10.9.9.9").error.code,
            "auth/too-many-requests");
}

TEST_F(AuthServiceTest, AccessTokensCarryClaimsAndExpire) {
  Session session = SignIn();
  auto identity = service_->VerifyAccessToken(session.id_token);
  ASSERT_TRUE(identity.ok()) << identity.error.message;
  EXPECT_EQ(identity.value->uid, uid_);
  EXPECT_EQ(identity.value->claims.at("orgId").as_string(), "acme");

  // Exactly 15 minutes after issue the token is rejected; empty, junk and three-part forged
  // strings are rejected as well.
  now_ms_ += 15 * 60'000;
  EXPECT_EQ(service_->VerifyAccessToken(session.id_token).error.code, "unauthenticated");
  for (const char* bad : {"", "garbage", "a.b.c"}) {
    EXPECT_FALSE(service_->VerifyAccessToken(bad).ok()) << bad;
  }
}

TEST_F(AuthServiceTest, ForcedRefreshSeesClaimsAsTheyAreNow) {
  // A fresh account with no custom claims shows orgId is absent until SetClaims adds it, and only
  // a refreshed token carries the new value.
  auto uid = service_->CreateAccount("newcomer@example.fr", "password-9", {});
  ASSERT_TRUE(uid.ok());
  auto session = service_->SignIn("newcomer@example.fr", "password-9", "10.0.0.5");
  ASSERT_TRUE(session.ok());
  EXPECT_FALSE(
      service_->VerifyAccessToken(session.value->id_token).value->claims.contains("orgId"));

  ASSERT_TRUE(service_->SetClaims(*uid.value, {{"orgId", "acme"}}));
  auto renewed = service_->Refresh(session.value->refresh_token);
  ASSERT_TRUE(renewed.ok());
  EXPECT_EQ(service_->VerifyAccessToken(renewed.value->id_token).value->claims.at("orgId"), "acme");
  // Custom claims never override the server's own.
  EXPECT_FALSE(service_->SetClaims(*uid.value, {{"uid", "someone-else"}}));
}

TEST_F(AuthServiceTest, RefreshTokensRotateAndReuseEndsTheSession) {
  Session first = SignIn();
  auto second = service_->Refresh(first.refresh_token);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second.value->refresh_token, first.refresh_token);
  ASSERT_TRUE(service_->VerifyAccessToken(second.value->id_token).ok());

  // The spent token comes back after the grace period: someone copied it. Both holders
  // lose the session.
  now_ms_ += AuthOptions{}.refresh_grace_ms;
  auto replay = service_->Refresh(first.refresh_token);
  EXPECT_EQ(replay.error.code, "auth/user-token-expired");
  EXPECT_EQ(service_->Refresh(second.value->refresh_token).error.code, "auth/user-token-expired");
  EXPECT_FALSE(service_->VerifyAccessToken(second.value->id_token).ok());
  // Only one session id is reported: the single session both tokens belonged to.
  EXPECT_EQ(revoked_.size(), 1u);

  // No dot, an empty session id and an unknown session id all fail.
  for (const char* bad : {"", "nodot", ".x", "unknown.session"}) {
    EXPECT_FALSE(service_->Refresh(bad).ok()) << bad;
  }
}

TEST_F(AuthServiceTest, TwoWindowsRefreshingWithOneTokenKeepTheSession) {
  Session first = SignIn();
  // Two refreshes with the same token inside the grace period get identical answers, so two
  // windows sharing a session do not trigger reuse detection.
  auto a = service_->Refresh(first.refresh_token);
  auto b = service_->Refresh(first.refresh_token);
  ASSERT_TRUE(a.ok() && b.ok()) << b.error.code;
  EXPECT_EQ(b.value->refresh_token, a.value->refresh_token);
  EXPECT_EQ(b.value->id_token, a.value->id_token);

  // One window refreshes again; the other, late with the first token, joins it.
  now_ms_ += 4'000;
  auto c = service_->Refresh(a.value->refresh_token);
  ASSERT_TRUE(c.ok());
  // Here first is two rotations old but still within the grace window, 4 seconds on, and is
  // answered with the newest pair c instead of ending the session.
  auto late = service_->Refresh(first.refresh_token);
  ASSERT_TRUE(late.ok()) << late.error.code;
  EXPECT_EQ(late.value->refresh_token, c.value->refresh_token);
  EXPECT_TRUE(revoked_.empty());
  ASSERT_TRUE(service_->Refresh(c.value->refresh_token).ok());

  // A signed-out session is not brought back by the grace period.
  Session other = SignIn("10.0.0.2");
  auto rotated = service_->Refresh(other.refresh_token);
  ASSERT_TRUE(rotated.ok());
  service_->SignOut(rotated.value->refresh_token);
  // The old token is still inside its grace window, but the session was signed out, so it stays
  // ended.
  EXPECT_FALSE(service_->Refresh(other.refresh_token).ok());
}

TEST_F(AuthServiceTest, AGuessedSecretWithARealSessionIdEndsNothing) {
  Session session = SignIn();
  // The part of a refresh token before its first dot is the session id; only the secret after it
  // is forged.
  const std::string sid = session.refresh_token.substr(0, session.refresh_token.find('.'));
  // A short guess and a well-formed 43-character base64url string both fail as invalid tokens
  // rather than as reuse, and SignOut with them revokes nothing.
  for (const std::string& forged : {sid + ".guess", sid + "." + std::string(43, 'A')}) {
    EXPECT_EQ(service_->Refresh(forged).error.code, "auth/invalid-refresh-token") << forged;
    service_->SignOut(forged);
  }
  EXPECT_TRUE(revoked_.empty());
  EXPECT_TRUE(service_->VerifyAccessToken(session.id_token).ok());
  EXPECT_TRUE(service_->Refresh(session.refresh_token).ok());
}

TEST_F(AuthServiceTest, DisablingOrDeletingEndsEverySession) {
  Session a = SignIn("10.0.0.6");
  Session b = SignIn("10.0.0.7");
  ASSERT_TRUE(service_->SetDisabled(uid_, true));
  // Disabling revokes both open sessions at once.
  EXPECT_EQ(revoked_.size(), 2u);
  EXPECT_FALSE(service_->VerifyAccessToken(a.id_token).ok());
  EXPECT_FALSE(service_->Refresh(b.refresh_token).ok());
  EXPECT_EQ(service_->SignIn("alice@example.fr", "password-1", "10.0.0.8").error.code,
            "auth/user-disabled");

  ASSERT_TRUE(service_->SetDisabled(uid_, false));
  Session c = SignIn("10.0.0.8");
  ASSERT_TRUE(service_->DeleteAccount(uid_));
  // Deleting revokes the one session opened after re-enabling, bringing the count to 3, and the
  // account then reads as not found.
  EXPECT_EQ(revoked_.size(), 3u);
  EXPECT_FALSE(service_->VerifyAccessToken(c.id_token).ok());
  EXPECT_EQ(service_->SignIn("alice@example.fr", "password-1", "10.0.0.8").error.code,
            "auth/user-not-found");
}

TEST_F(AuthServiceTest, SignOutEndsOnlyThatSession) {
  Session a = SignIn("10.0.0.6");
  Session b = SignIn("10.0.0.7");
  service_->SignOut(a.refresh_token);
  EXPECT_FALSE(service_->VerifyAccessToken(a.id_token).ok());
  EXPECT_TRUE(service_->VerifyAccessToken(b.id_token).ok());
}

TEST_F(AuthServiceTest, PasswordResetMailsAOneHourOneTimeLink) {
  // An unknown address reports user-not-found inside the error message rather than in the code.
  EXPECT_NE(service_->SendPasswordReset("ghost@example.fr").error.message.find("user-not-found"),
            std::string::npos);
  Session before = SignIn();
  ASSERT_TRUE(service_->SendPasswordReset("Alice@example.fr").ok());
  const std::string mail = OnlyMail();
  EXPECT_NE(mail.find("To: alice@example.fr"), std::string::npos);
  const auto at = mail.find("token=");
  ASSERT_NE(at, std::string::npos);
  // The token runs from just after the six characters of "token=" up to the next double quote,
  // where the link in the mail ends.
  const std::string token = mail.substr(at + 6, mail.find('"', at) - at - 6);

  // A too-short password is refused without spending the token, since the same token succeeds on
  // the next line.
  EXPECT_EQ(service_->CompletePasswordReset(token, "short").error.code, "weak-password");
  auto done = service_->CompletePasswordReset(token, "brand-new-pass");
  ASSERT_TRUE(done.ok()) << done.error.message;
  // Completing the reset revokes sessions opened before it.
  EXPECT_FALSE(service_->VerifyAccessToken(before.id_token).ok());
  EXPECT_EQ(service_->CompletePasswordReset(token, "another-pass").error.code, "used");
  EXPECT_TRUE(service_->SignIn("alice@example.fr", "brand-new-pass", "10.0.0.9").ok());

  // Emptying the outbox lets OnlyMail find only the second mail.
  std::filesystem::remove_all(outbox_);
  ASSERT_TRUE(service_->SendPasswordReset("alice@example.fr").ok());
  const std::string second = OnlyMail();
  const auto at2 = second.find("token=");
  const std::string late = second.substr(at2 + 6, second.find('"', at2) - at2 - 6);
  // One hour after sending, the second token has expired.
  now_ms_ += 3600'000;
  EXPECT_EQ(service_->CompletePasswordReset(late, "later-pass-1").error.code, "expired");
}

}  // namespace
}  // namespace tessiv::auth
