/*
 * Integration tests for the updater against a local TLS server with canned responses. They cover
 * checking a manifest, downloading with progress and signature checks, unpacking and swapping the
 * installed folder, and the install-marker rule that limits which folders may be replaced.
 * UpdaterTest builds a throwaway installation in a fresh temporary folder, marks it with
 * CarryInstallMarker and takes a snapshot, so each failure case can prove the folder is
 * byte-for-byte unchanged. Publish signs a package with a generated minisign key, serves it with
 * its manifest and returns the offer from Check. Download then consumes that offer, and Install
 * consumes the bytes.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/tls_server.h"
#include "updater/install.h"
#include "updater/install_marker.h"
#include "updater/minisign.h"
#include "updater/package.h"

namespace tessiv::host {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::TlsTestServer;
using Kind = TarEntry::Kind;

// Reads the whole file as bytes; if the file is missing the stream simply fails and the result is
// an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything under a folder as "relative path=content" lines, to prove an
// installation is byte-for-byte what it was.
std::string Snapshot(const fs::path& root) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Paths are made relative and generic so the snapshot does not depend on the temporary root. A
    // folder line ends with a slash, so an empty folder still shows up.
    std::string rel = e.path().lexically_relative(root).generic_string();
    lines.push_back(e.is_regular_file() ? rel + "=" + ReadFile(e.path()) : rel + "/");
  }
  // Directory iteration order is unspecified, hence the sort before joining.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the template must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/tessiv-updater-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    installed_ = root_ / "tessiv-desktop";
    fs::create_directories(installed_ / "lib");
    std::ofstream(installed_ / "tessiv-desktop") << "old binary";
    std::ofstream(installed_ / "lib" / "data") << "old data";
    // Marks the folder with its own path. Without the marker Install refuses the folder, as
    // ReplacesOnlyAFolderThatInstallDesktopMade shows.
    ASSERT_TRUE(CarryInstallMarker(installed_, installed_).ok());
    // The snapshot is taken after marking, so the marker is part of the baseline that every
    // failure case compares against.
    before_ = Snapshot(installed_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds fresh settings on each call, so a test can change one field of a copy and keep the
  // rest. extra_ca_file makes the test server's own certificate trusted.
  UpdaterSettings Settings() {
    UpdaterSettings s;
    s.endpoint = server_.Url("/downloads/latest.json");
    s.public_key = PublicKeySetting(keys_.public_key);
    s.platform_keys = PlatformKeys(TargetPlatform::kLinuxX86_64);
    s.current_version = ParseSemVer("0.2.12").value();
    s.installed_app = installed_;
    s.download.extra_ca_file = server_.ca_file();
    s.download.user_agent = "tessiv-desktop-updater/0.2.12";
    return s;
  }

  std::string NewPackage() {
    // Entries are name, kind, content, link target and mode. The package has no lib/data and adds
    // lib/link pointing back to the binary, so a good install shows both the new content and the
    // removal of old files.
    return WriteTarGz({{"tessiv-desktop", Kind::kDirectory, "", "", 0755},
                       {"tessiv-desktop/tessiv-desktop", Kind::kFile, "new binary", "", 0755},
                       {"tessiv-desktop/lib", Kind::kDirectory, "", "", 0755},
                       {"tessiv-desktop/lib/link", Kind::kSymlink, "", "../tessiv-desktop", 0777}})
        .value();
  }

  // Signs the exact package bytes, base64-encodes the signature and lists it only under
  // linux-x86_64. Check therefore has to fall back from the -app key. The version carries a
  // leading v, which the parser strips.
  UpdateOffer Publish(const std::string& package, const MinisignKeyPair& signer) {
    std::string sig = Base64Encode(SignMinisign(signer.secret_key, package, true, "t"));
    server_.Set("/pkg.tar.gz", {200, package, std::nullopt});
    server_.Set("/downloads/latest.json",
                {200,
                 R"({"version":"v0.2.13","notes":"Nouveautés","pub_date":"2026-03-01T10:00:00Z",
                   "platforms":{"linux-x86_64":{"url":")" +
                     server_.Url("/pkg.tar.gz") + R"(","signature":")" + sig + R"("}}})",
                 std::nullopt});
    auto offer = Updater(Settings()).Check();
    EXPECT_TRUE(offer.ok() && offer.value()) << offer.error();
    // On failure it returns an empty offer so the test can continue; the expectation above has
    // already recorded the error.
    return offer.ok() && offer.value() ? *offer.value() : UpdateOffer{};
  }

  bool NoTempFoldersLeft(const fs::path& where = {}) {
    for (const auto& e : fs::directory_iterator(where.empty() ? root_ : where)) {
      // Staging folders start with .tessiv-update- beside the installation; rfind with position 0
      // is a prefix test.
      if (e.path().filename().string().rfind(".tessiv-update-", 0) == 0) return false;
    }
    return true;
  }

  // Server and key pair are members, so each test gets its own port, certificate and keys.
  TlsTestServer server_;
  MinisignKeyPair keys_ = GenerateMinisignKeyPair();
  fs::path root_, installed_;
  std::string before_;
};

// Checks the fields Check copies from the manifest: the version without its v, the running version
// as text, the date, the notes and the package URL. It also checks that the request carries the
// configured User-Agent.
TEST_F(UpdaterTest, CheckReadsTheManifestOverHttps) {
  UpdateOffer offer = Publish(NewPackage(), keys_);
  EXPECT_EQ(offer.current_version, "0.2.12");
  EXPECT_EQ(offer.version, "0.2.13");
  EXPECT_EQ(offer.date, "2026-03-01T10:00:00Z");
  EXPECT_EQ(offer.body, "Nouveautés");
  EXPECT_EQ(offer.package.url, server_.Url("/pkg.tar.gz"));
  EXPECT_NE(server_.requests().at(0).find("User-Agent: tessiv-desktop-updater/0.2.12"),
            std::string::npos);

  struct Case {
    CannedResponse answer;
    bool offers;
    const char* error;  // nullptr: the check succeeds
  } cases[] = {
      {{204, "", std::nullopt}, false, nullptr},
      {{200, R"({"version":"0.2.12","url":"https://x","signature":"s"})", std::nullopt},
       false,
       nullptr},
      {{200, R"({"version":"0.2.11","url":"https://x","signature":"s"})", std::nullopt},
       false,
       nullptr},
      {{500, "oops", std::nullopt}, false, "Could not fetch a valid release JSON from the remote"},
      {{404, "", std::nullopt}, false, "Could not fetch a valid release JSON from the remote"},
      {{200, R"({"version":["0.3.0"]})", std::nullopt},
       false,
       "the `version` field must be a string"},
      {{200,
        R"({"version":"0.3.0","platforms":{"darwin-x86_64":{"url":"https://x","signature":"s"}}})",
        std::nullopt},
       false,
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the "
       "response `platforms` object"},
  };
  // Status 204 and versions that are not newer count as a successful check with no offer. Other
  // non-200 statuses collapse into one generic message, while manifest and platform errors keep
  // their own wording.
  for (const auto& c : cases) {
    server_.Set("/downloads/latest.json", c.answer);
    auto checked = Updater(Settings()).Check();
    if (c.error) {
      EXPECT_EQ(checked.error(), c.error) << c.answer.body;
    } else {
      ASSERT_TRUE(checked.ok()) << checked.error();
      EXPECT_EQ(checked.value().has_value(), c.offers) << c.answer.body;
    }
  }
  UpdaterSettings insecure = Settings();
  insecure.endpoint = "http://127.0.0.1/downloads/latest.json";
  EXPECT_EQ(Updater(insecure).Check().error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  // Without the test's certificate the server is not trusted.
  UpdaterSettings untrusted = Settings();
  untrusted.download.extra_ca_file = "/nonexistent-ca.pem";
  // Any failure is enough: extra_ca_file is the only thing that makes the self-signed server
  // trusted.
  EXPECT_FALSE(Updater(untrusted).Check().ok());
}

TEST_F(UpdaterTest, DownloadReportsProgressAndInstallSwapsTheFolder) {
  std::string package = NewPackage();
  UpdateOffer offer = Publish(package, keys_);
  std::optional<std::uint64_t> total;
  std::size_t received = 0;
  int finished = 0;
  // The callbacks receive the announced total once, each chunk size as it arrives, and a final
  // call. The test sums the chunks and counts the final calls.
  DownloadProgress progress{[&](std::optional<std::uint64_t> t) { total = t; },
                            [&](std::size_t n) { received += n; }, [&] { ++finished; }};
  Updater updater(Settings());
  auto bytes = updater.Download(offer, &progress);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The server announces the length, so the total is known up front and equals the package size.
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(finished, 1);

  // Install puts the new folder at the same path, so that path's modification time can only stay
  // the same or move forward.
  auto before_mtime = fs::last_write_time(installed_);
  ASSERT_TRUE(updater.Install(bytes.value()).ok());
  EXPECT_EQ(ReadFile(installed_ / "tessiv-desktop"), "new binary");
  EXPECT_TRUE(fs::is_symlink(installed_ / "lib" / "link"));
  // lib/data existed only in the old installation. Its absence shows the folder was replaced
  // whole, not overlaid.
  EXPECT_FALSE(fs::exists(installed_ / "lib" / "data"));
  EXPECT_GE(fs::last_write_time(installed_), before_mtime);
  EXPECT_TRUE(NoTempFoldersLeft());
}

// Each case changes one thing: the reply, the offer's signature or the size limit. Errors are
// matched by prefix because the tail may carry details. In the truncated case the third
// CannedResponse field announces the full length while only half the body is sent.
TEST_F(UpdaterTest, BadDownloadsLeaveTheInstallationUntouched) {
  std::string package = NewPackage();
  UpdateOffer offer = Publish(package, keys_);
  MinisignKeyPair stranger = GenerateMinisignKeyPair();
  struct Case {
    const char* name;
    CannedResponse served;
    std::string signature;
    std::size_t max_bytes;
    const char* error_start;
  } cases[] = {
      {"signed by another key",
       {200, package, std::nullopt},
       Base64Encode(SignMinisign(stranger.secret_key, package, true, "t")),
       1u << 20,
       "the package was signed with another key"},
      {"tampered",
       {200, package + "x", std::nullopt},
       offer.package.signature,
       1u << 20,
       "the signature does not match the package"},
      {"signature not base64",
       {200, package, std::nullopt},
       "***",
       1u << 20,
       "the package signature is not a valid Base64 minisign signature"},
      {"truncated",
       {200, package.substr(0, package.size() / 2), package.size()},
       offer.package.signature,
       1u << 20,
       "the download was cut short"},
      {"oversized",
       {200, package, std::nullopt},
       offer.package.signature,
       100,
       "the download is larger than the limit of 100 bytes"},
      {"server error",
       {503, "busy", std::nullopt},
       offer.package.signature,
       1u << 20,
       "the package download answered status 503"},
  };
  for (const auto& c : cases) {
    server_.Set("/pkg.tar.gz", c.served);
    UpdaterSettings settings = Settings();
    settings.download.max_bytes = c.max_bytes;
    // Copies the good offer and swaps only its signature, so the URL and version stay valid.
    UpdateOffer bad = offer;
    bad.package.signature = c.signature;
    auto bytes = Updater(settings).Download(bad, nullptr);
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error().rfind(c.error_start, 0), 0u) << c.name << ": " << bytes.error();
  }
  // An empty public key is caught when downloading, with the key message rather than a signature
  // one.
  UpdaterSettings no_key = Settings();
  no_key.public_key = "";
  server_.Set("/pkg.tar.gz", {200, package, std::nullopt});
  EXPECT_EQ(Updater(no_key).Download(offer, nullptr).error(),
            "the update public key is not a valid minisign public key");
  UpdateOffer plain_http = offer;
  plain_http.package.url = "http://127.0.0.1/pkg.tar.gz";
  // A plain-http package URL is refused even with a valid signature; the message is not pinned.
  EXPECT_FALSE(Updater(Settings()).Download(plain_http, nullptr).ok());
  // Only Download ran in this test, so the installation must still match the snapshot from SetUp.
  EXPECT_EQ(Snapshot(installed_), before_);
}

// Install checks the whole archive before moving anything, so every case must leave the snapshot
// intact and no staging folder behind.
TEST_F(UpdaterTest, BadArchivesAreRefusedBeforeAnythingMoves) {
  // Builds a valid one-folder package and appends the extra entries that make it bad.
  auto app = [](std::vector<TarEntry> extra) {
    std::vector<TarEntry> entries{{"tessiv-desktop", Kind::kDirectory, "", "", 0755},
                                  {"tessiv-desktop/tessiv-desktop", Kind::kFile, "new", "", 0755}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return WriteTarGz(entries).value();
  };
  std::string good = app({});
  struct Case {
    const char* name;
    std::string archive;
    const char* error_start;
  } cases[] = {
      {"not gzip", "definitely not an archive", "the update archive is corrupt"},
      {"cut gzip", good.substr(0, good.size() / 2), "the update archive is corrupt"},
      {"dot-dot path", app({{"tessiv-desktop/../../escaped", Kind::kFile, "x", "", 0644}}),
       "the update archive holds a path outside its folder"},
      {"absolute path", app({{"/tmp/escaped-tessiv", Kind::kFile, "x", "", 0644}}),
       "the update archive holds a path outside its folder"},
      {"link out", app({{"tessiv-desktop/etc", Kind::kSymlink, "", "../../../etc", 0777}}),
       "the update archive holds a link outside its folder"},
      {"absolute link", app({{"tessiv-desktop/etc", Kind::kSymlink, "", "/etc", 0777}}),
       "the update archive holds a link outside its folder"},
      {"fifo", app({{"tessiv-desktop/pipe", Kind::kFifo, "", "", 0644}}),
       "the update archive holds a special file"},
      {"two folders", app({{"other", Kind::kDirectory, "", "", 0755}}),
       "the update archive must hold exactly one application folder"},
      {"no folder", WriteTarGz({{"loose-file", Kind::kFile, "x", "", 0644}}).value(),
       "the update archive must hold exactly one application folder"},
  };
  // One Updater serves every case, which also shows that a refused archive leaves nothing behind
  // that blocks the next.
  Updater updater(Settings());
  for (const auto& c : cases) {
    Status installed = updater.Install(c.archive);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error().rfind(c.error_start, 0), 0u) << c.name << ": " << installed.error();
    EXPECT_EQ(Snapshot(installed_), before_) << c.name;
    EXPECT_TRUE(NoTempFoldersLeft()) << c.name;
  }
  // These are where the escaping entries would land if they were extracted; neither path may
  // exist.
  EXPECT_FALSE(fs::exists(root_ / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/escaped-tessiv"));

  UpdaterSettings small = Settings();
  // The good archive unpacks to the three-byte binary "new", so a limit of 2 is exceeded whatever
  // the compressed size.
  small.max_unpacked_bytes = 2;
  EXPECT_EQ(Updater(small).Install(good).error(),
            "the update archive unpacks to more than the limit");
}

// Four look-alike folders. Two have no marker. One has a marker copied from the real installation;
// it records another path, hence "belongs to ". One has a marker that is a symlink, which is
// refused like a missing marker.
TEST_F(UpdaterTest, ReplacesOnlyAFolderThatInstallDesktopMade) {
  const std::string package = NewPackage();
  const fs::path dev_build = root_ / "build" / "host";
  const fs::path local_bin = root_ / "home" / ".local" / "bin";
  auto fill = [](const fs::path& folder, std::initializer_list<const char*> files) {
    fs::create_directories(folder);
    for (const char* f : files) std::ofstream(folder / f) << f;
  };
  struct Case {
    const char* name;
    fs::path folder;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"development build", dev_build,
       [&] {
         fill(dev_build, {"tessiv-desktop", "CMakeCache.txt", "build.ninja"});
       },
       "it is not a folder that install-desktop created"},
      {"shared folder", local_bin,
       [&] {
         fill(local_bin, {"tessiv-desktop", "other-tool"});
       },
       "it is not a folder that install-desktop created"},
      {"installed files copied into a shared folder", local_bin,
       [&] {
         fill(local_bin, {"tessiv-desktop", "other-tool"});
         fs::copy_file(installed_ / kInstallMarker, local_bin / kInstallMarker);
       },
       "its install marker belongs to "},
      {"marker linked from the installed folder", local_bin,
       [&] {
         fill(local_bin, {"tessiv-desktop", "other-tool"});
         fs::create_symlink(installed_ / kInstallMarker, local_bin / kInstallMarker);
       },
       "it is not a folder that install-desktop created"},
  };
  for (const auto& c : cases) {
    // Two cases share local_bin, so each case starts from scratch.
    fs::remove_all(c.folder);
    c.make();
    const std::string before = Snapshot(c.folder);
    UpdaterSettings settings = Settings();
    settings.installed_app = c.folder;
    Status installed = Updater(settings).Install(package);
    ASSERT_FALSE(installed.ok()) << c.name;
    // The message starts with the folder path and the reason; anything after that is not checked.
    EXPECT_EQ(installed.error().rfind(
                  "updates are turned off for " + c.folder.string() + ": " + c.why, 0),
              0u)
        << c.name << ": " << installed.error();
    EXPECT_EQ(Snapshot(c.folder), before) << c.name;
    // Staging happens in the parent folder, so nothing may be left there.
    EXPECT_TRUE(NoTempFoldersLeft(c.folder.parent_path())) << c.name;
  }

  // The marker survives an update (packages carry none), so the next one works too.
  Updater updater(Settings());
  ASSERT_TRUE(updater.Install(package).ok());
  // CarryInstallMarker wrote the folder's path and a newline. The same content after installing
  // shows the marker was carried across the swap.
  EXPECT_EQ(ReadFile(installed_ / kInstallMarker), installed_.string() + "\n");
  // A second install proves the carried marker is accepted again.
  ASSERT_TRUE(updater.Install(package).ok());
  EXPECT_EQ(ReadFile(installed_ / "tessiv-desktop"), "new binary");
}

// install-desktop copies the executable into a folder of its own and marks
// that one, never the folder it was given.
TEST_F(UpdaterTest, InstallDesktopMarksTheFolderItCreates) {
  const fs::path home = root_ / "home";
  const fs::path build = root_ / "build" / "host";
  fs::create_directories(build);
  std::ofstream(build / "tessiv-desktop") << "#!/bin/sh\n";
  fs::permissions(build / "tessiv-desktop", fs::perms::owner_all);
  // Runs the install-desktop script with HOME and the XDG folders pointed into the temporary root,
  // so it writes nothing into the real home. Output is discarded and the shell's exit status is
  // returned.
  auto install = [&] {
    std::string command = "env HOME=" + home.string() + " XDG_DATA_HOME=" + home.string() +
                          "/share XDG_CONFIG_HOME=" + home.string() + "/config " +
                          TESSIV_INSTALL_DESKTOP + " " + (build / "tessiv-desktop").string() +
                          " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  // The folder install-desktop creates under the data home; the build folder only supplies the
  // executable to copy.
  const fs::path app = home / "share" / "tessiv-desktop" / "app";

  ASSERT_EQ(install(), 0);
  EXPECT_TRUE(CheckInstalledFolder(app).ok()) << CheckInstalledFolder(app).error();
  EXPECT_EQ(ReadFile(app / "tessiv-desktop"), "#!/bin/sh\n");
  // The build folder gets no marker and fails the check, so an update can never replace it.
  EXPECT_FALSE(fs::exists(build / kInstallMarker));
  EXPECT_FALSE(CheckInstalledFolder(build).ok());
  std::string entry = ReadFile(home / "share" / "applications" / "tessiv-desktop.desktop");
  // The desktop entry must run the copied executable, quoted, with %u to receive URLs.
  EXPECT_NE(entry.find("Exec=\"" + app.string() + "/tessiv-desktop\" %u"), std::string::npos)
      << entry;
  UpdaterSettings settings = Settings();
  settings.installed_app = app;
  EXPECT_TRUE(Updater(settings).Install(NewPackage()).ok());

  // Installing again replaces its own folder; a folder it did not make stays.
  ASSERT_EQ(install(), 0);
  // The reinstall replaced the updated binary with the build's script again.
  EXPECT_EQ(ReadFile(app / "tessiv-desktop"), "#!/bin/sh\n");
  fs::remove_all(app);
  fs::create_directories(app);
  std::ofstream(app / "notes.txt") << "mine";
  // Once the folder has no marker, the script refuses with a non-zero status and leaves the user's
  // file alone.
  EXPECT_NE(install(), 0);
  EXPECT_EQ(Snapshot(app), "notes.txt=mine\n");
}

// SwapApplication moves the installation aside, then moves the fresh folder into place, and if
// that fails moves the aside copy back. The injected rename function fails on a chosen call.
TEST_F(UpdaterTest, FailedSwapPutsTheOldFolderBack) {
  fs::path fresh = root_ / "fresh";
  fs::create_directories(fresh);
  std::ofstream(fresh / "tessiv-desktop") << "new binary";
  fs::path aside = root_ / "aside";
  fs::create_directories(aside);
  int calls = 0;
  auto second_move_fails = [&](const fs::path& from, const fs::path& to) {
    // The second call is the move into place. The hook reports failure by returning an error code,
    // and passes any other call to PlainRename.
    if (++calls == 2) return std::make_error_code(std::errc::permission_denied);
    return PlainRename(from, to);
  };
  Status swapped = SwapApplication(fresh, installed_, aside, second_move_fails);
  EXPECT_EQ(swapped.error(), "Failed to move the new app into place");
  EXPECT_EQ(Snapshot(installed_), before_);
  EXPECT_EQ(calls, 3);  // aside, into place (refused), back

  // When the first move fails nothing has moved yet, so the installation stays as it is.
  auto first_move_fails = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  };
  EXPECT_FALSE(SwapApplication(fresh, installed_, aside, first_move_fails).ok());
  EXPECT_EQ(Snapshot(installed_), before_);
}

}  // namespace
}  // namespace tessiv::host
