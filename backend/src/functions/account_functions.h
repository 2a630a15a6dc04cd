// The account callables: "sendPasswordReset" and "resendInvitation" ("deleteMyAccount"
// lives with the erasure it starts, erasure/account_eraser.h).
#ifndef TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_
#define TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_

#include "auth/auth_service.h"
#include "functions/callable.h"
#include "functions/invitations.h"

namespace tessiv::functions {

void RegisterAccountFunctions(FunctionRegistry& registry, auth::AuthService& auth,
                              Invitations& invitations);

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_
