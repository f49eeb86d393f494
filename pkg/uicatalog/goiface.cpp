// The reader of the engine interfaces' Go text. A scanner with Go's automatic
// semicolons and comment grouping, then a recursive-descent parser of the
// declarations EngineInterfaces writes. Type expressions nest at most
// kMaxDepth deep and embedded interfaces are listed with a memo, so no input
// recurses deeply or blows up.
#include "pkg/uicatalog/goiface.h"

#include <set>

#include "vesk/text/unicode.h"

namespace pkg::uicatalog {

using vesk::Error;
using vesk::Result;
using vesk::errorx::Errorf;

namespace {

constexpr int kMaxDepth = 100;

enum class Tok { Ident, Literal, Op, Semi, Comment, End };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // "\n" for an inserted semicolon
  int line = 0;
  int col = 0;
  int endLine = 0;       // a block comment may span lines
  int leadFirst = -1;    // the lead comment group: comments [leadFirst, leadLast)
  int leadLast = -1;
};

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  explicit Scanner(std::string_view src) : src_(src) {}

  // Every token, comments included, in order; an error stops the scan.
  Error scan(std::vector<Token>& out);

 private:
  Error errorAt(int line, int col, std::string_view what) const { return Errorf("%d:%d: %s", line, col, what); }
  void push(std::vector<Token>& out, Tok k, size_t from, int line, int col) {
    Token t;
    t.kind = k;
    t.text = src_.substr(from, pos_ - from);
    t.line = line;
    t.col = col;
    t.endLine = line_;
    out.push_back(t);
  }
  void semi(std::vector<Token>& out, int line, int col) {
    Token t;
    t.kind = Tok::Semi;
    t.text = "\n";
    t.line = t.endLine = line;
    t.col = col;
    out.push_back(t);
    insertSemi_ = false;
  }

  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t lineStart_ = 0;
  bool insertSemi_ = false;
};

Error Scanner::scan(std::vector<Token>& out) {
  for (;;) {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' ||
                                  (src_[pos_] == '\n' && !insertSemi_))) {
      if (src_[pos_] == '\n') {
        line_++;
        lineStart_ = pos_ + 1;
      }
      pos_++;
    }
    int line = line_;
    int col = static_cast<int>(pos_ - lineStart_) + 1;
    if (pos_ >= src_.size()) {
      if (insertSemi_) semi(out, line, col);
      Token t;
      t.line = t.endLine = line;
      t.col = col;
      out.push_back(t);
      return {};
    }
    size_t from = pos_;
    unsigned char c = static_cast<unsigned char>(src_[pos_]);
    if (c == '\n') {
      semi(out, line, col);
      continue;
    }
    if (c == '/' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == '/' || src_[pos_ + 1] == '*')) {
      bool block = src_[pos_ + 1] == '*';
      if (!block) {
        if (insertSemi_) semi(out, line, col);
        while (pos_ < src_.size() && src_[pos_] != '\n') pos_++;
        push(out, Tok::Comment, from, line, col);
        continue;
      }
      size_t end = src_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return errorAt(line, col, "comment not terminated");
      bool newline = src_.substr(pos_, end - pos_).find('\n') != std::string_view::npos;
      if (newline && insertSemi_) semi(out, line, col);
      for (; pos_ < end + 2; pos_++) {
        if (src_[pos_] == '\n') {
          line_++;
          lineStart_ = pos_ + 1;
        }
      }
      push(out, Tok::Comment, from, line, col);
      continue;
    }
    if (isLetter(c)) {
      while (pos_ < src_.size() && (isLetter(src_[pos_]) || isDigit(src_[pos_]))) pos_++;
      std::string_view w = src_.substr(from, pos_ - from);
      insertSemi_ = w == "break" || w == "continue" || w == "fallthrough" || w == "return" ||
                    !(w == "package" || w == "import" || w == "const" || w == "var" || w == "type" ||
                      w == "func" || w == "interface" || w == "struct" || w == "map" || w == "chan" ||
                      w == "if" || w == "else" || w == "for" || w == "switch" || w == "case" || w == "default" ||
                      w == "go" || w == "goto" || w == "defer" || w == "select" || w == "range");
      push(out, Tok::Ident, from, line, col);
      continue;
    }
    if (isDigit(c) || (c == '.' && pos_ + 1 < src_.size() && isDigit(src_[pos_ + 1]))) {
      while (pos_ < src_.size()) {
        unsigned char d = src_[pos_];
        bool sign = (d == '+' || d == '-') && pos_ > from &&
                    (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E' || src_[pos_ - 1] == 'p' || src_[pos_ - 1] == 'P');
        if (!(isLetter(d) || isDigit(d) || d == '.' || sign) || d >= 0x80) break;
        pos_++;
      }
      insertSemi_ = true;
      push(out, Tok::Literal, from, line, col);
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      pos_++;
      for (;;) {
        if (pos_ >= src_.size() || (c != '`' && src_[pos_] == '\n')) {
          return errorAt(line, col, c == '`' ? "raw string literal not terminated" : "literal not terminated");
        }
        char d = src_[pos_++];
        if (d == '\n') {
          line_++;
          lineStart_ = pos_;
        }
        if (d == static_cast<char>(c)) break;
        if (d == '\\' && c != '`' && pos_ < src_.size() && src_[pos_] != '\n') pos_++;
      }
      insertSemi_ = true;
      push(out, Tok::Literal, from, line, col);
      continue;
    }
    static constexpr std::string_view kOps[] = {"...", "<-", "++", "--", "&&", "||", "==", "!=", "<=", ">=", ":="};
    size_t n = 1;
    for (std::string_view op : kOps) {
      if (src_.substr(pos_).starts_with(op)) {
        n = op.size();
        break;
      }
    }
    if (n == 1 && std::string_view("+-*/%&|^<>=!()[]{},;.:~").find(static_cast<char>(c)) == std::string_view::npos) {
      return errorAt(line, col, Errorf("illegal character %q", std::string(1, static_cast<char>(c))).Text());
    }
    pos_ += n;
    std::string_view op = src_.substr(from, n);
    insertSemi_ = op == ")" || op == "]" || op == "}" || op == "++" || op == "--";
    push(out, op == ";" ? Tok::Semi : Tok::Op, from, line, col);
  }
}

