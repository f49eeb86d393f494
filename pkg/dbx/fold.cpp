#include "pkg/dbx/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "pkg/dbx/errors.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace pkg::dbx {

namespace utf8 = vesk::text::utf8;

namespace {

constexpr char32_t kTableSize = 0x300;
// Entry n holds foldSlow of the character n, as UTF-8.
std::array<std::string, kTableSize> g_table;
std::once_flag g_table_once;
// The fold of U+FFFD (every undecodable byte), fixed.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string lowerRunes(const icu::UnicodeString& u) {
  std::string out;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    utf8::AppendRune(out, static_cast<char32_t>(u_tolower(c)));
  }
  return out;
}

// The fold of one decoded character, appended.
inline void appendRuneFold(std::string& out, char32_t r, int width, std::string_view src) {
  if (r < kTableSize) {
    out += g_table[r];
    return;
  }
  if (r == utf8::RuneError && width == 1) {
    out += kReplacement;
    return;
  }
  out += foldSlow(src.substr(0, static_cast<size_t>(width)));
}

// Streams the folded bytes of a text without allocating for table characters.
class FoldStream {
 public:
  explicit FoldStream(std::string_view s) : s_(s) {}
  // The next folded byte, or -1 at the end.
  int Next() {
    while (pos_ == piece_.size()) {
      if (s_.empty()) return -1;
      auto d = utf8::DecodeRune(s_);
      if (d.rune < kTableSize) {
        piece_ = g_table[d.rune];
      } else if (d.rune == utf8::RuneError && d.size == 1) {
        piece_ = kReplacement;
      } else {
        slow_ = foldSlow(s_.substr(0, static_cast<size_t>(d.size)));
        piece_ = slow_;
      }
      s_.remove_prefix(static_cast<size_t>(d.size));
      pos_ = 0;
    }
    return static_cast<unsigned char>(piece_[pos_++]);
  }

 private:
  std::string_view s_;
  std::string_view piece_;
  size_t pos_ = 0;
  std::string slow_;
};

}  // namespace

void InitFoldTable() {
  std::call_once(g_table_once, [] {
    for (char32_t r = 0; r < kTableSize; r++) g_table[r] = foldSlow(utf8::EncodeRune(r));
  });
}

std::string foldSlow(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = U_SUCCESS(status) ? icu::Normalizer2::getNFCInstance(status) : nullptr;
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (U_FAILURE(status)) return lowerRunes(in);
  icu::UnicodeString decomposed = nfd->normalize(in, status);
  if (U_FAILURE(status)) return lowerRunes(in);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
  }
  icu::UnicodeString composed = nfc->normalize(stripped, status);
  if (U_FAILURE(status)) return lowerRunes(in);
  return lowerRunes(composed);
}

void AppendFold(std::string& out, std::string_view s) {
  InitFoldTable();
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      s.remove_prefix(1);
      continue;
    }
    auto d = utf8::DecodeRune(s);
    appendRuneFold(out, d.rune, d.size, s);
    s.remove_prefix(static_cast<size_t>(d.size));
  }
}

std::string Fold(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendFold(out, s);
  return out;
}

