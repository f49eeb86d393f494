#include "vesk/strutil/strutil.h"

#include "vesk/text/base64.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"

namespace vesk::strutil {
namespace {

bool isBase64Rune(char32_t r) {
  return (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || (r >= '0' && r <= '9') || r == '+' || r == '/';
}

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Removes every White_Space character; other bytes (bad UTF-8 included)
// stay as they are. Payloads run to megabytes: ASCII is handled bytewise.
std::string dropBase64Space(std::string_view s) {
  std::string out;
  out.resize(s.size());
  char* w = out.data();
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (!(c == ' ' || (c >= '\t' && c <= '\r'))) *w++ = static_cast<char>(c);
      p++;
      continue;
    }
    auto d = text::utf8::DecodeRune(std::string_view(p, static_cast<size_t>(end - p)));
    if (!text::IsSpace(d.rune) || d.size == 1) {
      for (int i = 0; i < d.size; i++) *w++ = p[i];
    }
    p += d.size;
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

}  // namespace

Result<std::string> DecodeBase64(std::string_view s) {
  s = text::TrimSpace(s);
  if (s.size() > 4 && s.starts_with("data:")) {
    if (size_t comma = s.find(','); comma != std::string_view::npos) s.remove_prefix(comma + 1);
  }
  std::string clean = dropBase64Space(s);
  while (!clean.empty() && clean.back() == '=') clean.pop_back();
  auto out = text::base64::RawStdEncoding.DecodeString(clean);
  if (!out) return std::unexpected(ExplainBase64(clean));
  return out;
}

Error ExplainBase64(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto d = text::utf8::DecodeRune(s.substr(i));
    if (!isBase64Rune(d.rune)) {
      // a bad character near the end means the text was cut, not mangled
      const char* tail =
          i + 4 >= s.size() ? ", right at the end \xE2\x80\x94 so this is content that was CUT SHORT, not content that "
                              "is mis-encoded"
                            : "";
      return errorx::New(text::Sprintf("this is not base64: character %d of %d is %q%s", static_cast<int64_t>(i + 1),
                                       static_cast<int64_t>(s.size()), text::Arg::Rune(d.rune), tail));
    }
    i += static_cast<size_t>(d.size);
  }
  return errorx::New(text::Sprintf(
      "this base64 is %d characters long, which stops part-way through an encoded group: what arrived is not the "
      "whole file",
      static_cast<int64_t>(s.size())));
}

std::string ToTitle(std::string_view s) {
  if (s.empty()) return {};
  if (s == "id") return "ID";
  auto d = text::utf8::DecodeRune(s);
  std::string out;
  out.reserve(s.size() + 3);
  text::utf8::AppendRune(out, text::ToUpper(d.rune));
  out.append(s.substr(static_cast<size_t>(d.size)));
  return out;
}

bool IsAlphanumeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isAlnum(c)) return false;
  }
  return true;
}

bool IsWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isAlnum(c) && c != '_') return false;
  }
  return true;
}

bool IsQualifiedModelName(std::string_view s) {
  size_t cut = s.find('_');
  if (cut == std::string_view::npos) return IsAlphanumeric(s);
  return IsAlphanumeric(s.substr(0, cut)) && IsAlphanumeric(s.substr(cut + 1));
}

}  // namespace vesk::strutil
