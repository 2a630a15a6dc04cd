// Signed access tokens: "<header>.<claims>.<signature>", each part base64url without
// padding, signed with Ed25519. The key pair lives in the data folder (mode 0600) and
// is generated on first start, so no secret is part of the program.
#ifndef TESSIV_AUTH_TOKEN_SIGNER_H_
#define TESSIV_AUTH_TOKEN_SIGNER_H_

#include <sodium.h>

#include <array>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessiv::auth {

class TokenSigner {
 public:
  // Reads the key from `key_file`, or creates it (and its folder) when it is missing.
  // Fails with a sentence naming the file.
  static bool LoadOrCreate(const std::string& key_file, TokenSigner* out, std::string* error);
  // A throw-away key, for tests.
  static TokenSigner Ephemeral();

  std::string Sign(const boost::json::object& claims) const;

  // Checks the form and the signature; fills `claims`. Expiry is the caller's business.
  bool Verify(std::string_view token, boost::json::object* claims, std::string* error) const;

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

std::string Base64Url(std::string_view bytes);
bool FromBase64Url(std::string_view text, std::string* out);
// `bytes` random bytes, base64url: for refresh, reset and download tokens.
std::string RandomToken(std::size_t bytes = 32);
// SHA-256 of `text`, hex: only digests of one-time tokens are stored.
std::string TokenDigest(std::string_view text);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_TOKEN_SIGNER_H_
