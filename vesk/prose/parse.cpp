#include <algorithm>
#include <array>
#include <cstring>

#include "vesk/prose/template.h"
#include "vesk/prose/tree.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"

namespace vesk::prose {

std::string ParseError::Text() const { return text::Sprintf("parse error at position %d: %s", Pos, Message); }

namespace {

using detail::Condition;
using detail::CondValue;
using detail::Node;
using detail::NodeList;
using detail::Path;

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes that may start markup: literal text runs to the next one.
constexpr std::array<bool, 256> kMarkupStart = [] {
  std::array<bool, 256> t{};
  t['{'] = t['['] = t['<'] = true;
  return t;
}();

bool isBlockKeyword(std::string_view kw) {
  return kw == "IF" || kw == "FOR" || kw == "ELSE" || kw == "ELIF" || kw == "END" || kw == "INCLUDE" || kw == "RAW";
}
bool isTerminator(std::string_view kw) { return kw == "END" || kw == "ELSE" || kw == "ELIF"; }

std::string_view trim(std::string_view s) { return text::TrimSpace(s); }

// The segments of a path, into buf (reused by the caller).
void splitPath(std::string_view s, std::vector<std::string_view>& segs) {
  segs.clear();
  size_t cur = 0;  // start of the current name
  size_t i = 0;
  auto flush = [&](size_t end) {
    if (end > cur) segs.push_back(s.substr(cur, end - cur));
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '.') {
      flush(i);
      cur = ++i;
    } else if (c == '[') {
      flush(i);
      size_t close = s.find(']', i + 1);
      if (close != std::string_view::npos) {
        segs.push_back(s.substr(i, close - i + 1));
        cur = i = close + 1;
      } else {
        cur = i++;
      }
    } else {
      i++;
    }
  }
  flush(i);
}

// Thrown inside the parser only; Parse turns it into a value.
struct Fail {
  std::string msg;
  int64_t pos;
};

// The header and the position of a tag that ended a block body.
struct Terminator {
  std::string_view keyword;
  std::string_view header;
  size_t tagPos = 0;
};

class Parser {
 public:
  explicit Parser(detail::Tree& t) : t_(t), s_(t.src.get(), t.size) {}

  NodeList parseTop() {
    std::vector<const Node*> nodes;
    while (pos_ < s_.size()) parseOne(nodes);
    return finish(nodes);
  }

 private:
  // Out of line, with the message in pieces: the recursive parse functions
  // then hold no string temporaries, which keeps their frames small for
  // deeply nested blocks.
  [[noreturn, gnu::cold, gnu::noinline]] static void fail(size_t pos, std::string_view a, std::string_view b = {},
                                                          std::string_view c = {}) {
    std::string msg;
    msg.append(a).append(b).append(c);
    throw Fail{std::move(msg), static_cast<int64_t>(pos)};
  }

  Node* newNode(Node::Kind k) {
    Node* n = t_.arena.make<Node>();
    n->kind = k;
    return n;
  }

  Path parsePath(std::string_view s) {
    splitPath(s, segs_);
    return t_.arena.copy(segs_.data(), segs_.size());
  }

  NodeList finish(const std::vector<const Node*>& nodes) { return t_.arena.copy(nodes.data(), nodes.size()); }

  // The keyword after the "[" at p: the run up to white space, "]" or the
  // end. Runs longer than any keyword are cut short: they are text anyway,
  // and a long run of "[" must not be scanned once per bracket.
  std::string_view keywordAt(size_t p) const {
    size_t e = p + 1;
    const size_t stop = std::min(s_.size(), p + 9);
    while (e < stop && !isBlank(s_[e]) && s_[e] != ']') e++;
    return s_.substr(p + 1, e - p - 1);
  }

  bool startsTag(size_t p) const { return s_[p] == '[' && isBlockKeyword(keywordAt(p)); }

  // One node of a body or the top level; the caller checked for terminators.
  void parseOne(std::vector<const Node*>& nodes) {
    const char c = s_[pos_];
    if (c == '[' && startsTag(pos_)) {
      parseControlBlock(nodes);
    } else if (c == '<' && s_.substr(pos_).starts_with("<!--")) {
      parseComment(nodes);
    } else if (c == '{' && s_.substr(pos_).starts_with("{{")) {
      parseVariable(nodes);
    } else {
      parseText(nodes);
    }
  }

