/*
 * Tests minisign key and signature handling end to end, with two fresh key pairs for each test.
 * Sign wraps SignMinisign with a fixed trusted comment and Base64-encodes the file text, the form
 * VerifyMinisign takes. Key rebuilds the public key through the same setting round trip the host
 * uses.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

namespace tessiv::host {
namespace {

class MinisignTest : public ::testing::Test {
 protected:
  MinisignKeyPair keys_ = GenerateMinisignKeyPair();
  MinisignKeyPair other_ = GenerateMinisignKeyPair();
  // The explicit length of 24 keeps the zero byte and the text after it; a plain C string would
  // stop at the zero.
  std::string package_ = std::string("tar.gz bytes\0with a zero", 24);

  std::string Sign(const MinisignKeyPair& k, std::string_view data, bool prehashed = true) {
    return Base64Encode(SignMinisign(k.secret_key, data, prehashed, "timestamp:1 file:p.tar.gz"));
  }
  MinisignPublicKey Key() {
    return DecodePublicKeySetting(PublicKeySetting(keys_.public_key)).value();
  }
};

TEST_F(MinisignTest, KeySettingRoundTripsAndHasTheDocumentedSize) {
  std::string setting = PublicKeySetting(keys_.public_key);
  auto key = DecodePublicKeySetting(setting);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->key, keys_.public_key.key);
  EXPECT_EQ(key->key_id, keys_.public_key.key_id);
  // The length is checked exactly, so any change to the text PublicKeyFile writes shows up here.
  EXPECT_EQ(setting.size(), 152u);
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldR"}) {
    EXPECT_FALSE(DecodePublicKeySetting(bad).ok()) << bad;
  }
}

TEST_F(MinisignTest, VerifiesBothFormsAndNamesEachFailure) {
  std::string tampered = package_;
  // Flips the lowest bit of byte 3, so the signed data differs by one byte.
  tampered[3] ^= 1;
  std::string sig_text = SignMinisign(keys_.secret_key, package_, true, "trusted");
  std::string altered_comment = sig_text;
  // 24 is the length of "trusted comment: trusted", 17 characters of label plus 7 of comment, and
  // it is swapped for a text of the same length.
  altered_comment.replace(altered_comment.find("trusted comment: trusted"), 24,
                          "trusted comment: trustee");
  std::string legacy_algo = sig_text;  // "ED" blob re-labelled as an unknown algorithm
  {
    // The signature blob is on the second line, and its second byte is the second letter of the
    // algorithm name, so the prehashed "ED" becomes "EX".
    auto lines_start = legacy_algo.find('\n') + 1;
    auto blob = Base64Decode(
        legacy_algo.substr(lines_start, legacy_algo.find('\n', lines_start) - lines_start));
    (*blob)[1] = 'X';
    legacy_algo.replace(lines_start, legacy_algo.find('\n', lines_start) - lines_start,
                        Base64Encode(*blob));
  }
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::optional<SignatureError> expected;
  } cases[] = {
      {"prehashed", Sign(keys_, package_, true), package_, std::nullopt},
      {"plain", Sign(keys_, package_, false), package_, std::nullopt},
      {"empty package", Sign(keys_, "", true), "", std::nullopt},
      {"tampered package", Sign(keys_, package_), tampered, SignatureError::kBadSignature},
      {"truncated package", Sign(keys_, package_), package_.substr(0, 10),
       SignatureError::kBadSignature},
      {"another key", Sign(other_, package_), package_, SignatureError::kKeyIdMismatch},
      {"bad base64", "%%%not base64%%%", package_, SignatureError::kBadSignatureEncoding},
      {"base64 of junk", Base64Encode("junk"), package_, SignatureError::kBadSignatureEncoding},
      {"altered trusted comment", Base64Encode(altered_comment), package_,
       SignatureError::kBadTrustedComment},
      {"unknown algorithm", Base64Encode(legacy_algo), package_,
       SignatureError::kUnsupportedAlgorithm},
  };
  // The key comes from the setting round trip, just as the host decodes it.
  const MinisignPublicKey key = Key();
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyMinisign(key, c.signature, c.data), c.expected) << c.name;
  }
  // Another key forged with our key id still fails on the signature itself.
  MinisignKeyPair forged = other_;
  // The matching key id gets past the id check, so only the Ed25519 check itself can reject the
  // signature.
  forged.secret_key.key_id = keys_.public_key.key_id;
  EXPECT_EQ(VerifyMinisign(key, Sign(forged, package_), package_), SignatureError::kBadSignature);
}

TEST_F(MinisignTest, SecretKeyFileRoundTripsAndRejectsDamage) {
  std::string file = SecretKeyFile(keys_.secret_key);
  auto parsed = ParseSecretKeyFile(file);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->key, keys_.secret_key.key);
  std::string damaged = file;
  // Changes one Base64 character near the end, always to a different letter.
  damaged[damaged.size() - 10] = damaged[damaged.size() - 10] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(ParseSecretKeyFile(damaged).ok());
  // A file whose key line is only four characters long is rejected.
  EXPECT_FALSE(ParseSecretKeyFile("untrusted comment: x\nRWQ=\n").ok());
}

}  // namespace
}  // namespace tessiv::host
