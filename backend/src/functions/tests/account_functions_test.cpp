/*
 * Exercises Invitations end to end against an in-memory store and account file. The mailer writes
 * each mail as a file into a scratch outbox. The fixture seeds the organisation "acme" with an
 * active admin member, and a shared millisecond clock lets tests move time forward. TakeMailToken
 * reads the link token back out of the outbox, as the invited person would when opening the mail.
 */
#include "functions/account_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "functions/store_util.h"
#include "support/scratch_path.h"

namespace tessiv::functions {
namespace {

using store::Map;

// Every invitation targets "acme"; role, validity and send_mail keep the InvitationRequest
// defaults.
InvitationRequest Invite(std::string email, std::string first, std::string last,
                         std::vector<std::string> services = {}) {
  InvitationRequest request;
  request.org_id = "acme";
  request.email = std::move(email);
  request.first_name = std::move(first);
  request.last_name = std::move(last);
  request.service_ids = std::move(services);
  return request;
}

class AccountFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outbox_ = tessiv::testing::FreshScratchPath("tessiv-fn-outbox");
    std::string error;
    auth::AuthOptions options;
    // The minimum hash parameters keep password hashing cheap in tests.
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    // The clock reads now_ms_ on every call, so advancing now_ms_ in a test moves the AuthService
    // and the mailer forward together.
    auto clock = [this] { return now_ms_; };
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>(outbox_.string(), clock), clock, options);
    store_ = store::NewMemoryStore();
    invitations_ = std::make_unique<Invitations>(*store_, *auth_);
    Put("orgs/acme", {{"name", "Acme SA"}, {"isActive", true}});
    // The admin's orgId claim and active member record let it pass Resend's membership checks.
    admin_uid_ = *auth_->CreateAccount("admin@acme.fr", "password-1", {{"orgId", "acme"}}).value;
    Put("orgs/acme/users/" + admin_uid_, {{"displayName", "Alice Admin"}, {"isActive", true}});
  }
  void TearDown() override { std::filesystem::remove_all(outbox_); }

  void Put(const std::string& path, Map fields) {
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Set(DocPath(path), std::move(fields)));
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  std::optional<store::Document> Get(const std::string& path) {
    std::optional<store::Document> doc;
    EXPECT_TRUE(store_->Get(DocPath(path), &doc).ok());
    return doc;
  }
  CallContext As(const std::string& uid, const std::string& org) {
    CallContext ctx;
    // Resend uses only the uid and the orgId claim. now_ms is copied when the context is built, so
    // a context made before a clock change keeps the old time.
    ctx.caller = auth::Identity{uid, "", "sid", {{"orgId", org}}, 0};
    ctx.now_ms = now_ms_;
    return ctx;
  }
  // The link token of the newest mail, then clears the outbox.
  std::string TakeMailToken(std::string* text = nullptr) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(outbox_)) {
      std::ifstream in(entry.path());
      std::stringstream mail;
      mail << in.rdbuf();
      // The token runs from just after "token=" to the next double quote, which ends the href.
      // With several mails the last one iterated wins. The outbox is then removed, so the next
      // call sees only new mail.
      const auto at = mail.str().find("token=");
      found = mail.str().substr(at + 6, mail.str().find('"', at) - at - 6);
      if (text) *text = mail.str();
    }
    std::filesystem::remove_all(outbox_);
    return found;
  }

  int64_t now_ms_ = 1'700'000'000'000;
  std::filesystem::path outbox_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<Invitations> invitations_;
  std::string admin_uid_;
};

// Walks one invitation through preview, a refused weak password, acceptance and sign-in. It then
// checks the claim, the member record, the accepted status, and that the link cannot be used
// twice.
TEST_F(AccountFunctionsTest, AcceptingAnInvitationCreatesAccountMemberAndClaim) {
  auto id = invitations_->Create(Invite("Leo.Martin@acme.fr", "Léo", "Martin", {"s1"}));
  ASSERT_TRUE(id.ok()) << id.error.message;
  const std::string token = TakeMailToken();
  ASSERT_FALSE(token.empty());
  auto preview = invitations_->Describe(token);
  ASSERT_TRUE(preview.ok());
  EXPECT_EQ(preview.value->org_name, "Acme SA");

  EXPECT_EQ(invitations_->Accept(token, "short").error.code, "weak-password");
  auto uid = invitations_->Accept(token, "léo-password");
  ASSERT_TRUE(uid.ok()) << uid.error.message;
  // Sign-in works with the lower-case address although the invitation used "Leo.Martin", because
  // Create stored the normalised form.
  auto session = auth_->SignIn("leo.martin@acme.fr", "léo-password", "1.1.1.1");
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(auth_->VerifyAccessToken(session.value->id_token).value->claims.at("orgId"), "acme");
  auto user = Get("orgs/acme/users/" + *uid.value);
  ASSERT_TRUE(user);
  EXPECT_EQ(StringOf(user->fields, "displayName"), "Léo Martin");
  EXPECT_EQ(StringOf(user->fields, "primaryServiceId"), "s1");
  EXPECT_EQ(StringOf(Get("orgs/acme/invitations/" + *id.value)->fields, "status"), "accepted");
  EXPECT_FALSE(invitations_->Accept(token, "another-pass").ok());
}

