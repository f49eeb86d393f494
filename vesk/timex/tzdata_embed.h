// The zone database compiled into the program (generated from zoneinfo/ at
// build time). Internal to vesk/timex: zone.cpp serves it to cctz.
//
// Thread-safe: read-only data.
#pragma once

#include <span>
#include <string_view>

namespace vesk::timex::detail {

struct EmbeddedLink {
  std::string_view name;
  std::string_view target;
};

struct EmbeddedZones {
  std::string_view version;            // tzdata release, e.g. 2025b
  const unsigned char* blob;           // all zone files back to back
  const unsigned int* offsets;         // names.size()+1 offsets into blob
  std::span<const std::string_view> names;  // sorted by bytes
  std::span<const EmbeddedLink> links;      // sorted by name
};

const EmbeddedZones& Embedded();

}  // namespace vesk::timex::detail
