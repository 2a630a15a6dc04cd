/*
 * Checks that signed tokens verify only under their own key, and that any change to a token's
 * segments or header is rejected. It also checks that the key file is created private, reloads to
 * the same key, and is refused when truncated.
 */
#include "auth/token_signer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/serialize.hpp>
#include <filesystem>

namespace tessiv::auth {
namespace {

TEST(TokenSignerTest, SignedClaimsRoundTripAndTamperingFails) {
  TokenSigner signer = TokenSigner::Ephemeral();
  const std::string token = signer.Sign({{"uid", "u1"}, {"orgId", "acme"}});
  boost::json::object claims;
  std::string error;
  ASSERT_TRUE(signer.Verify(token, &claims, &error)) << error;
  EXPECT_EQ(claims.at("orgId").as_string(), "acme");

  // A forged claim: same header and signature, another payload.
  const auto first = token.find('.');
  const auto second = token.rfind('.');
  const std::string forged = token.substr(0, first + 1) +
                             Base64Url(R"({"uid":"u1","orgId":"other"})") + token.substr(second);
  const std::string other_key = TokenSigner::Ephemeral().Sign({{"uid", "u1"}});
  // Also a token from another key, too few segments, segments that are not valid base64url,
  // trailing characters, an extra segment, an "alg none" header and empty segments.
  for (const std::string& bad :
       {forged, other_key, std::string("abc"), std::string("a.b.c"), token + "x", token + ".x",
        Base64Url(R"({"alg":"none","typ":"JWT"})") + token.substr(first), std::string("..")}) {
    EXPECT_FALSE(signer.Verify(bad, &claims, &error)) << bad;
  }
}

TEST(TokenSignerTest, KeyIsCreatedPrivateAndReloaded) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessiv-key-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::string file = (dir / "keys" / "token-signing.key").string();
  TokenSigner first, second;
  std::string error;
  ASSERT_TRUE(TokenSigner::LoadOrCreate(file, &first, &error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read and write the key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(TokenSigner::LoadOrCreate(file, &second, &error)) << error;
  boost::json::object claims;
  EXPECT_TRUE(second.Verify(first.Sign({{"uid", "u"}}), &claims, &error));

  // Truncated to 10 bytes, the key no longer loads and the error names the file.
  std::filesystem::resize_file(file, 10);
  EXPECT_FALSE(TokenSigner::LoadOrCreate(file, &second, &error));
  EXPECT_NE(error.find(file), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessiv::auth
