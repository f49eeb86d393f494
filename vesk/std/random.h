// The core library's random texts. RandSource is the process-wide
// pseudo-random source for non-secret draws (a mutex-guarded mt19937_64
// seeded from the clock); RandString takes its bits from the OS CSPRNG
// instead, as its texts may end up as tokens.
//
// Thread-safety: both may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace vesk::stdlib {

class RandomSource {
 public:
  RandomSource();
  // 63 random bits.
  uint64_t Int63();

 private:
  std::mutex mu_;
  std::mt19937_64 gen_;
};

RandomSource& RandSource();

// n random ASCII letters (a-z then A-Z); n <= 0 gives "".
std::string RandString(int64_t n);

}  // namespace vesk::stdlib
