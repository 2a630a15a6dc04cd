/*
 * Checks the Argon2id hasher against libsodium in both directions and its refusal of malformed or
 * too costly encodings. It also covers the queue limit of the pool that runs hashing on worker
 * threads and the parameters of the Owasp cost setting.
 */
#include "auth/password_hasher.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace tessiv::auth {
namespace {

TEST(PasswordHasherTest, HashesVerifyHereAndInLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  PasswordHasher hasher(HashParams::Minimum());
  const std::string hash = hasher.Hash("correct horse");
  // Minimum settings encode as 8 KiB of memory, one pass and one lane, in the standard string
  // form.
  ASSERT_EQ(hash.rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u) << hash;
  EXPECT_TRUE(hasher.Verify(hash, "correct horse"));
  EXPECT_FALSE(hasher.Verify(hash, "correct horsE"));
  EXPECT_FALSE(hasher.Verify(hash, ""));
  // The encoding is the standard one: another implementation accepts it.
  EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "correct horse", 13), 0);
  // And the other way round: a libsodium hash verifies here.
  char theirs[crypto_pwhash_STRBYTES];
  // An opslimit of 1 and 8192 bytes of memory match the Minimum settings' t=1 and m=8; 7 is the
  // length of "s3cret!".
  ASSERT_EQ(crypto_pwhash_str_alg(theirs, "s3cret!", 7, 1, 8192, crypto_pwhash_ALG_ARGON2ID13), 0);
  EXPECT_TRUE(hasher.Verify(theirs, "s3cret!"));
  EXPECT_NE(hasher.Hash("correct horse"), hash) << "each hash needs its own salt";
}

TEST(PasswordHasherTest, RefusesMalformedAndCostlyEncodings) {
  PasswordHasher hasher(HashParams::Minimum());
  const std::string good = hasher.Hash("pw");
  // In a Minimum hash the parameter field ends at the "$" at index 26, so searching from 20 gives
  // tail as the salt and hash fields, and each case below changes only what comes before.
  const std::string tail = good.substr(good.find("$", 20));
  for (const std::string& encoded : {
           std::string(),
           std::string("$argon2i$v=19$m=8,t=1,p=1") + tail,
           std::string("$argon2id$v=16$m=8,t=1,p=1") + tail,
           std::string("$argon2id$v=19$m=8,t=0,p=1") + tail,
           std::string("$argon2id$v=19$m=9999999,t=1,p=1") + tail,  // would map 10 GiB
           std::string("$argon2id$v=19$m=8,t=99,p=1") + tail,
           std::string("$argon2id$v=19$m=8,t=1,p=1$!!$AAAA"),
           std::string("$argon2id$v=19$m=x,t=1,p=1") + tail,
           good + "$extra",
       }) {
    EXPECT_FALSE(hasher.Verify(encoded, "pw")) << encoded;
  }
}

TEST(HashingPoolTest, RunsWorkAndRefusesBeyondItsQueue) {
  HashingPool pool(HashParams::Minimum(), 1, 2);
  auto hash = pool.Hash("pw");
  ASSERT_TRUE(hash);
  const std::string encoded = hash->get();
  auto good = pool.Verify(encoded, "pw");
  auto bad = pool.Verify(encoded, "nope");
  ASSERT_TRUE(good && bad);
  EXPECT_TRUE(good->get());
  EXPECT_FALSE(bad->get());

  // Owasp cost makes each hash slow, so six quick submissions overrun a pool built with 1 and 1; a
  // refused one comes back as an empty optional, while accepted ones still finish.
  HashingPool tiny(HashParams::Owasp(), 1, 1);
  std::vector<std::future<std::string>> accepted;
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    if (auto f = tiny.Hash("pw"))
      accepted.push_back(std::move(*f));
    else
      ++refused;
  }
  EXPECT_GT(refused, 0);
  for (auto& f : accepted) EXPECT_FALSE(f.get().empty());
}

TEST(PasswordHasherTest, OwaspSettingsProduceTheExpectedCost) {
  PasswordHasher hasher(HashParams::Owasp());
  const std::string hash = hasher.Hash("long enough password");
  // Owasp settings: 19456 KiB of memory, two passes, one lane; 20 below is the length of the
  // password.
  EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  EXPECT_TRUE(hasher.Verify(hash, "long enough password"));
  EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), "long enough password", 20), 0);
}

}  // namespace
}  // namespace tessiv::auth
