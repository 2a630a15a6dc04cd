// Sign-ins per second at the OWASP Argon2id settings (19 MiB, t=2, p=1) with the
// server's two hashing threads, next to the floors measured in the same run: two
// threads doing nothing but Argon2id verifications, with the library the server uses
// (one reused block per thread) and with libsodium (which maps fresh memory per call).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "auth/auth_service.h"

namespace {

using tessiv::auth::AuthOptions;
using tessiv::auth::AuthService;
using tessiv::auth::HashParams;

// Sets both the number of accounts and the number of sign-ins started together in each iteration
// of BM_SignInOwasp.
constexpr int kConcurrent = 8;
constexpr int kHashesPerThread = 12;
constexpr const char* kPassword = "correct horse battery";

// Written by BM_FloorLibargon2ReusedBlock, registered first; if it does not run, this stays 0 and
// the ratio counters below are left out.
double g_floor_per_s = 0;  // The server library's floor, for the sign-in ratio.

// Built on first use and never deleted, so one service with its pool and accounts serves every
// iteration.
AuthService& BenchService() {
  static AuthService* service = [] {
    std::string error;
    AuthOptions options;
    options.hash = HashParams::Owasp();
    options.hash_threads = 2;
    // Lifted to INT_MAX so the repeated sign-ins from the same eight addresses stay within the
    // limiter's allowance for an address.
    options.limiter.address_attempts = INT_MAX;
    auto* s = new AuthService(
        tessiv::auth::AccountStore::Open(":memory:", &error),
        tessiv::auth::TokenSigner::Ephemeral(),
        std::make_unique<tessiv::auth::Mailer>(std::filesystem::temp_directory_path().string(),
                                               tessiv::auth::SystemNowMs),
        tessiv::auth::SystemNowMs, options);
    for (int i = 0; i < kConcurrent; ++i) {
      s->CreateAccount("bench" + std::to_string(i) + "@tessiv.test", kPassword,
                       {{"orgId", "bench"}});
    }
    return s;
  }();
  return *service;
}

// Hashed once, so both floors verify the same encoded string at the same parameters.
const std::string& EncodedOwaspHash() {
  static const std::string encoded =
      tessiv::auth::PasswordHasher(HashParams::Owasp()).Hash(kPassword);
  return encoded;
}

using Verify = std::function<bool(tessiv::auth::PasswordHasher&)>;

// Two threads, each with its own hasher, run `verify` back to back; answers
// verifications per second.
double TwoThreadRate(const Verify& verify, int* failures) {
  // Both threads add to this count, hence atomic.
  std::atomic<int> failed{0};
  auto run = [&] {
    tessiv::auth::PasswordHasher hasher(HashParams::Owasp());
    for (int i = 0; i < kHashesPerThread; ++i) failed += !verify(hasher);
  };
  // The timing includes starting and joining the threads, not only the hashing.
  const auto start = std::chrono::steady_clock::now();
  std::thread a(run);
  std::thread b(run);
  a.join();
  b.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *failures += failed;
  // Each thread verifies kHashesPerThread times, so 24 in all; e.g. 24 in 0.4 s gives 60 per
  // second.
  return 2 * kHashesPerThread / seconds;
}

void BM_FloorLibargon2ReusedBlock(benchmark::State& state) {
  const std::string& encoded = EncodedOwaspHash();
  int failures = 0;
  double rate = 0;
  for (auto _ : state) {
    rate = TwoThreadRate(
        [&](tessiv::auth::PasswordHasher& hasher) { return hasher.Verify(encoded, kPassword); },
        &failures);
  }
  // With Iterations(1), this is the single measured rate.
  g_floor_per_s = rate;
  state.counters["per_s"] = rate;
  state.counters["failures"] = failures;
}
BENCHMARK(BM_FloorLibargon2ReusedBlock)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_FloorLibsodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");
  const std::string& encoded = EncodedOwaspHash();
  int failures = 0;
  double rate = 0;
  for (auto _ : state) {
    rate = TwoThreadRate(
        [&](tessiv::auth::PasswordHasher&) {
          return crypto_pwhash_str_verify(encoded.c_str(), kPassword, std::strlen(kPassword)) == 0;
        },
        &failures);
  }
  state.counters["per_s"] = rate;
  state.counters["failures"] = failures;
  // Below 1 when libsodium is slower, e.g. 3 per second against 6 gives 0.5.
  if (g_floor_per_s > 0) state.counters["vs_libargon2"] = rate / g_floor_per_s;
}
BENCHMARK(BM_FloorLibsodium)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sign-ins as the HTTP layer makes them: handed to the pool, answered from there.
void BM_SignInOwasp(benchmark::State& state) {
  AuthService& service = BenchService();
  int failures = 0;
  std::mutex mutex;
  std::condition_variable done;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // All kConcurrent sign-ins are queued before waiting, so the pool's threads stay busy;
    // callbacks arrive on hashing threads, hence the mutex around the count.
    int answered = 0;
    for (int i = 0; i < kConcurrent; ++i) {
      service.SignInAsync("bench" + std::to_string(i) + "@tessiv.test", kPassword,
                          "10.0.0." + std::to_string(i),
                          [&](tessiv::auth::Result<tessiv::auth::Session> result) {
                            std::lock_guard lock(mutex);
                            failures += !result.ok();
                            ++answered;
                            done.notify_all();
                          });
    }
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and answers that came before the wait began.
    done.wait(lock, [&] { return answered == kConcurrent; });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The clock started before the first iteration, so e.g. 10 iterations × 8 sign-ins in 2 s gives
  // 40 per second.
  const double rate = state.iterations() * kConcurrent / seconds;
  state.SetItemsProcessed(state.iterations() * kConcurrent);
  state.counters["per_s"] = rate;
  state.counters["failures"] = failures;
  state.counters["target_per_s"] = 60;
  // The sign-in rate as a share of the bare verification rate; the shortfall is what the service
  // adds beyond hashing.
  if (g_floor_per_s > 0) state.counters["vs_floor"] = rate / g_floor_per_s;
}
BENCHMARK(BM_SignInOwasp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
