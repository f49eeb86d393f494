#include "vesk/regexp/regexp.h"

#include "vesk/text/gofmt.h"
#include "vesk/text/utf8.h"

namespace vesk::regexp {
namespace {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Go's texts for the engine's error codes.
std::string_view codeText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "";
  }
}

// RE2 wants a non-null text so that an empty group that took part differs
// from one that did not (data() == nullptr).
re2::StringPiece piece(std::string_view s) {
  static const char kEmpty[1] = {0};
  return re2::StringPiece(s.data() ? s.data() : kEmpty, s.size());
}

// Width of the character at pos (1 for a bad byte); 0 at the end.
size_t widthAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  if (static_cast<unsigned char>(s[pos]) < text::utf8::RuneSelf) return 1;
  return static_cast<size_t>(text::utf8::DecodeRune(s.substr(pos)).size);
}

// Polls every kPollEvery matches.
Result<void> poll(const Control* ctl, int64_t& count) {
  if (++count % kPollEvery != 0 || !ctl || !ctl->poll) return {};
  if (Error e = ctl->poll()) return std::unexpected(std::move(e));
  return {};
}

}  // namespace

Error TooLarge(std::string_view what, int64_t size) { return errorx::Errorf("%s result too large: %d", what, size); }

const RE2::Options& EngineOptions() {
  static const RE2::Options opts = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_longest_match(false);
    o.set_log_errors(false);
    o.set_max_mem(int64_t{8} << 20);
    return o;
  }();
  return opts;
}