// Go's comment text: markers, the first blank of a line comment and
// directives dropped, trailing blanks of each line cut, blank lines at both
// ends dropped and runs of them kept as one.
std::string commentText(const std::vector<std::string_view>& group) {
  std::vector<std::string_view> lines;
  for (std::string_view c : group) {
    if (c.starts_with("//")) {
      c.remove_prefix(2);
      bool directive = c.starts_with("line ") || c.starts_with("extern ") || c.starts_with("export ");
      size_t colon = c.find(':');
      if (colon != std::string_view::npos && colon > 0 && colon + 1 < c.size()) {
        bool word = true;
        for (size_t i = 0; i < colon; i++) word = word && ((c[i] >= 'a' && c[i] <= 'z') || isDigit(c[i]));
        unsigned char next = c[colon + 1];
        directive = directive || (word && ((next >= 'a' && next <= 'z') || isDigit(next)));
      }
      if (directive) continue;
      if (!c.empty() && c[0] == ' ') c.remove_prefix(1);
    } else {
      c = c.substr(2, c.size() - 4);
    }
    size_t at = 0;
    for (;;) {
      size_t nl = c.find('\n', at);
      std::string_view l = c.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
      while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r' || l.back() == '\n')) {
        l.remove_suffix(1);
      }
      lines.push_back(l);
      if (nl == std::string_view::npos) break;
      at = nl + 1;
    }
  }
  std::string out;
  bool blank = false;
  for (std::string_view l : lines) {
    if (l.empty()) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += "\n";
    blank = false;
    if (!out.empty()) out += "\n";
    out += l;
  }
  return std::string(vesk::text::TrimSpace(out));
}

// The parser's token stream: comments taken out and each one's group
// attached as the lead comment of the token that follows on the next line.
struct Stream {
  std::vector<Token> toks;
  std::vector<std::string_view> comments;
};

