// A streaming MD5 digest (OpenSSL EVP), for content fingerprints such as the
// module hash. Not for anything that needs collision resistance.
//
// Thread-safety: one MD5 object serves one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::io {

class MD5 {
 public:
  static constexpr size_t kSize = 16;
  using Digest = std::array<uint8_t, kSize>;

  // A fresh digest, or the error of a crypto library that cannot give one.
  static Result<MD5> New();

  // Adds bytes to the running digest.
  Result<void> Write(std::string_view data);
  // The digest of everything written so far; writing may go on afterwards.
  Result<Digest> Sum() const;

 private:
  struct ctxFree {
    void operator()(void* ctx) const;
  };
  explicit MD5(void* ctx) : ctx_(ctx) {}
  std::unique_ptr<void, ctxFree> ctx_;
};

// The digest of one whole text.
Result<MD5::Digest> SumMD5(std::string_view data);

}  // namespace vesk::io
