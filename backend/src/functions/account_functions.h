// The account callables: "sendPasswordReset", "resendInvitation", "deleteMyAccount".
#ifndef TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_
#define TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_

#include "auth/auth_service.h"
#include "functions/callable.h"
#include "functions/invitations.h"
#include "store/store.h"

namespace tessiv::functions {

// Everything `uid` owns under orgs/{org}/users/{uid} (profile, notifications, ledger,
// meta, engagement, activity) and its wallet, in batches; then the account and its
// sessions. Leaves a "pending" departure record for the server logic that settles what
// other members keep (their gifts, the rankings).
store::Status EraseAccount(store::Store& store, auth::AuthService& auth, const std::string& org_id,
                           const std::string& uid);

// orgs/{org}/departures/{uid}: {uid, status "pending" then "settled", requestedAt}.
std::string DeparturePath(const std::string& org_id, const std::string& uid);

void RegisterAccountFunctions(FunctionRegistry& registry, store::Store& store,
                              auth::AuthService& auth, Invitations& invitations);

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_ACCOUNT_FUNCTIONS_H_
