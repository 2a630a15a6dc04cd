/*
 * Registers two callables: a password reset that anyone may request up to 5 times a minute, and an
 * invitation resend for signed-in callers, allowed 10 times a minute, that passes its call
 * straight to Invitations.
 */
#include "functions/account_functions.h"

namespace tessiv::functions {
void RegisterAccountFunctions(FunctionRegistry& registry, auth::AuthService& auth,
                              Invitations& invitations) {
  registry.Register({
      "sendPasswordReset",
      [&auth](const CallContext&, const boost::json::value& data) {
        // A bad or missing email returns its argument error before any reset is attempted.
        Args args(data);
        const std::string email = args.String("email", 254);
        if (!args.ok()) return args.Failure();
        auto sent = auth.SendPasswordReset(email);
        if (!sent.ok()) return CallOutcome::Fail(sent.error.code, sent.error.message);
        return CallOutcome::Ok({{"success", true}});
      },
      /*requires_auth=*/false,
      /*calls_per_minute=*/5,
  });
  registry.Register({
      "resendInvitation",
      [&invitations](const CallContext& ctx, const boost::json::value& data) {
        return invitations.Resend(ctx, data);
      },
      true,
      10,
  });
}

}  // namespace tessiv::functions
