#include "pkg/models/condition.h"

#include "vesk/errorx/user.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace pkg::models {

namespace {

constexpr int kMaxParenDepth = 100;

constexpr std::string_view kReserved[] = {"AND", "OR", "NOT", "IN", "LIKE", "BETWEEN", "IS", "NULL", "TRUE", "FALSE"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isIdentChar(char c) { return isAlnum(c) || c == '_' || c == '.'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalUpper(std::string_view s, std::string_view kw) {
  if (s.size() != kw.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (upper(s[i]) != kw[i]) return false;
  }
  return true;
}

bool isReserved(std::string_view s) {
  for (auto kw : kReserved) {
    if (equalUpper(s, kw)) return true;
  }
  return false;
}

bool isAlnumRun(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isAlnum(c)) return false;
  }
  return true;
}

// "Category.name": two runs of letters and digits joined by one dot.
bool isSettingsBody(std::string_view s) {
  size_t dot = s.find('.');
  return dot != std::string_view::npos && isAlnumRun(s.substr(0, dot)) && isAlnumRun(s.substr(dot + 1));
}

bool isBareCall(std::string_view s) {
  if (s.size() < 3 || s.substr(s.size() - 2) != "()") return false;
  std::string_view name = s.substr(0, s.size() - 2);
  if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
  return isAlnumRun(name);
}

class Parser {
 public:
  Parser(std::string_view text, const ConditionScope* scope, bool settings)
      : s_(text), scope_(scope), settings_(settings) {}

  void run() {
    orExpr();
    skip();
    if (!failed_ && pos_ < s_.size()) fail("unexpected trailing text", pos_);
  }
  bool failed() const { return failed_; }
  const std::string& message() const { return msg_; }
  size_t at() const { return at_; }

 private:
  void fail(std::string msg, size_t at) {
    if (failed_) return;
    failed_ = true;
    msg_ = std::move(msg);
    at_ = at;
  }
  void skip() {
    while (pos_ < s_.size() && isBlank(s_[pos_])) ++pos_;
  }
  bool keyword(std::string_view kw) {
    skip();
    if (s_.size() - pos_ < kw.size() || !equalUpper(s_.substr(pos_, kw.size()), kw)) return false;
    size_t end = pos_ + kw.size();
    if (end < s_.size() && isIdentChar(s_[end])) return false;
    pos_ = end;
    return true;
  }

