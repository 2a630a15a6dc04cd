/*
 * End-to-end tests of the file HTTP API. Each test gets a fresh FileStore in a temporary folder
 * and an in-memory account store with three signed-in accounts, two in one organisation and one in
 * another. A real HttpServer streams upload bodies to the store's spool folder and routes requests
 * to the file handler. Requests go through a local HTTP client, so status codes, headers and
 * stored state are checked as a client sees them.
 */
#include "files/file_api.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>

#include "app/router.h"
#include "net/http_server.h"
#include "support/http_client.h"

namespace tessiv::files {
namespace {

// Eight signature bytes plus 20 characters make 28 bytes. That is why the range tests expect
// "/28", and "0123" at bytes 8 to 11.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "0123456789abcdefghij";

class FileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes out of each other's folders, and remove_all
    // clears what an earlier run left.
    folder_ =
        std::filesystem::temp_directory_path() / ("tessiv-files-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::string error;
    files_ = FileStore::Open(folder_.string(), &error);
    ASSERT_TRUE(files_) << error;
    auth::AuthOptions options;
    // Minimum hash parameters and one thread keep account creation and sign-in in SetUp fast.
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    // The base that downloadURL must begin with in the first test.
    options.public_url = "http://files.test";
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>("/nonexistent", auth::SystemNowMs), auth::SystemNowMs,
        options);
    // zoe and max share "acme" and eve is in "globex". The orgId claim set here is what the file
    // rules compare with each path.
    for (auto [name, org] : {std::pair{"zoe", "acme"}, {"max", "acme"}, {"eve", "globex"}}) {
      uid_[name] =
          *auth_->CreateAccount(std::string(name) + "@x.fr", "password-1", {{"orgId", org}}).value;
      token_[name] =
          auth_->SignIn(std::string(name) + "@x.fr", "password-1", "1.1.1.1").value->id_token;
    }
    router_.Mount(std::string(kFilesPrefix), MakeFileHandler(*files_, *auth_));
    // As the server runs it: uploads streamed to the store's spool folder.
    net::ServerOptions server_options;
    server_options.body_routes = {UploadBodyRoute()};
    server_options.spool_dir = files_->SpoolDir();
    server_ = std::make_unique<net::HttpServer>(
        server_options, [this](const net::HttpRequest& r) { return router_.Handle(r); });
    ASSERT_TRUE(server_->Listen(&error)) << error;
    server_->Start();
    client_ = std::make_unique<testing::HttpClient>(server_->Port());
  }
  void TearDown() override {
    server_->Stop();
    std::filesystem::remove_all(folder_);
  }

  // Always under the acme organisation, so for eve it names another organisation's folder.
  std::string Avatar(const std::string& who) {
    return "orgs/acme/users/" + uid_[who] + "/avatar/avatar_1700000000000.png";
  }
  testing::ClientResponse Upload(const std::string& who, const std::string& path,
                                 const std::string& body, const std::string& type = "image/png") {
    std::map<std::string, std::string> headers = {{"Content-Type", type},
                                                  {"X-Cache-Control", "public, max-age=31536000"}};
    // An empty `who` sends no Authorization header, which gives the anonymous case.
    if (!who.empty()) headers["Authorization"] = "Bearer " + token_[who];
    return client_->Send("PUT", "/v1/files/" + path, body, headers);
  }

  std::filesystem::path folder_;
  std::unique_ptr<FileStore> files_;
  std::unique_ptr<auth::AuthService> auth_;
  std::map<std::string, std::string> uid_, token_;
  app::Router router_{""};
  std::unique_ptr<net::HttpServer> server_;
  std::unique_ptr<testing::HttpClient> client_;
};

