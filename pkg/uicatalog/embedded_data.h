// The embedded catalog files, written into a generated source by the build.
#pragma once

#include <cstddef>

namespace pkg::uicatalog::detail {

struct File {
  const char* name;
  const char* data;
  size_t size;
};

extern const File kCurrent;
extern const File kShipped[];
extern const size_t kShippedCount;

}  // namespace pkg::uicatalog::detail
