// Size texts for people: FormatSize prints a byte count as bytes, KB or MB
// (the disk quota, quota notices, file checks and attachments use it).
//
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <string>

namespace pkg::models {

// 100 → "100 bytes", 1536 → "1.5 KB", 1572864 → "1.5 MB"; one decimal,
// halves to even, a trailing ".0" dropped.
std::string FormatSize(int64_t bytes);

}  // namespace pkg::models
