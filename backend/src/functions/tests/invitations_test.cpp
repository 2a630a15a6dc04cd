/*
 * Checks that ExpireDue marks only pending invitations whose validity has passed, and only once.
 * Three invitations are created without mail at the starting time; one is then set to accepted
 * directly in the store. ExpireDue is run before and after the clock moves two days, and each
 * invitation's status is read back. The mailer's outbox is a temporary directory named by process
 * id, removed at the end.
 */
#include "functions/invitations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "functions/store_util.h"

namespace tessiv::functions {
namespace {

constexpr int64_t kDayMs = 24 * 3600'000;

TEST(InvitationExpiryTest, PendingInvitationsPastTheirDateBecomeExpiredOnce) {
  const auto outbox = std::filesystem::temp_directory_path() /
                      ("tessiv-invitation-expiry-" + std::to_string(::getpid()));
  int64_t now_ms = 1'700'000'000'000;
  auto clock = [&now_ms] { return now_ms; };
  std::string error;
  auth::AuthOptions options;
  options.hash = auth::HashParams::Minimum();
  options.hash_threads = 1;
  auth::AuthService auth(auth::AccountStore::Open(":memory:", &error),
                         auth::TokenSigner::Ephemeral(),
                         std::make_unique<auth::Mailer>(outbox.string(), clock), clock, options);
  auto store = store::NewMemoryStore();
  Invitations invitations(*store, auth);
  store::WriteBatch org;
  org.writes.push_back(store::Write::Set(DocPath("orgs/acme"), {{"name", "Acme"}}));
  ASSERT_TRUE(store->Commit(std::move(org)).ok());

  auto invite = [&](const std::string& email, int64_t valid_ms) {
    InvitationRequest request;
    request.org_id = "acme";
    request.email = email;
    request.valid_ms = valid_ms;
    request.send_mail = false;
    // Create's value is the invitation id, which is also its document id under
    // orgs/acme/invitations.
    return *invitations.Create(request).value;
  };
  const std::string soon = invite("soon@acme.fr", kDayMs);
  const std::string later = invite("later@acme.fr", 7 * kDayMs);
  const std::string accepted = invite("done@acme.fr", kDayMs);
  store::WriteBatch accept;
  accept.writes.push_back(store::Write::Update(DocPath("orgs/acme/invitations/" + accepted),
                                               {{store::FieldPath({"status"}), "accepted"}}));
  ASSERT_TRUE(store->Commit(std::move(accept)).ok());
  auto status = [&](const std::string& id) {
    std::optional<store::Document> doc;
    store->Get(DocPath("orgs/acme/invitations/" + id), &doc);
    return StringOf(doc->fields, "status");
  };

  // At the creation time nothing is due yet.
  EXPECT_EQ(invitations.ExpireDue(now_ms), 0);
  now_ms += 2 * kDayMs;
  // Two days on, only "soon" (one day of validity) is marked. "later" still has days left, and
  // "accepted" passed its date but is no longer pending.
  EXPECT_EQ(invitations.ExpireDue(now_ms), 1);
  EXPECT_EQ(status(soon), "expired");
  EXPECT_EQ(status(later), "pending");
  EXPECT_EQ(status(accepted), "accepted");
  // A second run finds nothing, because "soon" is no longer pending.
  EXPECT_EQ(invitations.ExpireDue(now_ms), 0);  // Nothing left to mark.
  std::filesystem::remove_all(outbox);
}

}  // namespace
}  // namespace tessiv::functions
