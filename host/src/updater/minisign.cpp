/*
 * Reads, checks and writes minisign keys and signatures using libsodium's Ed25519 signatures and
 * BLAKE2b hashing. A signature file is four text lines. The second line is Base64 of a two-byte
 * algorithm, an eight-byte key id and the signature; the fourth is Base64 of a signature over that
 * signature followed by the trusted comment. VerifyMinisign checks the key id, then the data
 * signature, then the trusted comment, and SignMinisign builds the same layout. Key files use the
 * same Base64 line form, and the public key can also travel as a setting that Base64-encodes the
 * whole file once more.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace tessiv::host {
namespace {

// libsodium must be initialised before its random source is used.
[[maybe_unused]] const bool kSodiumReady = sodium_init() >= 0;

// Each blob holds two algorithm bytes and eight key-id bytes, then either the 64-byte signature or
// the 32-byte public key, giving 74 and 42 bytes.
constexpr std::size_t kSignatureBlobSize = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kPublicKeyBlobSize = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

struct SignatureFile {
  std::string algorithm;
  KeyId key_id;
  std::string signature;  // 64 bytes
  std::string trusted_comment;
  std::string global_signature;  // 64 bytes
};

// Splits on '\n' and drops one trailing '\r' per line, so CRLF files parse the same. Empty input
// gives no lines, and a final newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string KeyIdHex(const KeyId& id) {
  // Minisign prints the id as a little-endian 64-bit number.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The last id byte is printed first, so id bytes 01 02 ... 08 come out as "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

std::optional<SignatureFile> ParseSignatureFile(std::string_view text) {
  auto lines = Lines(text);
  // Lines after the fourth are ignored, and the untrusted comment is not checked beyond its
  // prefix.
  if (lines.size() < 4 || !StartsWith(lines[0], "untrusted comment:") ||
      !StartsWith(lines[2], "trusted comment: ")) {
    return std::nullopt;
  }
  auto blob = Base64Decode(lines[1]);
  auto global = Base64Decode(lines[3]);
  // Both decoded blobs must have their exact sizes, so a shorter or padded signature is refused
  // before any byte is copied.
  if (!blob || blob->size() != kSignatureBlobSize || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::nullopt;
  }
  SignatureFile f;
  f.algorithm = blob->substr(0, 2);
  std::memcpy(f.key_id.data(), blob->data() + 2, 8);
  // Everything after the algorithm and the id, which is the 64 signature bytes.
  f.signature = blob->substr(10);
  // The trusted comment is kept exactly as written after its prefix, because the global signature
  // covers these exact bytes.
  f.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
  f.global_signature = *global;
  return f;
}

// True only when libsodium accepts `sig` as a signature of `message` under the public key.
bool VerifyDetached(std::string_view sig, std::string_view message, const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

std::string Blake2b512(std::string_view data) {
  // crypto_generichash_BYTES_MAX is 64 bytes, which gives the 512-bit digest that prehashed
  // signatures are made over.
  std::string out(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return out;
}

std::string SignDetached(const MinisignSecretKey& key, std::string_view message) {
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.key.data());
  return sig;
}

// A 32-byte BLAKE2b hash of "Ed", the key id and the 64-byte secret key. SecretKeyFile stores it,
// and ParseSecretKeyFile recomputes it to compare.
std::string SecretKeyChecksum(const MinisignSecretKey& key) {
  std::string input = "Ed";
  input.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  input.append(reinterpret_cast<const char*>(key.key.data()), 64);
  std::string out(32, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(input.data()), input.size(), nullptr,
                     0);
  return out;
}

}  // namespace

std::string Describe(SignatureError error) {
  switch (error) {
    case SignatureError::kBadKeyEncoding:
      return "the update public key is not a valid minisign public key";
    case SignatureError::kBadSignatureEncoding:
      return "the package signature is not a valid Base64 minisign signature";
    case SignatureError::kUnsupportedAlgorithm:
      return "the package signature uses an unsupported algorithm";
    case SignatureError::kKeyIdMismatch:
      return "the package was signed with another key";
    case SignatureError::kBadSignature:
      return "the signature does not match the package";
    case SignatureError::kBadTrustedComment:
      return "the signature's trusted comment was altered";
  }
  // Reached only for a value outside the enum.
  return "signature check failed";
}

std::string Base64Encode(std::string_view bytes) {
  // The encoded length includes room for a terminating zero, which the resize drops.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Four characters decode to at most three bytes, and three more bytes of slack cover unpadded
  // input.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Carriage returns and newlines inside the text are skipped, but decoding must consume the whole
  // input, so trailing characters or a stop at an invalid character fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

Result<MinisignPublicKey> ParsePublicKeyFile(std::string_view file_text) {
  auto fail = [] {
    return Result<MinisignPublicKey>::Fail(Describe(SignatureError::kBadKeyEncoding));
  };
  auto lines = Lines(file_text);
  // A bare key line is accepted too; the file form has the comment first.
  std::string_view key_line = lines.empty() ? std::string_view() : lines[0];
  if (!lines.empty() && StartsWith(lines[0], "untrusted comment:")) {
    if (lines.size() < 2) return fail();
    key_line = lines[1];
  }
  auto blob = Base64Decode(key_line);
  // A public key blob must be exactly 42 bytes and start with "Ed"; the key id follows at offset 2
  // and the 32 key bytes at offset 10.
  if (!blob || blob->size() != kPublicKeyBlobSize || blob->substr(0, 2) != "Ed") return fail();
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

Result<MinisignPublicKey> DecodePublicKeySetting(std::string_view setting) {
  // The setting is the whole public key file encoded once more, the reverse of PublicKeySetting.
  auto file = Base64Decode(setting);
  if (!file) return Result<MinisignPublicKey>::Fail(Describe(SignatureError::kBadKeyEncoding));
  return ParsePublicKeyFile(*file);
}

std::optional<SignatureError> VerifyMinisign(const MinisignPublicKey& key,
                                             std::string_view signature_base64,
                                             std::string_view data) {
  // The manifest's signature field is Base64 of the complete signature file, so it is decoded here
  // once and then again line by line inside ParseSignatureFile.
  auto text = Base64Decode(signature_base64);
  if (!text) return SignatureError::kBadSignatureEncoding;
  auto sig = ParseSignatureFile(*text);
  if (!sig) return SignatureError::kBadSignatureEncoding;
  if (sig->algorithm != "Ed" && sig->algorithm != "ED")
    return SignatureError::kUnsupportedAlgorithm;
  // The key id is compared before any signature is checked, giving its own error for a package
  // signed with another key.
  if (sig->key_id != key.key_id) return SignatureError::kKeyIdMismatch;
  // "ED" signatures are made over the BLAKE2b-512 digest of the data and "Ed" signatures over the
  // raw data; any other algorithm was already refused above.
  bool ok = sig->algorithm == "ED" ? VerifyDetached(sig->signature, Blake2b512(data), key)
                                   : VerifyDetached(sig->signature, data, key);
  if (!ok) return SignatureError::kBadSignature;
  // The global signature covers the 64 signature bytes followed by the trusted comment. A changed
  // comment, or a comment paired with another signature, fails here after the data check has
  // passed.
  if (!VerifyDetached(sig->global_signature, sig->signature + sig->trusted_comment, key)) {
    return SignatureError::kBadTrustedComment;
  }
  return std::nullopt;
}

MinisignKeyPair GenerateMinisignKeyPair() {
  MinisignKeyPair pair;
  // libsodium fills the 32-byte public key and the 64-byte secret key. The 8-byte id is random and
  // shared by both halves, so signatures name the key that checks them.
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  randombytes_buf(pair.public_key.key_id.data(), pair.public_key.key_id.size());
  pair.secret_key.key_id = pair.public_key.key_id;
  return pair;
}

std::string PublicKeyFile(const MinisignPublicKey& key) {
  std::string blob = "Ed";
  blob.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  blob.append(reinterpret_cast<const char*>(key.key.data()), 32);
  // The file form is an untrusted comment that names the id in hex, then Base64 of "Ed", the id
  // and the key, which ParsePublicKeyFile reads back.
  return "untrusted comment: minisign public key " + KeyIdHex(key.key_id) + "\n" +
         Base64Encode(blob) + "\n";
}

std::string PublicKeySetting(const MinisignPublicKey& key) {
  return Base64Encode(PublicKeyFile(key));
}

std::string SecretKeyFile(const MinisignSecretKey& key) {
  // Layout: algorithm "Ed", KDF "\0\0" (none), checksum "B2", salt, KDF
  // limits, then key id, secret key and checksum.
  std::string blob = "Ed";
  blob.append(2, '\0');
  blob += "B2";
  // These 48 zero bytes stand for the salt and the two KDF limits, unused without encryption. They
  // place the key id at offset 54 and the secret key at offset 62, where ParseSecretKeyFile reads
  // them.
  blob.append(32 + 8 + 8, '\0');
  blob.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  blob.append(reinterpret_cast<const char*>(key.key.data()), 64);
  blob += SecretKeyChecksum(key);
  return "untrusted comment: minisign secret key (unencrypted)\n" + Base64Encode(blob) + "\n";
}

Result<MinisignSecretKey> ParseSecretKeyFile(std::string_view file_text) {
  auto fail = [](const char* why) { return Result<MinisignSecretKey>::Fail(why); };
  auto lines = Lines(file_text);
  if (lines.size() < 2 || !StartsWith(lines[0], "untrusted comment:")) {
    return fail("not a minisign secret key file");
  }
  auto blob = Base64Decode(lines[1]);
  // 158 bytes in all: 6 header bytes, 48 of salt and limits, 8 of id, 64 of secret key and 32 of
  // checksum.
  constexpr std::size_t kSize = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
  if (!blob || blob->size() != kSize || blob->substr(0, 2) != "Ed") {
    return fail("not a minisign secret key file");
  }
  // Two zero KDF bytes mark an unencrypted key; any other value is refused rather than decrypted.
  if (blob->substr(2, 2) != std::string(2, '\0')) {
    return fail("encrypted secret keys are not supported; use an unencrypted key");
  }
  MinisignSecretKey key;
  std::memcpy(key.key_id.data(), blob->data() + 54, 8);
  std::memcpy(key.key.data(), blob->data() + 62, 64);
  // The checksum at offset 126 is recomputed from the id and key just read, so a damaged key file
  // fails instead of being used to sign.
  if (blob->substr(126, 32) != SecretKeyChecksum(key)) return fail("secret key checksum mismatch");
  return key;
}

std::string SignMinisign(const MinisignSecretKey& key, std::string_view data, bool prehashed,
                         std::string_view trusted_comment) {
  // With `prehashed` the BLAKE2b-512 digest is signed and the algorithm becomes "ED"; otherwise
  // the raw data is signed under "Ed". These match the two branches in VerifyMinisign.
  std::string signature = prehashed ? SignDetached(key, Blake2b512(data)) : SignDetached(key, data);
  std::string blob = prehashed ? "ED" : "Ed";
  blob.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
  blob += signature;
  // This is the global signature over signature plus trusted comment, the one VerifyMinisign
  // checks last.
  std::string global = SignDetached(key, signature + std::string(trusted_comment));
  return "untrusted comment: signature from tessiv secret key\n" + Base64Encode(blob) + "\n" +
         "trusted comment: " + std::string(trusted_comment) + "\n" + Base64Encode(global) + "\n";
}

}  // namespace tessiv::host
