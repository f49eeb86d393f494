// Fuzzes the tenant-name folding and the sign-up check: never a crash, and a
// non-empty slug always matches the tenant-name pattern and passes the
// pattern step of the sign-up check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pkg/core/names.h"
#include "vesk/errorx/user.h"

using namespace pkg::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto slug = SlugifyTenantName(text);
  if (!slug) std::abort();  // folding ordinary or broken text never fails
  if (slug->size() > 63) std::abort();
  if (!slug->empty()) {
    if (!IsTenantName(*slug) || !validateTenantName(*slug)) std::abort();
    auto r = ValidateSignupTenantName(*slug);
    if (!r) {
      auto* u = vesk::errorx::As<vesk::errorx::UserError>(r.error());
      if (!u || u->Message == "::Subdomain must be lowercase letters and digits, starting with a letter") std::abort();
    }
  }
  (void)ValidateSignupTenantName(text);
  if (IsTenantName(text) != static_cast<bool>(validateTenantName(text))) std::abort();
  return 0;
}