Stream group(const std::vector<Token>& all) {
  Stream s;
  s.toks.reserve(all.size());
  int prevLine = 0;
  size_t i = 0;
  while (i < all.size()) {
    if (all[i].kind != Tok::Comment) {
      s.toks.push_back(all[i]);
      prevLine = all[i].line;
      i++;
      continue;
    }
    // On the previous token's line: a line comment, never a lead comment.
    if (all[i].line == prevLine) {
      int endline = all[i].line;
      while (i < all.size() && all[i].kind == Tok::Comment && all[i].line <= endline) endline = all[i++].endLine;
    }
    int endline = -1;
    int first = -1, last = -1;
    while (i < all.size() && all[i].kind == Tok::Comment) {
      first = static_cast<int>(s.comments.size());
      endline = all[i].line;
      while (i < all.size() && all[i].kind == Tok::Comment && all[i].line <= endline + 1) {
        s.comments.push_back(all[i].text);
        endline = all[i++].endLine;
      }
      last = static_cast<int>(s.comments.size());
    }
    if (i < all.size() && endline + 1 == all[i].line) {
      Token t = all[i];
      t.leadFirst = first;
      t.leadLast = last;
      s.toks.push_back(t);
      prevLine = t.line;
      i++;
    }
  }
  return s;
}

class Parser {
 public:
  explicit Parser(Stream s) : s_(std::move(s)) {}

  Result<GoInterfaces> file();

 private:
  const Token& tok() const { return s_.toks[at_]; }
  bool is(std::string_view op) const { return tok().kind == Tok::Op && tok().text == op; }
  bool isWord(std::string_view w) const { return tok().kind == Tok::Ident && tok().text == w; }
  void next() {
    if (at_ + 1 < s_.toks.size()) at_++;
  }
  Error expected(std::string_view what) const;
  Error expect(std::string_view op);
  Error semicolon(std::string_view closer);
  Result<std::string> ident();
  Error skipTo(std::string_view closer);
  Error typeSpec();
  Error valueSpec();
  Result<GoType> type(int depth);
  Error fields(std::vector<GoField>& out, int depth);
  Error signature(std::vector<GoField>& params, std::vector<GoField>& results, int depth);
  Result<GoInterface> interfaceBody(std::string name, int depth);
  bool startsType() const;

  Stream s_;
  size_t at_ = 0;
  GoInterfaces out_;
};

Error Parser::expected(std::string_view what) const {
  const Token& t = tok();
  std::string found;
  if (t.kind == Tok::End) {
    found = "'EOF'";
  } else if (t.kind == Tok::Semi && t.text == "\n") {
    found = "newline";
  } else if (t.kind == Tok::Ident || t.kind == Tok::Literal) {
    found = std::string(t.text);
  } else {
    found = "'" + std::string(t.text) + "'";
  }
  return Errorf("%d:%d: expected %s, found %s", t.line, t.col, what, found);
}

Error Parser::expect(std::string_view op) {
  if (!is(op)) return expected("'" + std::string(op) + "'");
  next();
  return {};
}

// A list element ends in a semicolon, which may be left out before the closer.
Error Parser::semicolon(std::string_view closer) {
  if (tok().kind == Tok::Semi) {
    next();
    return {};
  }
  if (!closer.empty() && is(closer)) return {};
  return expected("';'");
}

Result<std::string> Parser::ident() {
  if (tok().kind != Tok::Ident) return std::unexpected(expected("name"));
  std::string n(tok().text);
  next();
  return n;
}

// Passes over an expression up to a semicolon or the closer at depth 0.
Error Parser::skipTo(std::string_view closer) {
  int depth = 0;
  while (tok().kind != Tok::End) {
    if (depth == 0 && (tok().kind == Tok::Semi || is(closer))) return {};
    if (is("(") || is("[") || is("{")) depth++;
    if (is(")") || is("]") || is("}")) {
      if (depth == 0) return expected("expression");
      depth--;
    }
    next();
  }
  return expected("';'");
}

bool Parser::startsType() const {
  if (tok().kind == Tok::Ident) return true;
  return is("*") || is("[") || is("(") || is("<-") || is("...");
}

