// Steps shared by the readers of a module's small definition files (menu,
// settings, jobs, permissions, options): reading the document element and
// walking an element's attributes the way those files are matched.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/xmlread/reader.h"

namespace pkg::models::deffile {

// The document element, which must have this local name; a malformed
// document or another root fails under "invalid XML syntax".
vesk::Result<vesk::xmlread::Element> Root(const vesk::xmlread::Document& doc, std::string_view local);

// A decimal integer with an optional sign that fits in 64 bits; a number
// out of range is no integer (never wrapped).
bool ParseInt64(std::string_view s, int64_t& out);

// Whether the attribute is a prefixed namespace declaration (xmlns:p), which
// these files do not count as an attribute. A bare xmlns is an attribute.
inline bool IsNamespaceDecl(const vesk::xmlread::Attr& a) { return a.Prefix() == "xmlns"; }

// Calls f(local name, value) for each attribute in document order, repeats
// included, skipping namespace declarations; the first error ends the walk.
template <class F>
vesk::Result<void> ForEachAttr(const vesk::xmlread::Element& el, F&& f) {
  for (vesk::xmlread::Attr a : el.Attrs()) {
    if (IsNamespaceDecl(a)) continue;
    VOK_CHECK(f(a.Local(), a.Value()));
  }
  return {};
}

}  // namespace pkg::models::deffile
