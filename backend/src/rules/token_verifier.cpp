/*
 * Adapts the account service's access-token check to the live layer: CallerOf fills an
 * AuthContext, leaving it anonymous for an empty token, and Verify also refuses any result that is
 * not authenticated.
 */
#include "rules/token_verifier.h"

namespace tessiv::rules {

store::Status AuthTokenVerifier::Verify(std::string_view token, live::AuthContext* out) {
  std::string error;
  if (!CallerOf(auth_, token, out, &error) || !out->authenticated) {
    // An empty token passes CallerOf without setting an error, so this fallback text is what an
    // anonymous caller receives.
    return store::Status::Unauthenticated(error.empty() ? "A token is required." : error);
  }
  return store::Status::Ok();
}

bool CallerOf(auth::AuthService& auth, std::string_view bearer_token, live::AuthContext* out,
              std::string* error) {
  *out = live::AuthContext{};
  if (bearer_token.empty()) return true;
  auto identity = auth.VerifyAccessToken(bearer_token);
  if (!identity.ok()) {
    *error = identity.error.message;
    return false;
  }
  out->uid = identity.value->uid;
  out->claims = identity.value->claims;
  out->authenticated = true;
  out->session_id = identity.value->sid;
  out->expires_at_micros = identity.value->expires_ms * 1000;
  return true;
}

}  // namespace tessiv::rules
