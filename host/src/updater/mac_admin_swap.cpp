// macOS only: replaces the application bundle with administrator rights when
// the user may not write beside it. macOS shows its own password prompt.
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "updater/install.h"

extern char** environ;

namespace tessiv::host {

namespace {

// 'it'\''s' for the shell, then \" and \\ for the AppleScript string.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string AppleScriptString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Status ReplaceWithAdministratorRights(const std::filesystem::path& new_app,
                                      const std::filesystem::path& installed) {
  const std::string command = "rm -rf " + ShellQuote(installed.string()) + " && mv -f " +
                              ShellQuote(new_app.string()) + " " + ShellQuote(installed.string());
  const std::string script =
      "do shell script " + AppleScriptString(command) + " with administrator privileges";
  const char* argv[] = {"/usr/bin/osascript", "-e", script.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    return Status::Fail("Failed to move the new app into place");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A cancelled prompt ends osascript with an error status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::Fail("Failed to move the new app into place");
  }
  return Ok();
}

}  // namespace tessiv::host