  [[gnu::noinline]] void parseText(std::vector<const Node*>& nodes) {
    const size_t start = pos_;
    size_t i = pos_ + 1;  // the first byte is text whatever it is
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
    const size_t n = s_.size();
    for (;;) {
      while (i < n && !kMarkupStart[p[i]]) i++;
      if (i >= n) break;
      const std::string_view rest = s_.substr(i);
      if ((p[i] == '{' && rest.starts_with("{{")) || (p[i] == '<' && rest.starts_with("<!--")) ||
          (p[i] == '[' && startsTag(i))) {
        break;
      }
      i++;
    }
    Node* node = newNode(Node::Kind::Text);
    node->text = s_.substr(start, i - start);
    lastText_ = node;
    lastTextEnd_ = i;
    pos_ = i;
    nodes.push_back(node);
  }

  [[gnu::noinline]] void parseComment(std::vector<const Node*>& nodes) {
    size_t e = s_.find("-->", pos_ + 4);
    e = e == std::string_view::npos ? s_.size() : e + 3;
    Node* node = newNode(Node::Kind::Comment);
    node->text = s_.substr(pos_, e - pos_);
    pos_ = e;
    nodes.push_back(node);
  }

  [[gnu::noinline]] void parseVariable(std::vector<const Node*>& nodes) {
    const size_t start = pos_ + 2;
    const size_t close = s_.find("}}", start);
    if (close == std::string_view::npos) fail(start, "unclosed variable expression");
    const std::string_view content = trim(s_.substr(start, close - start));
    pos_ = close + 2;
    if (content.starts_with("t:")) {
      Node* node = newNode(Node::Kind::Translation);
      node->text = trim(content.substr(2));
      nodes.push_back(node);
      return;
    }
    if (content.empty()) fail(pos_, "empty variable expression");
    Node* node = newNode(Node::Kind::Variable);
    size_t bar = content.find('|');
    node->path = parsePath(trim(content.substr(0, bar)));
    std::vector<detail::Filter> filters;
    while (bar != std::string_view::npos) {
      const size_t next = content.find('|', bar + 1);
      const std::string_view part = trim(content.substr(bar + 1, next == std::string_view::npos ? next : next - bar - 1));
      bar = next;
      if (part.empty()) continue;
      detail::Filter f;
      if (size_t colon = part.find(':'); colon != std::string_view::npos) {
        f.name = trim(part.substr(0, colon));
        const std::string_view arg = trim(part.substr(colon + 1));
        f.args = t_.arena.copy(&arg, 1);
      } else {
        f.name = part;
      }
      if (f.name == "raw" || f.name == "html" || f.name == "escape" || f.name == "markdown") {
        node->escapeHandledByChain = true;
      }
      filters.push_back(f);
    }
    node->filters = t_.arena.copy(filters.data(), filters.size());
    nodes.push_back(node);
  }

  // Drops the line of a standalone tag that spans [tagStart, pos_).
  [[gnu::noinline]] void trimStandalone(size_t tagStart) {
    size_t b = tagStart;
    while (b > 0 && (s_[b - 1] == ' ' || s_[b - 1] == '\t')) b--;
    if (b > 0 && s_[b - 1] != '\n') return;
    size_t f = pos_;
    while (f < s_.size() && (s_[f] == ' ' || s_[f] == '\t')) f++;
    size_t after;
    if (f == s_.size()) {
      after = f;
    } else if (s_[f] == '\n') {
      after = f + 1;
    } else if (s_[f] == '\r' && f + 1 < s_.size() && s_[f + 1] == '\n') {
      after = f + 2;
    } else {
      return;
    }
    const size_t indent = tagStart - b;
    if (lastText_ && lastTextEnd_ == tagStart && lastText_->text.size() >= indent) {
      lastText_->text.remove_suffix(indent);
    }
    pos_ = after;
  }

