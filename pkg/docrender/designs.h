// The shipped design files, embedded by the build.
#pragma once

#include <cstddef>
#include <string_view>

namespace pkg::docrender::detail {

struct EmbeddedFile {
  std::string_view path;  // "designs/<name>.xml"
  std::string_view text;
};

extern const EmbeddedFile kDesignFiles[];
extern const size_t kDesignFileCount;

}  // namespace pkg::docrender::detail
