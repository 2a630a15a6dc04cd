// Argon2id password hashes in the standard encoded form
// ("$argon2id$v=19$m=19456,t=2,p=1$salt$hash"), computed on a small pool of worker
// threads so that hashing never runs on the I/O threads. Each worker keeps one memory
// block for its whole life instead of mapping 19 MiB per hash.
#ifndef TESSIV_AUTH_PASSWORD_HASHER_H_
#define TESSIV_AUTH_PASSWORD_HASHER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessiv::auth {

struct HashParams {
  uint32_t time_cost = 2;
  uint32_t memory_kib = 19 * 1024;
  uint32_t parallelism = 1;

  // OWASP's recommended minimum for Argon2id.
  static HashParams Owasp() { return {}; }
  // The cheapest valid settings, for tests.
  static HashParams Minimum() { return {1, 8, 1}; }
};

// Hashes and verifies on the calling thread, reusing one memory block. Not
// thread-safe: give each thread its own.
class PasswordHasher {
 public:
  explicit PasswordHasher(HashParams params);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // A fresh random salt each time. Empty only if the parameters are invalid.
  std::string Hash(std::string_view password);
  // False for a wrong password and for any malformed or out-of-bounds encoding.
  bool Verify(std::string_view encoded, std::string_view password);

 private:
  bool Compute(const HashParams& params, std::string_view password, const uint8_t* salt,
               std::size_t salt_len, uint8_t* out, std::size_t out_len);
  HashParams params_;
  uint8_t* block_ = nullptr;
  std::size_t block_size_ = 0;
};

// Fixed worker threads with a bounded queue. Work beyond the bound is refused at once
// (the caller answers "too many requests") rather than piling up.
class HashingPool {
 public:
  HashingPool(HashParams params, int threads, std::size_t max_queued);
  ~HashingPool();
  HashingPool(const HashingPool&) = delete;
  HashingPool& operator=(const HashingPool&) = delete;

  // Runs `job` on a worker with that worker's hasher; called on one of this pool's
  // workers, runs it there at once. False when the queue is full.
  bool Submit(std::function<void(PasswordHasher&)> job);

  // Empty when the queue is full.
  std::optional<std::future<std::string>> Hash(std::string password);
  std::optional<std::future<bool>> Verify(std::string encoded, std::string password);

 private:
  // The calling thread's hasher when it is one of this pool's workers, else null.
  PasswordHasher* WorkerHasher() const;
  void Work();

  HashParams params_;
  std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void(PasswordHasher&)>> queue_;  // Guarded by mutex_.
  bool stopping_ = false;                                   // Guarded by mutex_.
  std::vector<std::thread> workers_;
};

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_PASSWORD_HASHER_H_