int compareFolded(std::string_view a, std::string_view b) {
  InitFoldTable();
  // ASCII fast path: fold byte by byte while both sides stay ASCII.
  size_t i = 0;
  size_t n = std::min(a.size(), b.size());
  // Eight ASCII bytes at a time: 'A'..'Z' gain 0x20, compared as words.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto lower8 = [](uint64_t v) {
    uint64_t gtZ = v + 0x2525252525252525ull;  // high bit set for bytes > 'Z'
    uint64_t geA = v + 0x3F3F3F3F3F3F3F3Full;  // high bit set for bytes >= 'A'
    return v | (((geA ^ gtZ) & kHigh) >> 2);
  };
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if ((x | y) & kHigh) break;
    if (lower8(x) != lower8(y)) break;  // the byte loop finds where
  }
  for (; i < n; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) break;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == n && (i == a.size() || static_cast<unsigned char>(a[i]) < 0x80) &&
      (i == b.size() || static_cast<unsigned char>(b[i]) < 0x80)) {
    if (a.size() == b.size()) return 0;
    // the longer side's next ASCII byte folds to one byte, never empty
    return a.size() < b.size() ? -1 : 1;
  }
  FoldStream fa(a.substr(i)), fb(b.substr(i));
  for (;;) {
    int x = fa.Next();
    int y = fb.Next();
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

vesk::Result<std::string> likeText(const sqx::Value& v) {
  using K = sqx::ValueKind;
  switch (v.kind()) {
    case K::Int: return vesk::text::FormatInt(std::get<int64_t>(v.data));
    case K::Double: return vesk::text::FormatG(std::get<double>(v.data));
    case K::Bytes: return std::get<sqx::ByteString>(v.data).data;
    case K::Text: return std::get<std::string>(v.data);
    default: return std::unexpected(vesk::errorx::Errorf("LIKE: unsupported operand type %s", TypeNameOf(v)));
  }
}

bool matchLike(std::string_view p, std::string_view t, std::optional<char32_t> escape) {
  size_t pi = 0, ti = 0;
  std::optional<size_t> star;  // pattern position just after the last '%'
  size_t starText = 0;         // text position where that '%' began to match
  auto runeAt = [](std::string_view s, size_t i) { return utf8::DecodeRune(s.substr(i)); };
  for (;;) {
    if (ti >= t.size()) {
      for (; pi < p.size(); pi++) {
        if (p[pi] != '%') return false;
      }
      return true;
    }
    bool matched = false;
    if (pi < p.size()) {
      auto pc = runeAt(p, pi);
      bool escaped = false;
      if (escape && pc.rune == *escape && pi + static_cast<size_t>(pc.size) < p.size()) {
        pi += static_cast<size_t>(pc.size);
        pc = runeAt(p, pi);
        escaped = true;
      }
      auto tc = runeAt(t, ti);
      if (!escaped && pc.rune == '%') {
        pi += 1;
        if (pi == p.size()) return true;  // a trailing % takes the rest
        star = pi;
        starText = ti;
        continue;
      }
      if ((!escaped && pc.rune == '_') || (pc.rune == tc.rune && pc.size == tc.size &&
                                           p.compare(pi, static_cast<size_t>(pc.size), t, ti,
                                                     static_cast<size_t>(tc.size)) == 0)) {
        pi += static_cast<size_t>(pc.size);
        ti += static_cast<size_t>(tc.size);
        matched = true;
      }
    }
    if (matched) continue;
    if (!star) return false;
    starText += static_cast<size_t>(runeAt(t, starText).size);
    ti = starText;
    pi = *star;
  }
}

namespace {

// The text of an operand without a copy when it already is one.
vesk::Result<std::string_view> likeView(const sqx::Value& v, std::string& own) {
  if (v.kind() == sqx::ValueKind::Text) return std::string_view(std::get<std::string>(v.data));
  if (v.kind() == sqx::ValueKind::Bytes) return std::string_view(std::get<sqx::ByteString>(v.data).data);
  own = VOK_TRY(likeText(v));
  return std::string_view(own);
}

}  // namespace

vesk::Result<std::optional<bool>> likeFolded(const sqx::Value& pattern, const sqx::Value& text,
                                             const sqx::Value* escape) {
  if (pattern.IsNull() || text.IsNull()) return std::optional<bool>();
  std::string ownP, ownT;
  std::string_view p = VOK_TRY(likeView(pattern, ownP));
  std::string_view t = VOK_TRY(likeView(text, ownT));
  std::optional<char32_t> esc;
  if (escape && !escape->IsNull()) {
    std::string e = VOK_TRY(likeText(*escape));
    if (!e.empty()) esc = utf8::DecodeRune(e).rune;
  }
  return std::optional<bool>(likeTexts(p, t, esc));
}

bool likeTexts(std::string_view pattern, std::string_view text, std::optional<char32_t> escape) {
  // reused buffers: the fold of every LIKE would otherwise allocate twice
  thread_local std::string fp, ft;
  fp.clear();
  ft.clear();
  AppendFold(fp, pattern);
  AppendFold(ft, text);
  return matchLike(fp, ft, escape);
}

}  // namespace pkg::dbx
