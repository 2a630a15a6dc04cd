/*
 * Publishes, reads and withdraws the JSON file in the data folder that carries the backend's
 * loopback address, port, secret and process id. PublishLink writes a temporary sibling, created
 * exclusively with mode 0600, and renames it over the final name, so a reader sees either the
 * previous file or the whole new one. ReadLink parses the file back and rejects it unless the
 * address and secret are strings and the port is between 1 and 65535. WithdrawLink deletes the
 * file only when the secret it reads back equals the caller's.
 */
#include "admin/admin_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/token_signer.h"

namespace tessiv::admin {

std::string LinkFile(const std::string& data_dir) {
  return (std::filesystem::path(data_dir) / "admin-link.json").string();
}

std::string NewAdminSecret() { return auth::RandomToken(32); }

bool PublishLink(const std::string& data_dir, const AdminLink& link, std::string* error) {
  const std::string file = LinkFile(data_dir);
  // The temporary file sits beside the target, so the rename stays inside one folder. A leftover
  // from an earlier interrupted publish is unlinked first because O_EXCL would otherwise refuse to
  // create it.
  const std::string temp = file + ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL with 0600: the secret is never readable by others, not even for a moment.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot write '" + temp + "'";
    return false;
  }
  const std::string text =
      boost::json::serialize(boost::json::object{{"address", link.address},
                                                 {"port", link.port},
                                                 {"secret", link.secret},
                                                 {"pid", static_cast<int64_t>(::getpid())}});
  // A short write counts as a failure and is not retried; a failing close also discards the
  // temporary file.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  // rename replaces any existing link file in one step, so a later server's publish simply
  // overwrites an earlier one's.
  if (!written || !closed || std::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    *error = "cannot write '" + file + "'";
    return false;
  }
  return true;
}

std::optional<AdminLink> ReadLink(const std::string& data_dir) {
  std::ifstream in(LinkFile(data_dir));
  // A missing file and a file that cannot be opened both read as "no server".
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text.str(), ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& object = parsed.as_object();
  const auto* port = object.if_contains("port");
  const auto* secret = object.if_contains("secret");
  const auto* address = object.if_contains("address");
  // The pid is written but not checked here; a port of 0 or above 65535, or a non-string address
  // or secret, makes the whole file unusable.
  if (!port || !port->is_int64() || port->as_int64() <= 0 || port->as_int64() > 65535 || !secret ||
      !secret->is_string() || !address || !address->is_string()) {
    return std::nullopt;
  }
  return AdminLink{std::string(address->as_string()), static_cast<uint16_t>(port->as_int64()),
                   std::string(secret->as_string())};
}

void WithdrawLink(const std::string& data_dir, const std::string& secret) {
  auto current = ReadLink(data_dir);
  // If another server has published since, its secret differs, so its file survives this server's
  // exit.
  if (current && current->secret == secret) ::unlink(LinkFile(data_dir).c_str());
}

}  // namespace tessiv::admin
