// Size texts: ParseSize reads a size written as bytes, KB or MB (a field's
// maxSize, settings), FormatSize prints a byte count for people (the disk
// quota, quota notices, file checks and attachments use it).
//
// Thread-safe: pure function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace pkg::models {

// 100 → "100 bytes", 1536 → "1.5 KB", 1572864 → "1.5 MB"; one decimal,
// halves to even, a trailing ".0" dropped.
std::string FormatSize(int64_t bytes);

// The platform limit of any size text (5 MB).
inline constexpr int64_t kMaxSize = 5242880;

// "100KB" → 102400, "5 mb" → 5242880, "300" → 300. Whole numbers only; above
// kMaxSize, zero and negatives are refused.
vesk::Result<int64_t> ParseSize(std::string_view text);

}  // namespace pkg::models