Result<GoType> Parser::type(int depth) {
  if (depth > kMaxDepth) return std::unexpected(Errorf("%d:%d: type nested too deeply", tok().line, tok().col));
  GoType t;
  while (is("*")) {
    t.Stars++;
    next();
  }
  auto inner = [&](GoNode n) -> Result<GoType> {
    t.Inner = n;
    return t;
  };
  if (isWord("map")) {
    next();
    if (Error e = expect("[")) return std::unexpected(e);
    if (auto k = type(depth + 1); !k) return k;
    if (Error e = expect("]")) return std::unexpected(e);
    if (auto v = type(depth + 1); !v) return v;
    return inner(GoNode::Map);
  }
  if (isWord("chan") || is("<-")) {
    if (is("<-")) next();
    if (!isWord("chan")) return std::unexpected(expected("'chan'"));
    next();
    if (is("<-")) next();
    if (auto v = type(depth + 1); !v) return v;
    return inner(GoNode::Chan);
  }
  if (isWord("func")) {
    next();
    std::vector<GoField> params, results;
    if (Error e = signature(params, results, depth + 1)) return std::unexpected(e);
    return inner(GoNode::Func);
  }
  if (isWord("interface") || isWord("struct")) {
    GoNode n = isWord("struct") ? GoNode::Struct : GoNode::Interface;
    next();
    if (!is("{")) return std::unexpected(expected("'{'"));
    next();
    if (Error e = skipTo("}")) return std::unexpected(e);
    if (tok().kind == Tok::Semi) return std::unexpected(expected("'}'"));
    next();
    return inner(n);
  }
  if (is("[")) {
    next();
    if (is("...")) {
      next();
    } else if (!is("]")) {
      if (Error e = skipTo("]")) return std::unexpected(e);
    }
    if (Error e = expect("]")) return std::unexpected(e);
    if (auto v = type(depth + 1); !v) return v;
    return inner(GoNode::Array);
  }
  if (is("...")) {
    next();
    if (auto v = type(depth + 1); !v) return v;
    return inner(GoNode::Ellipsis);
  }
  if (is("(")) {
    next();
    if (auto v = type(depth + 1); !v) return v;
    if (Error e = expect(")")) return std::unexpected(e);
    return inner(GoNode::Paren);
  }
  if (tok().kind != Tok::Ident) return std::unexpected(expected("type"));
  t.Name = std::string(tok().text);
  next();
  if (is(".")) {
    next();
    auto sel = ident();
    if (!sel) return std::unexpected(sel.error());
    t.Name += "." + *sel;
    return inner(GoNode::Selector);
  }
  return inner(GoNode::Ident);
}

// A parameter list without its parentheses: all groups named ("a, b T, c U")
// or all types ("T, U").
Error Parser::fields(std::vector<GoField>& out, int depth) {
  struct Item {
    std::string name;  // a bare name, or the name before a type
    bool typed = false;
    GoType type;
  };
  std::vector<Item> items;
  while (!is(")")) {
    Item it;
    if (tok().kind == Tok::Ident) {
      size_t save = at_;
      std::string n(tok().text);
      next();
      if (is(",") || is(")")) {
        it.name = n;
      } else if (is(".")) {
        at_ = save;
        auto t = type(depth + 1);
        if (!t) return t.error();
        it.type = *t;
        it.typed = true;
      } else if (startsType()) {
        auto t = type(depth + 1);
        if (!t) return t.error();
        it.name = n;
        it.type = *t;
        it.typed = true;
      } else {
        return expected("')'");
      }
    } else {
      auto t = type(depth + 1);
      if (!t) return t.error();
      it.type = *t;
      it.typed = true;
    }
    items.push_back(std::move(it));
    if (!is(",")) break;
    next();
  }
  bool named = false;
  for (const Item& it : items) named = named || (it.typed && !it.name.empty());
  if (!named) {
    for (Item& it : items) {
      GoField f;
      if (it.typed) {
        f.Type = std::move(it.type);
      } else {
        f.Type.Name = std::move(it.name);
      }
      out.push_back(std::move(f));
    }
    return {};
  }
  GoField pending;
  for (Item& it : items) {
    if (it.name.empty()) return Errorf("%d:%d: mixed named and unnamed parameters", tok().line, tok().col);
    pending.Names.push_back(std::move(it.name));
    if (it.typed) {
      pending.Type = std::move(it.type);
      out.push_back(std::move(pending));
      pending = GoField{};
    }
  }
  if (!pending.Names.empty()) return Errorf("%d:%d: mixed named and unnamed parameters", tok().line, tok().col);
  return {};
}