TEST_F(FileApiTest, UploadThenDownloadByTokenWithTypeCacheAndRanges) {
  auto up = Upload("zoe", Avatar("zoe"), kPng);
  ASSERT_EQ(up.status, 200) << up.body;
  auto meta = boost::json::parse(up.body).as_object();
  const std::string url(meta.at("downloadURL").as_string());
  ASSERT_EQ(url.rfind("http://files.test/v1/files/orgs/acme/users/", 0), 0u) << url;
  const std::string target = url.substr(std::string("http://files.test").size());
  // Counts everything after "token=", which must be at least 32 characters.
  EXPECT_GE(target.size() - target.find("token=") - 6, 32u) << "an unguessable token";

  auto whole = client_->Send("GET", target);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, kPng);
  EXPECT_EQ(whole.headers["content-type"], "image/png");
  EXPECT_EQ(whole.headers["cache-control"], "public, max-age=31536000");

  // Bytes 8 to 11 inclusive are the first four characters after the signature.
  auto part = client_->Send("GET", target, "", {{"Range", "bytes=8-11"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "0123");
  EXPECT_EQ(part.headers["content-range"], "bytes 8-11/28");
  // A suffix range: the last three of the 28 bytes.
  EXPECT_EQ(client_->Send("GET", target, "", {{"Range", "bytes=-3"}}).body, "hij");
  // Starts beyond the 28-byte file, so the range cannot be satisfied.
  EXPECT_EQ(client_->Send("GET", target, "", {{"Range", "bytes=99-"}}).status, 416);

  // The right path with a wrong token must look like a missing file, not a refusal.
  const std::string wrong = target.substr(0, target.find("token=") + 6) + "guess";
  EXPECT_EQ(client_->Send("GET", wrong).status, 404);
  // max shares zoe's organisation and may read the metadata. eve's organisation differs, which
  // gives 403.
  auto listed = client_->Send("GET", "/v1/files/" + Avatar("zoe") + "?metadata=1", "",
                              {{"Authorization", "Bearer " + token_["max"]}});
  EXPECT_EQ(listed.status, 200) << "colleagues read the address";
  EXPECT_EQ(client_
                ->Send("GET", "/v1/files/" + Avatar("zoe") + "?metadata=1", "",
                       {{"Authorization", "Bearer " + token_["eve"]}})
                .status,
            403);
}

TEST_F(FileApiTest, RefusesWhatTheRulesAndLimitsForbid) {
  struct Case {
    const char* what;
    std::string who, path, body, type;
    int status;
  };
  // Each case fails a different check: no token, wrong owner, other organisation, body not
  // matching the PNG signature, an unlisted type, SVG, a body over the 5 MiB avatar limit, a path
  // matching no pattern, and a ".." segment.
  const std::vector<Case> cases = {
      {"anonymous", "", Avatar("zoe"), kPng, "image/png", 401},
      {"someone else's avatar", "max", Avatar("zoe"), kPng, "image/png", 403},
      {"another organisation", "eve", Avatar("eve"), kPng, "image/png", 403},
      {"a page posing as an image", "zoe", Avatar("zoe"), "<html>", "image/png", 400},
      {"a script type", "zoe", Avatar("zoe"), "x", "text/html", 403},
      {"SVG", "zoe", Avatar("zoe"), "<svg/>", "image/svg+xml", 403},
      {"oversized", "zoe", Avatar("zoe"), kPng + std::string(5 * 1024 * 1024, 'x'), "image/png",
       403},
      {"an unknown folder", "zoe", "orgs/acme/wallPosts/p1/x.png", kPng, "image/png", 403},
      {"a path that climbs", "zoe", "orgs/acme/../x.png", kPng, "image/png", 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Upload(c.who, c.path, c.body, c.type).status, c.status) << c.what;
  }
  // None of the refused uploads may have left an index row.
  EXPECT_FALSE(files_->Find(Avatar("zoe"))) << "nothing was stored";
  const std::string gift =
      "orgs/acme/teamGifts/t1/contributions/" + uid_["max"] + "/contribution_1.mp4";
  // The "video/" prefix is accepted on the team-gift path, and video bodies are not sniffed, so
  // this placeholder body passes.
  EXPECT_EQ(Upload("max", gift, "....ftypmp42", "video/mp4").status, 200);
  // Streamed uploads leave nothing behind, whether stored or refused.
  const auto spool = std::filesystem::path(files_->SpoolDir());
  // The spool folder may never have been created, so its absence counts as empty.
  EXPECT_TRUE(!std::filesystem::exists(spool) || std::filesystem::is_empty(spool));
}

TEST_F(FileApiTest, MembersOfASuspendedOrganisationCannotUpload) {
  // The predicate takes the organisation id; the empty function below turns suspension off again.
  auth_->SetSuspension([](const std::string& org) { return org == "acme"; });
  auto refused = Upload("zoe", Avatar("zoe"), kPng);
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("suspended"), std::string::npos) << refused.body;
  auth_->SetSuspension({});
  EXPECT_EQ(Upload("zoe", Avatar("zoe"), kPng).status, 200);
}

TEST_F(FileApiTest, OnlyTheOwnerDeletes) {
  ASSERT_EQ(Upload("zoe", Avatar("zoe"), kPng).status, 200);
  const auto del = [&](const std::string& who) {
    return client_->Send("DELETE", "/v1/files/" + Avatar("zoe"), "",
                         {{"Authorization", "Bearer " + token_[who]}});
  };
  // max is in the same organisation but is not the owner named in the path.
  EXPECT_EQ(del("max").status, 403);
  EXPECT_EQ(del("zoe").status, 200);
  // The file is already gone, so the second delete finds nothing.
  EXPECT_EQ(del("zoe").status, 404);
}

}  // namespace
}  // namespace tessiv::files
