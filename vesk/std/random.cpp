#include "vesk/std/random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

namespace vesk::stdlib {

RandomSource::RandomSource()
    : gen_(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count())) {}

uint64_t RandomSource::Int63() {
  std::lock_guard<std::mutex> lock(mu_);
  return gen_() >> 1;
}

RandomSource& RandSource() {
  static RandomSource src;
  return src;
}

namespace {

// 63 bits from the OS; getrandom on small reads does not fail short
// except when interrupted.
uint64_t secureInt63() {
  uint64_t v = 0;
  auto* p = reinterpret_cast<char*>(&v);
  size_t got = 0;
  while (got < sizeof v) {
    ssize_t n = getrandom(p + got, sizeof v - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No OS source: fall back to the shared generator rather than fail
      // a call that has no error path.
      return RandSource().Int63();
    }
    got += static_cast<size_t>(n);
  }
  return v >> 1;
}

}  // namespace

std::string RandString(int64_t n) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int kBits = 6;
  constexpr uint64_t kMask = (1u << kBits) - 1;
  constexpr int kPerDraw = 63 / kBits;
  if (n <= 0) return {};
  std::string b(static_cast<size_t>(n), '\0');
  uint64_t cache = secureInt63();
  int remain = kPerDraw;
  for (int64_t i = n - 1; i >= 0;) {
    if (remain == 0) {
      cache = secureInt63();
      remain = kPerDraw;
    }
    uint64_t idx = cache & kMask;
    if (idx < 52) {
      b[static_cast<size_t>(i)] = kLetters[idx];
      i--;
    }
    cache >>= kBits;
    remain--;
  }
  return b;
}

}  // namespace vesk::stdlib