std::string RewriteNamedGroups(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool inClass = false;
  for (size_t i = 0; i < p.size(); i++) {
    char c = p[i];
    if (c == '\\') {
      // \Q...\E is literal up to \E (or the end).
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        size_t e = p.find("\\E", i + 2);
        size_t stop = e == std::string_view::npos ? p.size() : e + 2;
        out.append(p.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      out.push_back(c);
      if (i + 1 < p.size()) out.push_back(p[++i]);
      continue;
    }
    if (inClass) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        // [:alpha:] inside a class: its ']' does not close the class.
        size_t e = p.find(":]", i + 2);
        if (e != std::string_view::npos) {
          out.append(p.substr(i, e + 2 - i));
          i = e + 1;
          continue;
        }
      }
      if (c == ']') inClass = false;
      out.push_back(c);
      continue;
    }
    if (c == '[') {
      inClass = true;
      out.push_back(c);
      // A ']' first in the class (after an optional '^') is literal.
      if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
      if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
      continue;
    }
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && isNameByte(p[i + 3])) {
      out.append("(?P<");
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

Result<std::shared_ptr<const Regexp>> Regexp::Compile(std::string_view expr) {
  if (expr.size() > kMaxPattern) {
    return std::unexpected(errorx::Errorf("error parsing regexp: expression too large: %d bytes, limit %d",
                                          static_cast<int64_t>(expr.size()), static_cast<int64_t>(kMaxPattern)));
  }
  std::string rewritten = RewriteNamedGroups(expr);
  auto re = std::make_shared<const RE2>(piece(rewritten), EngineOptions());
  if (!re->ok()) {
    std::string_view code = codeText(re->error_code());
    if (code.empty()) return std::unexpected(errorx::Errorf("error parsing regexp: %s", re->error()));
    // The message shows the pattern as written, not the rewritten form.
    std::string arg = re->error_arg();
    if (rewritten.size() != expr.size() && expr.find("(?P<") == std::string_view::npos) {
      for (size_t at; (at = arg.find("(?P<")) != std::string::npos;) arg.erase(at + 2, 1);
    }
    return std::unexpected(errorx::Errorf("error parsing regexp: %s: `%s`", code, arg));
  }
  auto r = std::shared_ptr<Regexp>(new Regexp());
  r->expr_ = std::string(expr);
  r->names_.assign(static_cast<size_t>(re->NumberOfCapturingGroups()) + 1, std::string());
  for (const auto& [i, name] : re->CapturingGroupNames()) {
    if (i >= 0 && static_cast<size_t>(i) < r->names_.size()) r->names_[static_cast<size_t>(i)] = name;
  }
  r->re_ = std::move(re);
  return std::shared_ptr<const Regexp>(std::move(r));
}

int Regexp::SubexpIndex(std::string_view name) const {
  if (name.empty()) return -1;
  for (size_t i = 1; i < names_.size(); i++) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool Regexp::MatchString(std::string_view text) const {
  auto t = piece(text);
  return re_->Match(t, 0, t.size(), RE2::UNANCHORED, nullptr, 0);
}

bool Regexp::MatchAt(std::string_view text, size_t pos, int ncap, Match& m) const {
  auto t = piece(text);
  if (pos > t.size()) return false;
  re2::StringPiece sub[64];
  std::vector<re2::StringPiece> big;
  re2::StringPiece* groups = sub;
  if (ncap > 64) {
    big.resize(static_cast<size_t>(ncap));
    groups = big.data();
  }
  if (!re_->Match(t, pos, t.size(), RE2::UNANCHORED, groups, ncap)) return false;
  m.assign(static_cast<size_t>(ncap) * 2, -1);
  for (int i = 0; i < ncap; i++) {
    if (!groups[i].data()) continue;
    int64_t s = groups[i].data() - t.data();
    m[static_cast<size_t>(2 * i)] = s;
    m[static_cast<size_t>(2 * i + 1)] = s + static_cast<int64_t>(groups[i].size());
  }
  return true;
}

Match Regexp::FindSubmatchIndex(std::string_view text) const {
  Match m;
  if (!MatchAt(text, 0, NumSubexp() + 1, m)) m.clear();
  return m;
}

Result<void> Regexp::ForEachMatch(std::string_view text, int64_t n, bool groups, const Control* ctl,
                                  const std::function<Result<void>(const Match&)>& fn) const {
  const int ncap = groups ? NumSubexp() + 1 : 1;
  const int64_t end = static_cast<int64_t>(text.size());
  Match m;
  int64_t count = 0;
  for (int64_t pos = 0, i = 0, prevEnd = -1; (n < 0 || i < n) && pos <= end;) {
    if (!MatchAt(text, static_cast<size_t>(pos), ncap, m)) break;
    bool accept = true;
    if (m[1] == pos) {
      // An empty match: never right after the previous match; step one
      // character on.
      if (m[0] == prevEnd) accept = false;
      size_t w = widthAt(text, static_cast<size_t>(pos));
      pos = w > 0 ? pos + static_cast<int64_t>(w) : end + 1;
    } else {
      pos = m[1];
    }
    prevEnd = m[1];
    if (accept) {
      VOK_CHECK(fn(m));
      i++;
    }
    VOK_CHECK(poll(ctl, count));
  }
  return {};
}

Result<std::vector<std::string>> Regexp::FindAllString(std::string_view text, int64_t n, const Control* ctl) const {
  std::vector<std::string> out;
  int64_t size = 0;
  VOK_CHECK(ForEachMatch(text, n, false, ctl, [&](const Match& m) -> Result<void> {
    size += 24 + (m[1] - m[0]);
    if (size > kMaxResult) return std::unexpected(TooLarge("findAllString", size));
    out.emplace_back(text.substr(static_cast<size_t>(m[0]), static_cast<size_t>(m[1] - m[0])));
    return {};
  }));
  return out;
}

Result<std::vector<std::vector<std::string>>> Regexp::FindAllStringSubmatch(std::string_view text, int64_t n,
                                                                            const Control* ctl) const {
  std::vector<std::vector<std::string>> out;
  int64_t size = 0;
  VOK_CHECK(ForEachMatch(text, n, true, ctl, [&](const Match& m) -> Result<void> {
    std::vector<std::string> row;
    row.reserve(m.size() / 2);
    for (size_t g = 0; g + 1 < m.size(); g += 2) {
      if (m[g] < 0) {
        row.emplace_back();
      } else {
        row.emplace_back(text.substr(static_cast<size_t>(m[g]), static_cast<size_t>(m[g + 1] - m[g])));
      }
      size += 24 + static_cast<int64_t>(row.back().size());
    }
    if (size > kMaxResult) return std::unexpected(TooLarge("findAllStringSubmatch", size));
    out.push_back(std::move(row));
    return {};
  }));
  return out;
}

Result<std::vector<Match>> Regexp::FindAllStringSubmatchIndex(std::string_view text, int64_t n,
                                                              const Control* ctl) const {
  std::vector<Match> out;
  int64_t size = 0;
  VOK_CHECK(ForEachMatch(text, n, true, ctl, [&](const Match& m) -> Result<void> {
    size += 24 * static_cast<int64_t>(m.size() + 1);
    if (size > kMaxResult) return std::unexpected(TooLarge("findAllStringSubmatchIndex", size));
    out.push_back(m);
    return {};
  }));
  return out;
}

Result<std::vector<std::string>> Regexp::Split(std::string_view text, int64_t n, const Control* ctl) const {
  std::vector<std::string> out;
  if (n == 0) return out;
  if (!expr_.empty() && text.empty()) {
    out.emplace_back();
    return out;
  }
  int64_t beg = 0, end = 0, size = 0;
  const int64_t len = static_cast<int64_t>(text.size());
  auto piece = [&](int64_t from, int64_t to) -> Result<void> {
    size += 24 + (to - from);
    if (size > kMaxResult) return std::unexpected(TooLarge("split", size));
    out.emplace_back(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    return {};
  };
  // Go collects the matches first, then stops at n - 1 pieces; stopping the
  // walk early gives the same pieces.
  bool full = false;
  VOK_CHECK(ForEachMatch(text, n, false, ctl, [&](const Match& m) -> Result<void> {
    if (full) return {};
    if (n > 0 && static_cast<int64_t>(out.size()) == n - 1) {
      full = true;
      return {};
    }
    end = m[0];
    if (m[1] != 0) VOK_CHECK(piece(beg, end));
    beg = m[1];
    return {};
  }));
  if (end != len) VOK_CHECK(piece(beg, len));
  return out;
}

Result<std::string> Regexp::ReplaceAllFunc(std::string_view text, const Control* ctl,
                                           const std::function<Result<void>(std::string&, const Match&)>& fn,
                                           bool groups) const {
  std::string out;
  const int64_t len = static_cast<int64_t>(text.size());
  const int ncap = groups ? NumSubexp() + 1 : 1;
  int64_t lastEnd = 0, searchPos = 0, count = 0;
  Match m;
  while (searchPos <= len) {
    if (!MatchAt(text, static_cast<size_t>(searchPos), ncap, m)) break;
    out.append(text.substr(static_cast<size_t>(lastEnd), static_cast<size_t>(m[0] - lastEnd)));
    // No replacement for an empty match right after another match
    // (patterns matching both empty and non-empty text would double up).
    if (m[1] > lastEnd || m[0] == 0) VOK_CHECK(fn(out, m));
    if (static_cast<int64_t>(out.size()) > kMaxResult) {
      return std::unexpected(TooLarge("replace", static_cast<int64_t>(out.size())));
    }
    lastEnd = m[1];
    // Always advance at least one character.
    int64_t w = static_cast<int64_t>(widthAt(text, static_cast<size_t>(searchPos)));
    if (searchPos + w > m[1]) {
      searchPos += w;
    } else if (searchPos + 1 > m[1]) {
      searchPos++;
    } else {
      searchPos = m[1];
    }
    VOK_CHECK(poll(ctl, count));
  }
  out.append(text.substr(static_cast<size_t>(lastEnd)));
  if (static_cast<int64_t>(out.size()) > kMaxResult) {
    return std::unexpected(TooLarge("replace", static_cast<int64_t>(out.size())));
  }
  return out;
}

Result<std::string> Regexp::ReplaceAllString(std::string_view text, std::string_view repl, bool literal,
                                             const Control* ctl) const {
  if (literal || repl.find('$') == std::string_view::npos) {
    return ReplaceAllFunc(text, ctl, [&](std::string& out, const Match&) -> Result<void> {
      out.append(repl);
      return {};
    }, false);
  }
  return ReplaceAllFunc(text, ctl, [&](std::string& out, const Match& m) -> Result<void> {
    Expand(out, repl, text, m);
    return {};
  });
}

void Regexp::Expand(std::string& out, std::string_view tmpl, std::string_view src, const Match& m) const {
  while (!tmpl.empty()) {
    size_t d = tmpl.find('$');
    if (d == std::string_view::npos) break;
    out.append(tmpl.substr(0, d));
    tmpl.remove_prefix(d + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      out.push_back('$');
      tmpl.remove_prefix(1);
      continue;
    }
    // extract: a name, optionally in braces.
    std::string_view s = tmpl;
    bool brace = !s.empty() && s[0] == '{';
    if (brace) s.remove_prefix(1);
    size_t i = 0;
    while (i < s.size() && isNameByte(s[i])) i++;
    if (i == 0 || (brace && (i >= s.size() || s[i] != '}'))) {
      out.push_back('$');  // malformed: the dollar stays
      continue;
    }
    std::string_view name = s.substr(0, i);
    tmpl = s.substr(brace ? i + 1 : i);
    int64_t num = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || num >= 100000000) {
        num = -1;
        break;
      }
      num = num * 10 + (c - '0');
    }
    if (name[0] == '0' && name.size() > 1) num = -1;
    int64_t g = num >= 0 ? num : SubexpIndex(name);
    if (g < 0) continue;
    size_t at = static_cast<size_t>(2 * g);
    if (at + 1 < m.size() && m[at] >= 0) {
      out.append(src.substr(static_cast<size_t>(m[at]), static_cast<size_t>(m[at + 1] - m[at])));
    }
  }
  out.append(tmpl);
}

}  // namespace vesk::regexp