Error Parser::signature(std::vector<GoField>& params, std::vector<GoField>& results, int depth) {
  if (Error e = expect("(")) return e;
  if (Error e = fields(params, depth)) return e;
  if (Error e = expect(")")) return e;
  if (is("(")) {
    next();
    if (Error e = fields(results, depth)) return e;
    return expect(")");
  }
  if (startsType() && !is("...") && !is("(")) {
    auto t = type(depth + 1);
    if (!t) return t.error();
    GoField f;
    f.Type = std::move(*t);
    results.push_back(std::move(f));
  }
  return {};
}

Result<GoInterface> Parser::interfaceBody(std::string name, int depth) {
  GoInterface out;
  out.Name = std::move(name);
  if (Error e = expect("{")) return std::unexpected(e);
  std::set<std::string, std::less<>> seen;
  while (!is("}")) {
    if (tok().kind == Tok::End) return std::unexpected(expected("'}'"));
    GoEntry entry;
    const Token& first = tok();
    if (first.leadFirst >= 0) {
      std::vector<std::string_view> group(s_.comments.begin() + first.leadFirst, s_.comments.begin() + first.leadLast);
      entry.Doc = commentText(group);
    }
    if (tok().kind == Tok::Ident && at_ + 1 < s_.toks.size() && s_.toks[at_ + 1].kind == Tok::Op &&
        s_.toks[at_ + 1].text == "(") {
      entry.Name = std::string(tok().text);
      next();
      if (Error e = signature(entry.Params, entry.Results, depth + 1)) return std::unexpected(e);
      if (!seen.insert(entry.Name).second) {
        return std::unexpected(Errorf("interface %s declares %s twice", out.Name, entry.Name));
      }
    } else {
      auto t = type(depth + 1);
      if (!t) return std::unexpected(t.error());
      entry.Embedded = true;
      entry.Type = std::move(*t);
    }
    out.Entries.push_back(std::move(entry));
    if (Error e = semicolon("}")) return std::unexpected(e);
  }
  next();
  return out;
}

Error Parser::typeSpec() {
  auto name = ident();
  if (!name) return name.error();
  if (is("=")) next();
  if (isWord("interface")) {
    next();
    auto body = interfaceBody(*name, 0);
    if (!body) return body.error();
    out_.insert_or_assign(*name, std::move(*body));
    return {};
  }
  auto t = type(0);
  return t ? Error() : t.error();
}

Error Parser::valueSpec() {
  auto name = ident();
  if (!name) return name.error();
  return skipTo(")");
}

Result<GoInterfaces> Parser::file() {
  if (!isWord("package")) return std::unexpected(expected("'package'"));
  next();
  if (auto n = ident(); !n) return std::unexpected(n.error());
  if (Error e = semicolon("")) return std::unexpected(e);
  while (tok().kind != Tok::End) {
    bool isType = isWord("type");
    if (!isType && !isWord("const") && !isWord("var")) return std::unexpected(expected("declaration"));
    next();
    auto spec = [&] { return isType ? typeSpec() : valueSpec(); };
    if (is("(")) {
      next();
      while (!is(")")) {
        if (tok().kind == Tok::End) return std::unexpected(expected("')'"));
        if (Error e = spec()) return std::unexpected(e);
        if (Error e = semicolon(")")) return std::unexpected(e);
      }
      next();
    } else if (Error e = spec()) {
      return std::unexpected(e);
    }
    if (tok().kind != Tok::End) {
      if (Error e = semicolon("")) return std::unexpected(e);
    }
  }
  return std::move(out_);
}

