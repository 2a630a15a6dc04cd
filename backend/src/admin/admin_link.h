// How tessiv-admin finds the backend that runs on its data folder: the backend
// publishes its loopback port and a secret made at start in a file of the folder that
// only its user may read, and withdraws it when it stops.
#ifndef TESSIV_ADMIN_ADMIN_LINK_H_
#define TESSIV_ADMIN_ADMIN_LINK_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tessiv::admin {

struct AdminLink {
  std::string address = "127.0.0.1";  // The loopback address the backend listens on.
  uint16_t port = 0;
  std::string secret;
};

// "<data_dir>/admin-link.json".
std::string LinkFile(const std::string& data_dir);

// A fresh random secret; never logged.
std::string NewAdminSecret();

// Writes the file with mode 0600 and swaps it in whole. False with a sentence on failure.
bool PublishLink(const std::string& data_dir, const AdminLink& link, std::string* error);

// Empty when no file exists or it is unreadable.
std::optional<AdminLink> ReadLink(const std::string& data_dir);

// Removes the file if it still holds `secret` (a newer server may have replaced it).
void WithdrawLink(const std::string& data_dir, const std::string& secret);

}  // namespace tessiv::admin

#endif  // TESSIV_ADMIN_ADMIN_LINK_H_
