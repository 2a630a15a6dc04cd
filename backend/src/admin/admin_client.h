// tessiv-admin's side of the link: hands a command to the backend running on the data
// folder, over loopback, with the secret the backend published.
#ifndef TESSIV_ADMIN_ADMIN_CLIENT_H_
#define TESSIV_ADMIN_ADMIN_CLIENT_H_

#include "admin/admin_commands.h"
#include "admin/admin_link.h"

namespace tessiv::admin {

struct RemoteOutcome {
  // False when nothing listens on the published port: the link is stale, and the tool
  // may work on the folder itself.
  bool reached = false;
  CommandOutcome outcome;
};

RemoteOutcome SendCommand(const AdminLink& link, const AdminCommand& command);

}  // namespace tessiv::admin

#endif  // TESSIV_ADMIN_ADMIN_CLIENT_H_
