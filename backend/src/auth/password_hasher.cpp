/*
 * Computes and checks Argon2id password hashes with libargon2, plus a thread pool that runs them
 * off the caller's thread. A PasswordHasher keeps one mmap'd block that only grows. Before each
 * argon2_ctx call it publishes that block through thread-locals, and the allocation callbacks hand
 * it to libargon2. Hash adds a random salt and writes the
 * "$argon2id$v=19$m=..,t=..,p=..$salt$hash" string. Verify parses that string within fixed cost
 * bounds, recomputes the hash and compares in constant time. HashingPool workers each own a hasher
 * and take jobs from a bounded deque under one mutex; Hash and Verify wrap the result in a
 * promise.
 */
#include "auth/password_hasher.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <charconv>
#include <cstring>

namespace tessiv::auth {
namespace {

// Encoded as unpadded base64, the 16-byte salt takes 22 characters and the 32-byte hash 43.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Stored hashes name their own cost; refuse costs that would let one row stall a worker.
constexpr uint32_t kMaxMemoryKib = 256 * 1024;
constexpr uint32_t kMaxTimeCost = 10;

// libargon2's allocator hooks take no context, so the block travels in a thread local
// set around each call.
thread_local uint8_t* t_block = nullptr;
thread_local std::size_t t_block_size = 0;

// Which pool, if any, the current thread works for, and its hasher.
thread_local const void* t_pool = nullptr;
thread_local PasswordHasher* t_worker_hasher = nullptr;

// libargon2 calls this for its working memory. With no block published, or a request larger than
// the block, argon2_ctx fails and Compute returns false.
int BorrowBlock(uint8_t** memory, std::size_t bytes) {
  if (!t_block || bytes > t_block_size) return ARGON2_MEMORY_ALLOCATION_ERROR;
  *memory = t_block;
  return ARGON2_OK;
}
// A no-op: the block belongs to the hasher, which unmaps it in its destructor.
void ReturnBlock(uint8_t*, std::size_t) {}

std::string Base64(const uint8_t* data, std::size_t len) {
  // The encoded length includes the trailing NUL, so the string is trimmed at the first NUL
  // afterwards.
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool Unbase64(std::string_view text, std::vector<uint8_t>* out) {
  // Decoded data is shorter than the text, so text.size() bytes is enough room. The real length
  // comes back in `len`.
  out->assign(text.size(), 0);
  std::size_t len = 0;
  if (sodium_base642bin(out->data(), out->size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return false;
  }
  out->resize(len);
  return true;
}

bool ParseUint(std::string_view text, uint32_t* out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // The whole field must be digits. from_chars rejects signs and values that overflow uint32_t.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

struct Decoded {
  HashParams params;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

// "$argon2id$v=19$m=<m>,t=<t>,p=<p>$<salt>$<hash>"
bool Decode(std::string_view encoded, Decoded* out) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // A leading '$' gives an empty first part. The `<=` makes a trailing '$' yield an empty last
  // part, so a valid string splits into exactly six parts.
  while (start <= encoded.size()) {
    auto next = encoded.find('$', start);
    if (next == std::string_view::npos) next = encoded.size();
    parts.push_back(encoded.substr(start, next - start));
    start = next + 1;
  }
  if (parts.size() != 6 || !parts[0].empty() || parts[1] != "argon2id" || parts[2] != "v=19") {
    return false;
  }
  std::string_view costs = parts[3];
  if (costs.substr(0, 2) != "m=") return false;
  // For "m=19456,t=2,p=1": comma1 is 7 and comma2 is 11, so m reads "19456" from offset 2, t reads
  // 1 character at offset 10 ("2"), and p reads "1" from offset 14.
  auto comma1 = costs.find(",t=");
  auto comma2 = costs.find(",p=");
  if (comma1 == std::string_view::npos || comma2 == std::string_view::npos || comma2 < comma1) {
    return false;
  }
  if (!ParseUint(costs.substr(2, comma1 - 2), &out->params.memory_kib) ||
      !ParseUint(costs.substr(comma1 + 3, comma2 - comma1 - 3), &out->params.time_cost) ||
      !ParseUint(costs.substr(comma2 + 3), &out->params.parallelism)) {
    return false;
  }
  // A stored hash outside these bounds (memory up to 256 MiB, time 1 to 10, exactly one lane)
  // fails Verify instead of being computed.
  if (out->params.memory_kib > kMaxMemoryKib || out->params.time_cost > kMaxTimeCost ||
      out->params.time_cost < 1 || out->params.parallelism != 1) {
    return false;
  }
  // The salt must decode to at least 8 bytes and the hash to between 16 and 64 bytes.
  return Unbase64(parts[4], &out->salt) && Unbase64(parts[5], &out->hash) &&
         out->salt.size() >= 8 && out->hash.size() >= 16 && out->hash.size() <= 64;
}

}  // namespace

PasswordHasher::PasswordHasher(HashParams params) : params_(params) {}

PasswordHasher::~PasswordHasher() {
  if (block_) ::munmap(block_, block_size_);
}

bool PasswordHasher::Compute(const HashParams& params, std::string_view password,
                             const uint8_t* salt, std::size_t salt_len, uint8_t* out,
                             std::size_t out_len) {
  // libargon2 rounds memory down to a multiple of 4 blocks per lane, never up.
  const std::size_t needed = std::size_t{params.memory_kib} * 1024;
  // The block only grows. A later, cheaper call reuses the larger block. On a failed map the state
  // is reset, so the next call tries again.
  if (needed > block_size_) {
    if (block_) ::munmap(block_, block_size_);
    void* mapped =
        ::mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      block_ = nullptr;
      block_size_ = 0;
      return false;
    }
    block_ = static_cast<uint8_t*>(mapped);
    block_size_ = needed;
  }
  // libargon2 takes non-const pointers, hence the const_casts below. Lanes and threads both follow
  // parallelism.
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<uint32_t>(out_len);
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = const_cast<uint8_t*>(salt);
  ctx.saltlen = static_cast<uint32_t>(salt_len);
  ctx.t_cost = params.time_cost;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.parallelism;
  ctx.threads = params.parallelism;
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = BorrowBlock;
  ctx.free_cbk = ReturnBlock;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // The block is published only around this call, so BorrowBlock finds this hasher's memory.
  // Clearing it afterwards leaves later calls on this thread without a block unless it is set
  // again.
  t_block = block_;
  t_block_size = block_size_;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  t_block = nullptr;
  t_block_size = 0;
  return rc == ARGON2_OK;
}

std::string PasswordHasher::Hash(std::string_view password) {
  uint8_t salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);
  uint8_t hash[kHashBytes];
  // An empty string is the failure signal.
  if (!Compute(params_, password, salt, sizeof salt, hash, sizeof hash)) return {};
  return "$argon2id$v=19$m=" + std::to_string(params_.memory_kib) +
         ",t=" + std::to_string(params_.time_cost) + ",p=" + std::to_string(params_.parallelism) +
         "$" + Base64(salt, sizeof salt) + "$" + Base64(hash, sizeof hash);
}

bool PasswordHasher::Verify(std::string_view encoded, std::string_view password) {
  Decoded decoded;
  if (!Decode(encoded, &decoded)) return false;
  // The output length is taken from the stored hash, so any length from 16 to 64 bytes can verify.
  std::vector<uint8_t> computed(decoded.hash.size());
  if (!Compute(decoded.params, password, decoded.salt.data(), decoded.salt.size(), computed.data(),
               computed.size())) {
    return false;
  }
  // sodium_memcmp takes the same time wherever the bytes differ.
  return sodium_memcmp(computed.data(), decoded.hash.data(), computed.size()) == 0;
}

HashingPool::HashingPool(HashParams params, int threads, std::size_t max_queued)
    : params_(params), max_queued_(max_queued) {
  // At least one worker is started, even when `threads` is zero or negative.
  for (int i = 0; i < std::max(threads, 1); ++i) workers_.emplace_back([this] { Work(); });
}

HashingPool::~HashingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Workers stop only once the queue is empty, so jobs already queued still run before the joins
  // return.
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

PasswordHasher* HashingPool::WorkerHasher() const {
  // Comparing with `this` keeps a worker of another pool from being treated as one of ours.
  return t_pool == this ? t_worker_hasher : nullptr;
}

bool HashingPool::Submit(std::function<void(PasswordHasher&)> job) {
  // A worker that queued behind itself and waited would wait for ever: it runs the job.
  if (auto* here = WorkerHasher()) {
    job(*here);
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    // For example, with max_queued 2 and two jobs waiting, a third is refused. With 0, every
    // submission from outside the pool is refused.
    if (stopping_ || queue_.size() >= max_queued_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::optional<std::future<std::string>> HashingPool::Hash(std::string password) {
  // std::function needs a copyable callable and std::promise is move-only, so the promise is held
  // through a shared_ptr.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  if (!Submit([promise, password = std::move(password)](PasswordHasher& hasher) {
        promise->set_value(hasher.Hash(password));
      })) {
    // The job was never queued, so the future is dropped unused.
    return std::nullopt;
  }
  return future;
}

std::optional<std::future<bool>> HashingPool::Verify(std::string encoded, std::string password) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  if (!Submit([promise, encoded = std::move(encoded),
               password = std::move(password)](PasswordHasher& hasher) {
        promise->set_value(hasher.Verify(encoded, password));
      })) {
    return std::nullopt;
  }
  return future;
}

void HashingPool::Work() {
  // The hasher lives on the worker's stack for the whole thread, so its block is reused across
  // jobs.
  PasswordHasher hasher(params_);
  t_pool = this;
  t_worker_hasher = &hasher;
  for (;;) {
    std::function<void(PasswordHasher&)> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job runs outside the lock, so other callers can queue work meanwhile.
    job(hasher);
  }
}

}  // namespace tessiv::auth
