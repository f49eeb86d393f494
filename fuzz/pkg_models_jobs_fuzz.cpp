// Jobs, permissions and options files over arbitrary bytes: a record or one
// error, never a crash or a hang. A record also prints as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/models/jobs.h"
#include "pkg/models/options.h"
#include "pkg/models/permissions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  if (auto j = pkg::models::ParseJobsXML(s)) (void)pkg::models::MarshalJSON(*j);
  if (auto p = pkg::models::ParsePermissionsXML(s)) (void)pkg::models::MarshalJSON(*p);
  if (auto o = pkg::models::ParseOptionsXML(s)) (void)pkg::models::MarshalJSON(*o);
  (void)pkg::models::ValidateOptionsXML(s);
  return 0;
}