  void orExpr() {
    if (failed_) return;
    andExpr();
    while (!failed_ && keyword("OR")) andExpr();
  }
  void andExpr() {
    if (failed_) return;
    primary();
    while (!failed_ && keyword("AND")) primary();
  }
  void primary() {
    if (failed_) return;
    skip();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      if (depth_ >= kMaxParenDepth) {
        fail("parentheses nested deeper than 100", pos_);
        return;
      }
      ++pos_;
      ++depth_;
      orExpr();
      --depth_;
      if (failed_) return;
      skip();
      if (pos_ < s_.size() && s_[pos_] == ')') {
        ++pos_;
      } else {
        fail("expected )", pos_);
      }
      return;
    }
    leaf();
  }
  bool op() {
    skip();
    std::string_view rest = s_.substr(pos_);
    for (std::string_view o : {"!=", "<=", ">="}) {
      if (rest.substr(0, 2) == o) {
        pos_ += 2;
        return true;
      }
    }
    if (!rest.empty() && (rest[0] == '=' || rest[0] == '<' || rest[0] == '>')) {
      ++pos_;
      return true;
    }
    return false;
  }
  void leaf() {
    std::string_view name = ident();
    if (failed_) return;
    if (op() || keyword("LIKE")) {
      value();
      return;
    }
    if (keyword("NOT")) {
      if (keyword("LIKE")) {
        value();
      } else if (keyword("IN")) {
        valueList();
      } else {
        skip();
        fail("expected LIKE or IN after NOT", pos_);
      }
      return;
    }
    if (keyword("IN")) {
      valueList();
      return;
    }
    if (keyword("BETWEEN")) {
      value();
      if (failed_) return;
      if (!keyword("AND")) {
        skip();
        fail("expected AND in BETWEEN", pos_);
        return;
      }
      value();
      return;
    }
    if (keyword("IS")) {
      keyword("NOT");
      if (!keyword("NULL")) {
        skip();
        fail("expected NULL after IS", pos_);
      }
      return;
    }
    skip();
    fail(vesk::text::Sprintf("expected an operator after %q", name), pos_);
  }
  std::string_view ident() {
    skip();
    size_t start = pos_;
    while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
    std::string_view run = s_.substr(start, pos_ - start);
    if (run.empty()) {
      fail("expected a field name", pos_);
      return run;
    }
    if (isReserved(run)) {
      fail(vesk::text::Sprintf("expected a field name, got %q", run), pos_);
      return run;
    }
    constexpr std::string_view kSettings = "Settings.";
    if (run.size() >= kSettings.size() && run.substr(0, kSettings.size()) == kSettings) {
      if (!settings_) {
        fail("Settings references are not allowed here", pos_);
      } else if (!isSettingsBody(run.substr(kSettings.size()))) {
        fail(vesk::text::Sprintf("invalid settings reference %q (Settings.<category>.<name>)", run), pos_);
      }
      return run;
    }
    if (scope_ && scope_->find(run) == scope_->end()) fail(vesk::text::Sprintf("unknown field %q", run), pos_);
    return run;
  }
  void value() {
    if (failed_) return;
    skip();
    if (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\'') {
        str();
        return;
      }
      if (c == '-' || (c >= '0' && c <= '9')) {
        number();
        return;
      }
    }
    if (keyword("TRUE") || keyword("FALSE")) return;
    if (keyword("NULL")) {
      fail("compare to NULL with IS NULL / IS NOT NULL", pos_);
      return;
    }
    fail("expected a value (number, 'string', true or false)", pos_);
  }
  void valueList() {
    if (failed_) return;
    skip();
    if (pos_ >= s_.size() || s_[pos_] != '(') {
      fail("expected ( after IN", pos_);
      return;
    }
    ++pos_;
    while (true) {
      value();
      if (failed_) return;
      skip();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ')') {
        ++pos_;
        return;
      }
      fail("expected , or ) in IN list", pos_);
      return;
    }
  }
  void str() {
    ++pos_;  // the opening quote
    while (true) {
      if (pos_ >= s_.size()) {
        fail("unterminated string", s_.size());
        return;
      }
      char c = s_[pos_];
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) {
          fail("unterminated string", s_.size());
          return;
        }
        char e = s_[pos_ + 1];
        if (std::string_view("'\"\\ntrbf").find(e) == std::string_view::npos) {
          // The whole character after the backslash, not one of its bytes.
          size_t len = 1;
          auto u = static_cast<unsigned char>(e);
          if (u >= 0xF0) len = 4;
          else if (u >= 0xE0) len = 3;
          else if (u >= 0xC0) len = 2;
          fail("invalid escape sequence \\" + std::string(s_.substr(pos_ + 1, len)), pos_);
          return;
        }
        pos_ += 2;
        continue;
      }
      ++pos_;
      if (c == '\'') return;
    }
  }
  void number() {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
    std::string_view t = s_.substr(start, pos_ - start);
    // Only sign, digits and dots reach here, so the reader sees no other syntax.
    bool digit = t.find_first_of("0123456789") != std::string_view::npos;
    if (!digit || !vesk::text::ParseFloat(t, 64)) fail(vesk::text::Sprintf("invalid number %q", t), pos_);
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  const ConditionScope* scope_;
  bool settings_;
  bool failed_ = false;
  std::string msg_;
  size_t at_ = 0;
};

}  // namespace

vesk::Error ValidateCondition(std::string_view condition, const ConditionScope* scope, bool settingsAllowed) {
  std::string_view t = vesk::text::TrimSpace(condition);
  if (t.empty() || isBareCall(t)) return {};
  Parser p(t, scope, settingsAllowed);
  p.run();
  if (!p.failed()) return {};
  return vesk::errorx::NewUserError(
      vesk::text::Sprintf("condition %q: %s (at %d)", t, p.message(), static_cast<int64_t>(p.at())));
}

vesk::Error ValidateRefFilterHoles(std::string_view refFilter, const ConditionScope* scope, bool /*settingsAllowed*/) {
  if (!scope) return {};
  size_t pos = 0;
  while (true) {
    size_t open = refFilter.find("${", pos);
    if (open == std::string_view::npos) return {};
    size_t close = refFilter.find('}', open + 2);
    if (close == std::string_view::npos) return {};
    std::string_view name = vesk::text::TrimSpace(refFilter.substr(open + 2, close - open - 2));
    if (name.empty()) {
      return vesk::errorx::NewUserError("empty ${} hole — name the field whose value narrows the picker");
    }
    if (scope->find(name) == scope->end()) {
      return vesk::errorx::NewUserError(
          vesk::text::Sprintf("unknown field %q in ${%s} — a hole names a field of THIS model", name, name));
    }
    pos = close + 1;
  }
}

}  // namespace pkg::models
