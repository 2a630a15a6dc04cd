// The account endpoints under /v1/auth/: sign-in, token renewal and sign-out as JSON,
// and the pages behind the links of the reset and invitation mails.
//
//   POST /v1/auth/signin   {email, password}  → {uid, email, idToken, refreshToken, expiresIn}
//   POST /v1/auth/refresh  {refreshToken}     → the same, with a new refresh token
//   POST /v1/auth/signout  {refreshToken}     → {}
//   GET|POST /v1/auth/reset?token=…           → reset page
//   GET|POST /v1/auth/invitation?token=…      → invitation page
// Failures answer {"error": {"code": "auth/…", "message": …}}.
#ifndef TESSIV_AUTH_HTTP_API_H_
#define TESSIV_AUTH_HTTP_API_H_

#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "net/http_types.h"

namespace tessiv::auth {

inline constexpr std::string_view kAuthPrefix = "/v1/auth/";

// What the invitation page needs; built where the invitation documents live.
class InvitationAcceptor {
 public:
  struct Preview {
    std::string email;
    std::string first_name;
    std::string org_name;
  };
  virtual ~InvitationAcceptor() = default;
  // The invitation behind a link; errors carry a French message for the page.
  virtual Result<Preview> Describe(std::string_view token) = 0;
  // Creates the account and the member record; answers the new uid.
  virtual Result<std::string> Accept(std::string_view token, std::string_view password) = 0;
};

// `invitations` may be null: the invitation page then says links are not available.
// Whatever hashes a password (sign-in, the pages' forms) answers from a hashing thread,
// leaving the I/O thread free meanwhile.
net::AsyncHttpHandler MakeAuthHandler(AuthService& service, InvitationAcceptor* invitations);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_HTTP_API_H_
