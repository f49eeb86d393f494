#include "pkg/models/size.h"

#include <charconv>

#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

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

vesk::Result<int64_t> ParseSize(std::string_view text) {
  std::string_view s = vesk::text::TrimSpace(text);
  if (s.empty()) return std::unexpected(vesk::errorx::New("size is empty"));
  int64_t unit = 1;
  if (s.size() >= 2) {
    char a = static_cast<char>(s[s.size() - 2] | 0x20);
    char b = static_cast<char>(s[s.size() - 1] | 0x20);
    if (b == 'b' && (a == 'k' || a == 'm')) {
      unit = a == 'k' ? 1024 : 1048576;
      s = vesk::text::TrimSpace(s.substr(0, s.size() - 2));
    }
  }
  auto bad = [&] {
    return std::unexpected(vesk::errorx::Errorf("invalid size %q: expected a byte count or a KB/MB size", text));
  };
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return bad();
  for (char c : digits) {
    if (c < '0' || c > '9') return bad();
  }
  // Past the limit however many digits: no overflow is possible below.
  size_t nz = digits.find_first_not_of('0');
  std::string_view sig = nz == std::string_view::npos ? std::string_view() : digits.substr(nz);
  bool huge = sig.size() > 12;
  int64_t n = 0;
  if (!huge) std::from_chars(sig.data(), sig.data() + sig.size(), n);
  if (neg || (n == 0 && !huge)) {
    return std::unexpected(vesk::errorx::Errorf("invalid size %q: must be greater than zero", text));
  }
  if (huge || n > kMaxSize / unit) {
    return std::unexpected(
        vesk::errorx::Errorf("size %q is above the platform limit of %s", text, FormatSize(kMaxSize)));
  }
  return n * unit;
}

}  // namespace pkg::models
