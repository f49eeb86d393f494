#include "vesk/io/md5.h"

#include <openssl/evp.h>

namespace vesk::io {

namespace {

EVP_MD_CTX* ctxOf(void* p) { return static_cast<EVP_MD_CTX*>(p); }

[[gnu::cold]] Error cryptoError(const char* step) { return errorx::Errorf("md5: %s failed", step); }

}  // namespace

void MD5::ctxFree::operator()(void* ctx) const { EVP_MD_CTX_free(ctxOf(ctx)); }

Result<MD5> MD5::New() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return std::unexpected(cryptoError("context allocation"));
  MD5 m(ctx);
  if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) return std::unexpected(cryptoError("init"));
  return m;
}

Result<void> MD5::Write(std::string_view data) {
  if (data.empty()) return {};
  if (EVP_DigestUpdate(ctxOf(ctx_.get()), data.data(), data.size()) != 1) {
    return std::unexpected(cryptoError("update"));
  }
  return {};
}

// Finalizes a copy, so the running state stays usable (Go's hash.Sum).
Result<MD5::Digest> MD5::Sum() const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!copy) return std::unexpected(cryptoError("context allocation"));
  if (EVP_MD_CTX_copy_ex(copy.get(), ctxOf(ctx_.get())) != 1) return std::unexpected(cryptoError("copy"));
  Digest out{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(copy.get(), out.data(), &n) != 1 || n != kSize) {
    return std::unexpected(cryptoError("final"));
  }
  return out;
}

Result<MD5::Digest> SumMD5(std::string_view data) {
  MD5 m = VOK_TRY(MD5::New());
  VOK_CHECK(m.Write(data));
  return m.Sum();
}

}  // namespace vesk::io
