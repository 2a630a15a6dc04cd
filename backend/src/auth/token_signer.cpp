/*
 * Makes and checks compact signed tokens of the form header.payload.signature, each part base64url
 * without padding, signed with Ed25519 through libsodium. The header is fixed, so Verify accepts
 * only tokens whose header decodes to exactly kHeader. It then checks the signature over the text
 * of the first two parts before parsing the payload as a JSON object. The key pair comes either
 * from a key file, created once with owner-only permissions, or fresh in memory for Ephemeral
 * signers. Shared helpers provide base64url coding, random tokens and SHA-256 hex digests.
 */
#include "auth/token_signer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstring>
#include <filesystem>

namespace tessiv::auth {
namespace {

constexpr std::string_view kHeader = R"({"alg":"EdDSA","typ":"JWT"})";

// True only if the file holds exactly len bytes: a short file fails the count, and a longer one
// fails the end-of-file probe.
bool ReadExactly(const std::string& file, unsigned char* out, std::size_t len) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, out + got, len - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  char extra;
  const bool at_end = ::read(fd, &extra, 1) == 0;
  ::close(fd);
  return got == len && at_end;
}

}  // namespace

std::string Base64Url(std::string_view bytes) {
  // The length libsodium reports includes a terminating NUL, so the string is trimmed to the text
  // actually written.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool FromBase64Url(std::string_view text, std::string* out) {
  // Decoded data is never longer than its text, so the text size bounds the buffer; with no ignore
  // set, any non-alphabet character fails, and the buffer is then cut to the decoded length.
  out->assign(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out->data()), out->size(), text.data(),
                        text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return false;
  }
  out->resize(len);
  return true;
}

std::string RandomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  // For example, 32 random bytes give a 43-character token.
  randombytes_buf(raw.data(), raw.size());
  return Base64Url(raw);
}

std::string TokenDigest(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Room for 64 hex characters plus the NUL that sodium_bin2hex writes.
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool TokenSigner::LoadOrCreate(const std::string& key_file, TokenSigner* out, std::string* error) {
  if (sodium_init() < 0) {
    *error = "libsodium could not start";
    return false;
  }
  std::error_code ec;
  // An existing file is used as is: only the secret key is stored, and the public key is derived
  // from it.
  if (std::filesystem::exists(key_file, ec)) {
    if (!ReadExactly(key_file, out->secret_key_.data(), out->secret_key_.size())) {
      *error = "the token-signing key '" + key_file + "' is unreadable or has the wrong size";
      return false;
    }
    crypto_sign_ed25519_sk_to_pk(out->public_key_.data(), out->secret_key_.data());
    return true;
  }
  // The folder is made owner-only before the key is written into it.
  const auto folder = std::filesystem::path(key_file).parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  crypto_sign_keypair(out->public_key_.data(), out->secret_key_.data());
  // Written under a temporary name and renamed, so a crash never leaves half a key.
  const std::string temp = key_file + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create the token-signing key '" + key_file + "': " + std::strerror(errno);
    return false;
  }
  // A short write or a failed fsync counts as failure; the fsync comes before the rename so the
  // renamed file already holds the whole key on disk.
  const bool written = ::write(fd, out->secret_key_.data(), out->secret_key_.size()) ==
                           static_cast<ssize_t>(out->secret_key_.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), key_file.c_str()) != 0) {
    *error = "cannot write the token-signing key '" + key_file + "': " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

TokenSigner TokenSigner::Ephemeral() {
  // There is no error channel here, so a libsodium failure ends the process.
  if (sodium_init() < 0) std::abort();
  TokenSigner signer;
  crypto_sign_keypair(signer.public_key_.data(), signer.secret_key_.data());
  return signer;
}

std::string TokenSigner::Sign(const boost::json::object& claims) const {
  // Claims are serialized exactly as given; no fields such as an expiry are added here.
  std::string signing_input = Base64Url(kHeader) + "." + Base64Url(boost::json::serialize(claims));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr,
                       reinterpret_cast<const unsigned char*>(signing_input.data()),
                       signing_input.size(), secret_key_.data());
  return signing_input + "." +
         Base64Url({reinterpret_cast<const char*>(signature), sizeof signature});
}

bool TokenSigner::Verify(std::string_view token, boost::json::object* claims,
                         std::string* error) const {
  const auto first = token.find('.');
  // With no first dot, second stays npos and the token is refused; a third dot is refused too, so
  // "a.b.c.d" fails.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    *error = "malformed token";
    return false;
  }
  std::string header, payload, signature;
  if (!FromBase64Url(token.substr(0, first), &header) ||
      !FromBase64Url(token.substr(first + 1, second - first - 1), &payload) ||
      !FromBase64Url(token.substr(second + 1), &signature)) {
    *error = "malformed token";
    return false;
  }
  // Comparing decoded bytes with kHeader refuses any other algorithm, including "none", and also a
  // reordered or respaced copy of the same header.
  if (header != kHeader) {
    *error = "unsupported token type";
    return false;
  }
  // The signature covers the received text of the first two segments, not a re-encoding, so any
  // change to them breaks it.
  const std::string_view signing_input = token.substr(0, second);
  if (signature.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(signing_input.data()),
                                  signing_input.size(), public_key_.data()) != 0) {
    *error = "bad token signature";
    return false;
  }
  boost::system::error_code ec;
  // The payload is parsed only after the signature holds; no expiry is checked here, so time rules
  // are left to the caller.
  auto parsed = boost::json::parse(payload, ec);
  if (ec || !parsed.is_object()) {
    *error = "malformed token claims";
    return false;
  }
  *claims = std::move(parsed.as_object());
  return true;
}

}  // namespace tessiv::auth