// Lists interfaces with a memo: each is listed once however often it is
// embedded, and an interface that embeds itself is refused.
class Lister {
 public:
  explicit Lister(const GoInterfaces& t) : t_(t) {}

  Result<const std::vector<BridgeSig>*> list(std::string_view name, int depth);

 private:
  const GoInterfaces& t_;
  std::map<std::string, std::vector<BridgeSig>, std::less<>> done_;
  std::set<std::string, std::less<>> open_;
};

Result<const std::vector<BridgeSig>*> Lister::list(std::string_view name, int depth) {
  if (auto it = done_.find(name); it != done_.end()) return &it->second;
  auto it = t_.find(std::string(name));
  if (it == t_.end()) return std::unexpected(Errorf("no interface %s", name));
  if (open_.contains(name)) return std::unexpected(Errorf("interface %s embeds itself", name));
  if (depth > kMaxDepth) return std::unexpected(Errorf("interface %s embeds too deeply", name));
  open_.emplace(name);
  std::vector<BridgeSig> out;
  std::set<std::string, std::less<>> seen;
  auto add = [&](BridgeSig s) -> Error {
    if (!seen.insert(s.Name).second) return Errorf("interface %s declares %s twice", name, s.Name);
    out.push_back(std::move(s));
    return {};
  };
  for (const GoEntry& e : it->second.Entries) {
    if (e.Embedded) {
      auto inner = BridgeType(e.Type);
      if (!inner) return std::unexpected(inner.error());
      auto sigs = list(*inner, depth + 1);
      if (!sigs) return std::unexpected(sigs.error());
      for (const BridgeSig& s : **sigs) {
        if (Error err = add(s)) return std::unexpected(err);
      }
      continue;
    }
    BridgeSig s;
    s.Name = e.Name;
    s.Doc = e.Doc;
    for (const GoField& f : e.Params) {
      auto t = BridgeType(f.Type);
      if (!t) return std::unexpected(t.error());
      for (const std::string& n : f.Names) s.Params.push_back({n, *t});
    }
    for (const GoField& f : e.Results) {
      auto t = BridgeType(f.Type);
      if (!t) return std::unexpected(t.error());
      size_t n = f.Names.empty() ? 1 : f.Names.size();
      for (size_t i = 0; i < n; i++) s.Results.push_back(*t);
    }
    if (Error err = add(std::move(s))) return std::unexpected(err);
  }
  open_.erase(open_.find(name));
  return &done_.emplace(std::string(name), std::move(out)).first->second;
}

}  // namespace

std::string_view GoNodeName(GoNode n) {
  switch (n) {
    case GoNode::Ident: return "*ast.Ident";
    case GoNode::Star: return "*ast.StarExpr";
    case GoNode::Array: return "*ast.ArrayType";
    case GoNode::Map: return "*ast.MapType";
    case GoNode::Selector: return "*ast.SelectorExpr";
    case GoNode::Func: return "*ast.FuncType";
    case GoNode::Chan: return "*ast.ChanType";
    case GoNode::Interface: return "*ast.InterfaceType";
    case GoNode::Struct: return "*ast.StructType";
    case GoNode::Ellipsis: return "*ast.Ellipsis";
    case GoNode::Paren: return "*ast.ParenExpr";
  }
  return "*ast.BadExpr";
}

Result<GoInterfaces> ReadInterfaces(std::string_view src) {
  std::vector<Token> all;
  all.reserve(src.size() / 4);
  if (Error e = Scanner(src).scan(all)) return std::unexpected(e);
  return Parser(group(all)).file();
}

Result<std::string> BridgeType(const GoType& t) {
  if (t.Inner != GoNode::Ident) {
    return std::unexpected(Errorf("the bridge does not carry a type written %s", GoNodeName(t.Inner)));
  }
  return std::string(static_cast<size_t>(t.Stars), '*') + t.Name;
}

Result<std::vector<BridgeSig>> BridgeMethods(const GoInterfaces& table, std::string_view name) {
  Lister l(table);
  auto sigs = l.list(name, 0);
  if (!sigs) return std::unexpected(sigs.error());
  return **sigs;
}

}  // namespace pkg::uicatalog
