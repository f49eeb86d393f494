#include "vesk/locale/patterns.h"

#include <algorithm>

#include "vesk/text/utf8.h"

namespace vesk::locale::detail {

namespace {

// Which cut is running: the three differ in a few tokens and in the final
// backslash.
enum class Mode { Writing, Variations, Reading };

size_t runOf(std::string_view p, size_t i) {
  size_t n = 1;
  while (i + n < p.size() && p[i + n] == p[i]) n++;
  return n;
}

// The token that starts at p[i] and its length in bytes, or Literal.
std::pair<Tok, size_t> tokenAt(std::string_view p, size_t i, Mode mode) {
  size_t run = runOf(p, i);
  switch (p[i]) {
    case 'd': {
      static constexpr Tok kD[] = {Tok::d, Tok::dd, Tok::ddd, Tok::dddd};
      size_t n = std::min(run, mode == Mode::Writing ? size_t{4} : size_t{3});
      return {kD[n - 1], n};
    }
    case 'M': {
      static constexpr Tok kM[] = {Tok::M, Tok::MM, Tok::MMM, Tok::MMMM};
      size_t n = std::min(run, mode == Mode::Reading ? size_t{3} : size_t{4});
      return {kM[n - 1], n};
    }
    case 'y':
      if (run >= 4) return {Tok::yyyy, 4};
      if (run >= 2) return {Tok::yy, 2};
      return {Tok::Literal, 1};
    case 'H': return run >= 2 ? std::pair{Tok::HH, size_t{2}} : std::pair{Tok::H, size_t{1}};
    case 'h': return run >= 2 ? std::pair{Tok::hh, size_t{2}} : std::pair{Tok::h, size_t{1}};
    case 'm': return run >= 2 ? std::pair{Tok::mm, size_t{2}} : std::pair{Tok::m, size_t{1}};
    case 's': return run >= 2 ? std::pair{Tok::ss, size_t{2}} : std::pair{Tok::s, size_t{1}};
    case 'P':
      if (i + 1 < p.size() && p[i + 1] == 'M') return {Tok::PM, 2};
      return {Tok::Literal, 1};
    case 'w':
      if (mode == Mode::Reading) return {Tok::Literal, 1};
      return {Tok::w, 1};
    case 'a':
    case 'z':
    case 'Z':
      if (mode == Mode::Writing) return {Tok::Literal, 1};
      return {p[i] == 'a' ? Tok::a : (p[i] == 'z' ? Tok::z : Tok::Z), 1};
    default: return {Tok::Literal, 1};
  }
}

// Bytes of the character at p[i] (a bad byte counts as one character).
size_t charLen(std::string_view p, size_t i) {
  if (static_cast<unsigned char>(p[i]) < 0x80) return 1;
  return static_cast<size_t>(text::utf8::DecodeRune(p.substr(i)).size);
}

void addLiteral(Parts& out, std::string_view text, Tok tok, bool join) {
  if (join && tok == Tok::Literal && !out.empty() && out.back().tok == Tok::Literal) {
    out.back().text.append(text);
    return;
  }
  out.push_back({tok, std::string(text)});
}

Parts cut(std::string_view p, Mode mode) {
  Parts out;
  bool join = mode == Mode::Reading;
  size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '\\') {
      if (i + 1 == p.size()) {
        if (mode == Mode::Variations) addLiteral(out, "\\", Tok::Literal, join);
        break;
      }
      size_t n = charLen(p, i + 1);
      char c = p[i + 1];
      bool word = mode == Mode::Writing && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      addLiteral(out, p.substr(i + 1, n), word ? Tok::Word : Tok::Literal, join);
      i += 1 + n;
      continue;
    }
    auto [tok, n] = tokenAt(p, i, mode);
    if (tok == Tok::Literal) {
      n = charLen(p, i);
      addLiteral(out, p.substr(i, n), Tok::Literal, join);
    } else {
      out.push_back({tok, std::string(p.substr(i, n))});
    }
    i += n;
  }
  return out;
}

// buildFormat: the parts written back, two-letter tokens shortened and/or
// the four-digit year made two-digit.
std::string buildFormat(const Parts& parts, bool short_tokens, bool short_year) {
  std::string out;
  for (const Part& part : parts) {
    switch (part.tok) {
      case Tok::dd:
      case Tok::MM:
      case Tok::HH:
      case Tok::hh:
      case Tok::mm:
      case Tok::ss: out += short_tokens ? part.text.substr(0, 1) : part.text; break;
      case Tok::yyyy: out += short_year ? "yy" : "yyyy"; break;
      default: out += part.text;
    }
  }
  return out;
}

}  // namespace

Parts CutForWriting(std::string_view pattern) { return cut(pattern, Mode::Writing); }
Parts CutForVariations(std::string_view pattern) { return cut(pattern, Mode::Variations); }
Parts CutForReading(std::string_view pattern) { return cut(pattern, Mode::Reading); }

std::vector<std::string> GenerateFormatVariations(std::string_view pattern) {
  std::vector<std::string> out;
  if (pattern.empty()) return out;
  Parts parts = CutForVariations(pattern);
  std::string first = buildFormat(parts, true, false);
  std::string second = buildFormat(parts, false, true);
  std::string third = buildFormat(parts, true, true);
  if (first != pattern) out.push_back(first);
  if (second != pattern) out.push_back(second);
  if (third != pattern && third != first && third != second) out.push_back(third);
  return out;
}

std::vector<std::string> ExpandFormats(std::initializer_list<std::string_view> patterns) {
  std::vector<std::string> out;
  for (std::string_view p : patterns) {
    out.emplace_back(p);
    for (auto& v : GenerateFormatVariations(p)) out.push_back(std::move(v));
  }
  for (auto& c : out) std::replace(c.begin(), c.end(), '/', '-');
  return out;
}

}  // namespace vesk::locale::detail
