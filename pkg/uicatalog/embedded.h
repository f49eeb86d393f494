// The catalogs the program carries: the current catalog.xml it was built
// with and every older shipped version it still serves, embedded at build
// time. CheckCarried is what the server runs before it serves catalogs.
//
// Thread-safety: the embedded bytes are read-only; every function is pure.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/uicatalog/catalog.h"

namespace pkg::uicatalog {

// The bytes of the current catalog.xml.
std::string_view EmbeddedCurrent();
// The shipped catalogs by file name ("7.xml" -> bytes).
std::map<std::string, std::string_view> EmbeddedShipped();

// The carried set, parsed: the current catalog and the shipped ones, oldest
// first.
struct Carried {
  Catalog Current;
  std::vector<Catalog> Shipped;
};

// Every file parses and validates, each shipped file is named by its
// version followed by ".xml", and none is newer than the current catalog.
Result<Carried> CheckCarried(std::string_view current, const std::map<std::string, std::string_view>& shipped);
// CheckCarried of the embedded files.
Result<Carried> CheckCarried();

}  // namespace pkg::uicatalog
