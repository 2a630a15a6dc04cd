// Minisign (Ed25519) signatures of update packages: verification with the
// public key built into the host, and signing for the release tool and tests.
#ifndef TESSIV_HOST_UPDATER_MINISIGN_H_
#define TESSIV_HOST_UPDATER_MINISIGN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessiv::host {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id;
  std::array<std::uint8_t, 32> key;
};

struct MinisignSecretKey {
  KeyId key_id;
  std::array<std::uint8_t, 64> key;  // libsodium form: seed followed by public key
};

enum class SignatureError {
  kBadKeyEncoding,        // the key setting is not Base64 of a minisign public key file
  kBadSignatureEncoding,  // the signature is not Base64 of a minisign signature file
  kUnsupportedAlgorithm,  // neither "Ed" (plain) nor "ED" (prehashed)
  kKeyIdMismatch,         // signed with another key
  kBadSignature,          // the package bytes do not match
  kBadTrustedComment,     // the trusted comment was altered
};

std::string Describe(SignatureError error);

// Decodes the host's key setting: Base64 of the public-key file
// ("untrusted comment: ...\n<Base64 key>\n").
Result<MinisignPublicKey> DecodePublicKeySetting(std::string_view setting);
Result<MinisignPublicKey> ParsePublicKeyFile(std::string_view file_text);

// Verifies `data` against the Base64 of a signature file. Accepts the plain
// and the prehashed (BLAKE2b-512) forms; checks the trusted comment as well.
std::optional<SignatureError> VerifyMinisign(const MinisignPublicKey& key,
                                             std::string_view signature_base64,
                                             std::string_view data);

// --- Signing side (release tool, tests) ---

struct MinisignKeyPair {
  MinisignPublicKey public_key;
  MinisignSecretKey secret_key;
};

MinisignKeyPair GenerateMinisignKeyPair();
std::string PublicKeyFile(const MinisignPublicKey& key);
std::string PublicKeySetting(const MinisignPublicKey& key);  // Base64 of the file
// Unencrypted minisign secret-key file; keep it out of the repository.
std::string SecretKeyFile(const MinisignSecretKey& key);
Result<MinisignSecretKey> ParseSecretKeyFile(std::string_view file_text);
// The whole signature file text; Base64 it for a manifest.
std::string SignMinisign(const MinisignSecretKey& key, std::string_view data, bool prehashed,
                         std::string_view trusted_comment);

std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_MINISIGN_H_
