// Turns access tokens into the live layer's callers, through the account service, so
// revoked sessions and expired tokens are refused everywhere alike.
#ifndef TESSIV_RULES_TOKEN_VERIFIER_H_
#define TESSIV_RULES_TOKEN_VERIFIER_H_

#include "auth/auth_service.h"
#include "live/access.h"

namespace tessiv::rules {

class AuthTokenVerifier final : public live::TokenVerifier {
 public:
  explicit AuthTokenVerifier(auth::AuthService& auth) : auth_(auth) {}
  store::Status Verify(std::string_view token, live::AuthContext* out) override;

 private:
  auth::AuthService& auth_;
};

// The caller of an HTTP request ("Authorization: Bearer …"); anonymous without one.
// False (with the reason) when a token is present but refused.
bool CallerOf(auth::AuthService& auth, std::string_view bearer_token, live::AuthContext* out,
              std::string* error);

}  // namespace tessiv::rules

#endif  // TESSIV_RULES_TOKEN_VERIFIER_H_