TEST_F(AccountFunctionsTest, ExpiredInvitationsAreRefusedWithAClearMessage) {
  ASSERT_TRUE(invitations_->Create(Invite("late@acme.fr", "Late", "")).ok());
  const std::string token = TakeMailToken();
  // Eight days go past the seven-day default validity, so Accept answers "expired" and no account
  // is created.
  now_ms_ += 8LL * 24 * 3600'000;
  auto refused = invitations_->Accept(token, "password-9");
  EXPECT_EQ(refused.error.code, "expired");
  EXPECT_NE(refused.error.message.find("a expiré"), std::string::npos);
  EXPECT_FALSE(auth_->accounts().FindByEmail("late@acme.fr"));
}

TEST_F(AccountFunctionsTest, ResendInvitationFollowsItsRules) {
  auto pending = *invitations_->Create(Invite("p@acme.fr", "P", "")).value;
  InvitationRequest old = Invite("old@acme.fr", "Old", "");
  old.send_mail = false;
  // Created ten days ago with seven days of validity, this invitation is already stored as
  // "expired" and has no mailed token.
  old.created_ms = now_ms_ - 10LL * 24 * 3600'000;
  auto expired = *invitations_->Create(old).value;
  Put("orgs/acme/invitations/done", {{"status", "accepted"}, {"email", "d@acme.fr"}});
  TakeMailToken();

  struct Case {
    std::string org, invitation;
    std::string caller_org;
    std::string status;
  };
  // Each case stops at a different check in Resend. An empty id and a path-like id fail IsSafeId.
  // A caller claiming another organisation fails membership. An unknown id is not found, and an
  // accepted invitation cannot be resent.
  const std::vector<Case> cases = {
      {"acme", "", "acme", "invalid-argument"},
      {"acme", "a/../b", "acme", "invalid-argument"},
      {"acme", pending, "other", "permission-denied"},
      {"acme", "missing", "acme", "not-found"},
      {"acme", "done", "acme", "failed-precondition"},
  };
  for (const auto& c : cases) {
    boost::json::value data = {{"orgId", c.org}, {"invitationId", c.invitation}};
    EXPECT_EQ(invitations_->Resend(As(admin_uid_, c.caller_org), data).status, c.status)
        << c.invitation;
  }

  boost::json::value renew = {
      {"orgId", "acme"}, {"invitationId", expired}, {"customMessage", "  On t'attend <b>!</b> "}};
  // Renews the expired invitation. The mail names the admin's displayName and shows the trimmed
  // message HTML-escaped. The status returns to "pending" with renewCount 1, and the freshly
  // mailed token can be described.
  ASSERT_TRUE(invitations_->Resend(As(admin_uid_, "acme"), renew).ok());
  std::string mail;
  const std::string token = TakeMailToken(&mail);
  EXPECT_NE(mail.find("Alice Admin vous invite"), std::string::npos);
  EXPECT_NE(mail.find("On t&#39;attend &lt;b&gt;!&lt;/b&gt;"), std::string::npos);
  auto doc = Get("orgs/acme/invitations/" + expired);
  EXPECT_EQ(StringOf(doc->fields, "status"), "pending");
  EXPECT_EQ(doc->fields.at("renewCount").as_int(), 1);
  EXPECT_GT(MillisOf(doc->fields, "expiresAt"), now_ms_);
  EXPECT_TRUE(invitations_->Describe(token).ok()) << "the new link works";

  // Resending at once falls inside the 24-hour window. After 25 hours (90,000,000 ms ≥ 86,400,000)
  // it is allowed again, this time without renewal, since the new expiry is still ahead.
  EXPECT_EQ(invitations_->Resend(As(admin_uid_, "acme"), renew).status, "resource-exhausted");
  now_ms_ += 25LL * 3600'000;
  EXPECT_TRUE(invitations_->Resend(As(admin_uid_, "acme"), renew).ok());
}

// An unknown address is reported as not found. A known one with a leading space and different
// capitals still gets a reset mail.
TEST_F(AccountFunctionsTest, PasswordResetHidesNothingButTheServerSays) {
  auto unknown = auth_->SendPasswordReset("ghost@acme.fr");
  EXPECT_EQ(unknown.error.code, "not-found");
  EXPECT_NE(unknown.error.message.find("user-not-found"), std::string::npos);
  EXPECT_TRUE(auth_->SendPasswordReset(" Admin@acme.fr").ok());
  EXPECT_FALSE(TakeMailToken().empty());
}

}  // namespace
}  // namespace tessiv::functions
