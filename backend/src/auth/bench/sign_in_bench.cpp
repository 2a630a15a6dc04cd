// Sign-ins per second at the OWASP Argon2id settings (19 MiB, t=2, p=1) with the
// server's two hashing threads, next to the floor: the same two threads doing nothing
// but Argon2id verifications.
#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <future>

#include "auth/auth_service.h"

namespace {

using tessiv::auth::AuthOptions;
using tessiv::auth::AuthService;
using tessiv::auth::HashParams;

constexpr int kConcurrent = 8;

AuthService& BenchService() {
  static AuthService* service = [] {
    std::string error;
    AuthOptions options;
    options.hash = HashParams::Owasp();
    options.hash_threads = 2;
    options.limiter.address_attempts = INT_MAX;
    auto* s = new AuthService(
        tessiv::auth::AccountStore::Open(":memory:", &error),
        tessiv::auth::TokenSigner::Ephemeral(),
        std::make_unique<tessiv::auth::Mailer>(std::filesystem::temp_directory_path().string(),
                                               tessiv::auth::SystemNowMs),
        tessiv::auth::SystemNowMs, options);
    for (int i = 0; i < kConcurrent; ++i) {
      s->CreateAccount("bench" + std::to_string(i) + "@tessiv.test", "correct horse battery",
                       {{"orgId", "bench"}});
    }
    return s;
  }();
  return *service;
}

void BM_SignInOwasp(benchmark::State& state) {
  AuthService& service = BenchService();
  int failures = 0;
  for (auto _ : state) {
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < kConcurrent; ++i) {
      calls.push_back(std::async(std::launch::async, [&service, i] {
        return service
            .SignIn("bench" + std::to_string(i) + "@tessiv.test", "correct horse battery",
                    "10.0.0." + std::to_string(i))
            .ok();
      }));
    }
    for (auto& call : calls) failures += !call.get();
  }
  state.SetItemsProcessed(state.iterations() * kConcurrent);
  state.counters["failures"] = failures;
  state.counters["target_per_s"] = 60;
}
BENCHMARK(BM_SignInOwasp)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor: pure Argon2id verifications on two threads, each reusing its block.
void BM_Argon2idVerifyFloor(benchmark::State& state) {
  tessiv::auth::PasswordHasher hasher(HashParams::Owasp());
  const std::string encoded = hasher.Hash("correct horse battery");
  for (auto _ : state) benchmark::DoNotOptimize(hasher.Verify(encoded, "correct horse battery"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Argon2idVerifyFloor)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
