// Invitations: an administrator invites a person by e-mail; the mail links to the
// backend's page where the person chooses a password, which creates the account, the
// member record and the `orgId` claim, and marks the invitation "accepted".
#ifndef TESSIV_FUNCTIONS_INVITATIONS_H_
#define TESSIV_FUNCTIONS_INVITATIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "auth/auth_service.h"
#include "auth/http_api.h"
#include "functions/callable.h"
#include "store/store.h"

namespace tessiv::functions {

struct InvitationRequest {
  std::string org_id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::string role = "employee";
  std::vector<std::string> service_ids;
  std::string inviter_name;
  int64_t valid_ms = 7LL * 24 * 3600'000;
  // Creates the document without mailing (seeding expired demo invitations).
  bool send_mail = true;
  int64_t created_ms = 0;  // 0: now.
};

class Invitations final : public auth::InvitationAcceptor {
 public:
  Invitations(store::Store& store, auth::AuthService& auth);

  // Writes orgs/{org}/invitations/{id} and mails the link; answers the id.
  auth::Result<std::string> Create(const InvitationRequest& request);

  // The callable "resendInvitation": {orgId, invitationId, customMessage?}.
  CallOutcome Resend(const CallContext& ctx, const boost::json::value& data);

  // Marks "expired" every "pending" invitation whose expiresAt has passed, so lists show
  // them right; a timed job calls it. An invitation renewed or accepted meanwhile is left
  // as it is. Answers how many were marked.
  int ExpireDue(int64_t now_ms);

  auth::Result<Preview> Describe(std::string_view token) override;
  auth::Result<std::string> Accept(std::string_view token, std::string_view password) override;

  static constexpr int64_t kResendIntervalMs = 24 * 3600'000;

 private:
  struct Found;
  auth::Result<Found> Load(std::string_view token);
  bool Mail(const std::string& org_name, const store::Map& invitation, const std::string& token,
            const std::string& inviter, const std::string& custom_message);

  store::Store& store_;
  auth::AuthService& auth_;
};

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_INVITATIONS_H_
