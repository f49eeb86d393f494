#include "pkg/models/size.h"

#include <charconv>

namespace pkg::models {

namespace {

// One decimal, exact ties to even (to_chars rounds the exact binary value),
// then a trailing ".0" dropped.
std::string oneDecimal(double v) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  std::string s(buf, r.ptr);
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  if (bytes >= 1048576) return oneDecimal(static_cast<double>(bytes) / 1048576) + " MB";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  return oneDecimal(static_cast<double>(bytes) / 1024) + " KB";
}

}  // namespace pkg::models
