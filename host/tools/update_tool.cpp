// Release tool for desktop updates.
//
//   tessiv-update-tool keygen <secret-key-file> <public-key-file>
//       New minisign key pair. The secret key file is written with mode 0600;
//       keep it out of the repository. Prints the public-key setting to pass
//       as -DTESSIV_UPDATE_PUBKEY=... when building the host.
//   tessiv-update-tool package <app-folder> <version> <base-url> <secret-key-file> <out-dir>
//       Packs the application folder as <package>-<version>-<platform>.tar.gz,
//       signs it, and writes latest.json pointing at <base-url>/<file>.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/semver.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/package.h"

namespace fs = std::filesystem;
using namespace tessiv::host;

namespace {

int Usage() {
  std::cerr << "usage:\n  tessiv-update-tool keygen <secret-key-file> <public-key-file>\n"
               "  tessiv-update-tool package <app-folder> <version> <base-url> <secret-key-file> "
               "<out-dir>\n";
  return 2;
}

// Truncates or creates the file, then sets its mode; the stream state after close() catches open
// and write failures, and chmod runs only when the write succeeded.
bool WriteFile(const fs::path& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return out && chmod(path.c_str(), mode) == 0;
}

int Keygen(const fs::path& secret_path, const fs::path& public_path) {
  // Only the secret file is guarded; an existing public key file is overwritten.
  if (fs::exists(secret_path)) {
    std::cerr << "refusing to overwrite " << secret_path << "\n";
    return 1;
  }
  MinisignKeyPair keys = GenerateMinisignKeyPair();
  // Create the secret file private from the start.
  int fd = ::open(secret_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // O_EXCL also fails if the file appeared after the exists() check, so an existing key is never
  // reused or clobbered.
  if (fd < 0) {
    std::cerr << "cannot create " << secret_path << "\n";
    return 1;
  }
  ::close(fd);
  // Reopening the pre-created secret file with truncation keeps its 0600 mode, so the key is never
  // readable by others while being written.
  if (!WriteFile(secret_path, SecretKeyFile(keys.secret_key), 0600) ||
      !WriteFile(public_path, PublicKeyFile(keys.public_key), 0644)) {
    std::cerr << "cannot write the key files\n";
    return 1;
  }
  // Only the build setting goes to stdout; errors go to stderr, so the output can be captured
  // directly.
  std::cout << PublicKeySetting(keys.public_key) << "\n";
  return 0;
}

std::string NowRfc3339() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  // UTC with a literal Z suffix; the result is 20 characters, which fits the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return buf;
}

int Package(const fs::path& app, const std::string& version, std::string base_url,
            const fs::path& secret_path, const fs::path& out_dir) {
  if (!ParseSemVer(version)) {
    std::cerr << "not a semantic version: " << version << "\n";
    return 1;
  }
  if (base_url.rfind("https://", 0) != 0) {
    std::cerr << "the package address must be https: " << base_url << "\n";
    return 1;
  }
  std::ifstream key_in(secret_path, std::ios::binary);
  std::stringstream key_text;
  key_text << key_in.rdbuf();
  auto secret = ParseSecretKeyFile(key_text.str());
  if (!secret) {
    std::cerr << secret_path << ": " << secret.error() << "\n";
    return 1;
  }
  auto archive = PackFolder(app);
  if (!archive) {
    std::cerr << archive.error() << "\n";
    return 1;
  }
  // The file name uses the last platform key, while the manifest entry is keyed by the first;
  // these differ only when PlatformKeys returns more than one key.
  const std::string platform = PlatformKeys(ThisPlatform()).back();
  const std::string file = app.filename().string() + "-" + version + "-" + platform + ".tar.gz";
  const std::string signature = SignMinisign(
      secret.value(), archive.value(), true,
      "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + file + "\tprehashed");
  fs::create_directories(out_dir);
  if (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  // The manifest carries the signature text Base64-encoded, while the .sig file gets it raw.
  boost::json::object entry{{"url", base_url + "/" + file}, {"signature", Base64Encode(signature)}};
  boost::json::object manifest{
      {"version", version},
      {"pub_date", NowRfc3339()},
      {"platforms", boost::json::object{{PlatformKeys(ThisPlatform()).front(), entry}}}};
  // The writes short-circuit in order, so latest.json is written only after the archive and its
  // signature succeed; a failure can still leave earlier files behind.
  if (!WriteFile(out_dir / file, archive.value(), 0644) ||
      !WriteFile(out_dir / (file + ".sig"), signature, 0644) ||
      !WriteFile(out_dir / "latest.json", boost::json::serialize(manifest) + "\n", 0644)) {
    std::cerr << "cannot write to " << out_dir << "\n";
    return 1;
  }
  std::cout << "wrote " << (out_dir / file) << ", its .sig and " << (out_dir / "latest.json")
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // Each command needs an exact argument count; any other combination gets the usage text and exit
  // code 2.
  if (command == "keygen" && argc == 4) return Keygen(argv[2], argv[3]);
  if (command == "package" && argc == 7)
    return Package(argv[2], argv[3], argv[4], argv[5], argv[6]);
  return Usage();
}
