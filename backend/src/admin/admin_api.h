// The backend's side of tessiv-admin: POST /v1/admin/run from loopback with
// "Authorization: Bearer <secret>" and {"command", "options", "password"} runs the
// command in-process, so live queries, triggers and session revocation see it.
// Answers {"ok": true, "output"} or {"ok": false, "error"}.
#ifndef TESSIV_ADMIN_ADMIN_API_H_
#define TESSIV_ADMIN_ADMIN_API_H_

#include <string>
#include <string_view>

#include "functions/services.h"
#include "net/http_types.h"

namespace tessiv::admin {

inline constexpr std::string_view kAdminPrefix = "/v1/admin/";
inline constexpr std::string_view kAdminRunPath = "/v1/admin/run";

// Commands run on a hashing thread, where creating accounts hashes in place.
net::AsyncHttpHandler MakeAdminHandler(functions::Services& services, std::string secret);

}  // namespace tessiv::admin

#endif  // TESSIV_ADMIN_ADMIN_API_H_
