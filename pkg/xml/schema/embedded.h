// The built-in schema files, compiled in by CMake from the folder schemas/.
//
// Thread-safety: constant data.
#pragma once

#include <span>
#include <string_view>

namespace pkg::xml::schema::detail {

struct EmbeddedFile {
  std::string_view name;  // file name, e.g. "views.xml"
  std::string_view text;
};

// In file-name order.
std::span<const EmbeddedFile> EmbeddedSchemaFiles();

}  // namespace pkg::xml::schema::detail
