#include "vesk/num/num.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <string>

#include "vesk/text/text_error.h"

namespace vesk::num {

namespace {

// Blocks until the kernel pool is ready; retries short reads and EINTR.
bool FillRandom(void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n > 0) {
    ssize_t got = getrandom(b, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    b += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::mt19937_64& Generator() {
  thread_local std::mt19937_64 gen = [] {
    std::seed_seq::result_type seed[8] = {};
    if (!FillRandom(seed, sizeof seed)) {
      // No kernel randomness: fall back to a time and address based seed;
      // these numbers are never secrets.
      seed[0] = static_cast<std::seed_seq::result_type>(std::random_device{}());
    }
    std::seed_seq seq(std::begin(seed), std::end(seed));
    return std::mt19937_64(seq);
  }();
  return gen;
}

__extension__ typedef unsigned __int128 U128;

// Uniform in [0, n) from 64-bit draws: Lemire's multiply-shift with
// rejection of the biased low range.
template <class Draw>
uint64_t Uniform(uint64_t n, Draw draw) {
  U128 m = static_cast<U128>(draw()) * n;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < n) {
    const uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      m = static_cast<U128>(draw()) * n;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

}  // namespace

[[gnu::cold]] errorx::Error RandomError(int code) {
  return text::detail::MakeError("crypto/rand: getrandom failed: errno " + std::to_string(code), "*errors.errorString",
                                 errorx::Kind::None);
}

uint64_t RandomUint64() { return Generator()(); }

int64_t RandomInt(int64_t n) {
  if (n <= 0) return 0;
  return static_cast<int64_t>(Uniform(static_cast<uint64_t>(n), [] { return Generator()(); }));
}

double RandomFloat() { return static_cast<double>(Generator()() >> 11) * 0x1.0p-53; }

Result<void> SecretBytes(std::span<uint8_t> out) {
  if (!FillRandom(out.data(), out.size())) return std::unexpected(RandomError(errno));
  return {};
}

Result<int64_t> SecretInt(int64_t n) {
  if (n <= 0) {
    return std::unexpected(text::detail::MakeError("crypto/rand: argument to Int is <= 0", "*errors.errorString"));
  }
  bool failed = false;
  uint64_t v = Uniform(static_cast<uint64_t>(n), [&] {
    uint64_t x = 0;
    if (!FillRandom(&x, sizeof x)) failed = true;
    return x;
  });
  if (failed) return std::unexpected(RandomError(errno));
  return static_cast<int64_t>(v);
}

}  // namespace vesk::num