  // After the keyword: the header up to "]", trimmed; then the standalone rule.
  [[gnu::noinline]] std::string_view readBlockHeader(std::string_view kw, size_t tagStart) {
    size_t h = tagStart + 1 + kw.size();
    while (h < s_.size() && isBlank(s_[h])) h++;
    const size_t close = s_.find(']', h);
    if (close == std::string_view::npos) fail(h, "unclosed ", kw, " block");
    pos_ = close + 1;
    std::string_view header = trim(s_.substr(h, close - h));
    trimStandalone(tagStart);
    return header;
  }

  // A body up to its END, ELSE or ELIF tag, which is read too.
  NodeList parseUntilTerminator(Terminator* term) {
    std::vector<const Node*> nodes;
    while (pos_ < s_.size()) {
      if (s_[pos_] == '[') {
        const std::string_view kw = keywordAt(pos_);
        if (isTerminator(kw)) {
          const size_t tag = pos_;
          term->keyword = kw;
          term->header = readBlockHeader(kw, tag);
          term->tagPos = tag;
          if (kw != "ELIF" && !term->header.empty()) fail(tag, "[", kw, "] takes no argument");
          return finish(nodes);
        }
      }
      parseOne(nodes);
    }
    fail(s_.size(), "missing [END]");
  }

  struct DepthGuard {
    explicit DepthGuard(Parser& p, size_t tag) : p_(p) {
      static_assert(kMaxBlockDepth == 1000, "the message names the limit");
      if (++p_.depth_ > kMaxBlockDepth) fail(tag, "blocks nested deeper than 1000");
    }
    ~DepthGuard() { p_.depth_--; }
    Parser& p_;
  };

  void parseControlBlock(std::vector<const Node*>& nodes) {
    const size_t tag = pos_;
    const std::string_view kw = keywordAt(tag);
    DepthGuard guard(*this, tag);
    if (kw == "IF") {
      const std::string_view header = readBlockHeader(kw, tag);
      nodes.push_back(parseIfChain(header, pos_));
    } else if (kw == "FOR") {
      nodes.push_back(parseFor(tag));
    } else if (kw == "INCLUDE") {
      nodes.push_back(parseInclude(tag));
    } else if (kw == "RAW") {
      nodes.push_back(parseRaw(tag));
    } else {
      fail(tag + 1, "unknown control block: ", kw);
    }
  }

  [[gnu::noinline]] Node* parseInclude(size_t tag) {
    const std::string_view header = readBlockHeader("INCLUDE", tag);
    if (header.empty()) fail(tag + 8, "INCLUDE needs a name, e.g. [INCLUDE header.html]");
    Node* node = newNode(Node::Kind::Include);
    node->text = header;
    return node;
  }

  [[gnu::noinline]] Node* parseRaw(size_t tag) {
    readBlockHeader("RAW", tag);
    const size_t body = pos_;
    const size_t end = s_.find("[END]", body);
    if (end == std::string_view::npos) fail(body, "missing [END] for RAW");
    Node* node = newNode(Node::Kind::Text);
    node->text = s_.substr(body, end - body);
    lastText_ = node;
    lastTextEnd_ = end;
    pos_ = end + 5;
    trimStandalone(end);
    return node;
  }

  // The header of a FOR: the loop name and its collection or range.
  [[gnu::noinline]] Node* parseForHeader(size_t tag) {
    const std::string_view header = readBlockHeader("FOR", tag);
    const size_t at = tag + 4;
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
      size_t in = header.find(" IN ", from);
      parts.push_back(header.substr(from, in == std::string_view::npos ? in : in - from));
      if (in == std::string_view::npos) break;
      from = in + 4;
    }
    if (parts.size() != 2) fail(at, "invalid FOR syntax, expected 'var IN collection'");
    Node* node = newNode(Node::Kind::For);
    node->variable = trim(parts[0]);
    const std::string_view coll = trim(parts[1]);
    if (coll.find("..") != std::string_view::npos) {
      std::vector<std::string_view> ends;
      for (size_t from = 0;;) {
        size_t dots = coll.find("..", from);
        ends.push_back(coll.substr(from, dots == std::string_view::npos ? dots : dots - from));
        if (dots == std::string_view::npos) break;
        from = dots + 2;
      }
      if (ends.size() != 2) fail(at, "invalid range syntax");
      Result<int64_t> a = text::Atoi(trim(ends[0]));
      if (!a) fail(at, "invalid range start: ", ends[0]);
      Result<int64_t> b = text::Atoi(trim(ends[1]));
      if (!b) fail(at, "invalid range end: ", ends[1]);
      node->range = true;
      node->rangeStart = *a;
      node->rangeEnd = *b;
    } else {
      node->path = parsePath(coll);
    }
    return node;
  }

