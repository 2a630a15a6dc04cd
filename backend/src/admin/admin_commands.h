// The commands of tessiv-admin, parsed from its arguments and run on an open data
// folder. The tool runs them itself when no server uses the folder; a running server
// runs the very same code in-process when the tool hands a command over.
#ifndef TESSIV_ADMIN_ADMIN_COMMANDS_H_
#define TESSIV_ADMIN_ADMIN_COMMANDS_H_

#include <map>
#include <string>
#include <vector>

#include "tools/admin_ops.h"

namespace tessiv::admin {

extern const char* const kUsage;

struct AdminCommand {
  std::string name;                            // "create-org", "disable-user", …
  std::map<std::string, std::string> options;  // Without the leading dashes.
  std::string password;  // create-user: read from standard input, never an argument.

  std::string Option(const std::string& key, const std::string& fallback = {}) const;
};

struct ParsedArguments {
  bool help = false;
  AdminCommand command;
  std::string error;  // Set when the arguments are unusable.
};

// Reads "COMMAND --key value --flag …" as typed on the command line.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// Whether the command reads a password from standard input.
bool NeedsPassword(const AdminCommand& command);

struct CommandOutcome {
  bool ok = false;
  std::string output;  // What the tool prints on standard output.
  std::string error;   // A sentence, when !ok.
};

CommandOutcome RunCommand(tools::AdminOps& ops, const AdminCommand& command);

}  // namespace tessiv::admin

#endif  // TESSIV_ADMIN_ADMIN_COMMANDS_H_