  // An IF (or ELIF) whose header has been read; afterTag is where the tag ended.
  Node* parseIfChain(std::string_view header, size_t afterTag) {
    Node* node = newNode(Node::Kind::If);
    Condition* cond = t_.arena.make<Condition>();
    *cond = parseCondition(header, afterTag);
    node->cond = cond;
    Terminator term;
    node->thenNodes = parseUntilTerminator(&term);
    if (term.keyword == "ELSE") {
      Terminator second;
      node->elseNodes = parseUntilTerminator(&second);
      if (second.keyword != "END") fail(second.tagPos, "[ELSE] must be the last branch of an IF");
    } else if (term.keyword == "ELIF") {
      if (term.header.empty()) fail(term.tagPos, "ELIF needs a condition, e.g. [ELIF count > 1]");
      const Node* chain = parseIfChain(term.header, pos_);
      node->elseNodes = t_.arena.copy(&chain, 1);
    }
    return node;
  }

  Node* parseFor(size_t tag) {
    Node* node = parseForHeader(tag);
    Terminator term;
    node->thenNodes = parseUntilTerminator(&term);
    if (term.keyword != "END") fail(term.tagPos, "[", term.keyword, "] outside an IF");
    return node;
  }

  [[gnu::noinline]] Condition parseCondition(std::string_view header, size_t afterTag) {
    Condition c;
    std::string_view s = header;
    if (s.size() >= 4 && s.starts_with("NOT ")) {
      c.negated = true;
      s = trim(s.substr(4));
    }
    static constexpr std::string_view kOps[] = {">=", "<=", "!=", "=", ">", "<"};
    for (std::string_view op : kOps) {
      const size_t at = s.find(op, 1);
      if (s.empty() || at == std::string_view::npos) continue;
      const std::string_view left = trim(s.substr(0, at));
      const std::string_view right = trim(s.substr(at + op.size()));
      if (op == "=" && right.starts_with("=")) {
        fail(afterTag, "compare with =, not ==: [IF ", s, "]");
      }
      c.op = op;
      c.variable = parsePath(left);
      c.value = parseConditionValue(right);
      return c;
    }
    c.variable = parsePath(s);
    return c;
  }

  [[gnu::noinline]] CondValue parseConditionValue(std::string_view s) {
    CondValue v;
    if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\''))) {
      v.kind = CondValue::Kind::String;
      v.strVal = s.substr(1, s.size() - 2);
    } else if (s == "true" || s == "false") {
      v.kind = CondValue::Kind::Bool;
      v.boolVal = s == "true";
    } else if (Result<double> f = text::ParseFloat(s, 64)) {
      v.kind = CondValue::Kind::Number;
      v.numVal = *f;
    } else {
      v.kind = CondValue::Kind::Variable;
      v.varPath = parsePath(s);
    }
    return v;
  }

  detail::Tree& t_;
  std::string_view s_;
  size_t pos_ = 0;
  Node* lastText_ = nullptr;
  size_t lastTextEnd_ = 0;
  int depth_ = 0;
  std::vector<std::string_view> segs_;
};

}  // namespace

Result<Template> Parse(std::string_view text) {
  auto tree = std::make_shared<detail::Tree>();
  tree->src.reset(new char[text.size() + 1]);
  std::memcpy(tree->src.get(), text.data(), text.size());
  tree->src[text.size()] = '\0';
  tree->size = text.size();
  try {
    Parser p(*tree);
    tree->nodes = p.parseTop();
  } catch (Fail& f) {
    return std::unexpected(Error(std::make_shared<ParseError>(std::move(f.msg), f.pos)));
  }
  Template t;
  t.tree_ = std::move(tree);
  return t;
}

}  // namespace vesk::prose
