#include "vesk/text/htmltok/htmltok.h"

#include "vesk/text/htmlent/htmlent.h"

namespace vesk::text::htmltok {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "\r\n" and "\r" read as "\n", as an HTML parser's input stream does.
void appendNewlines(std::string& out, std::string_view s) {
  size_t run = 0;
  for (size_t i = s.find('\r'); i != std::string_view::npos; i = s.find('\r', i)) {
    out.append(s.data() + run, i - run);
    out += '\n';
    i++;
    if (i < s.size() && s[i] == '\n') i++;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
}

void appendLower(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.append(s);
  for (size_t i = at; i < out.size(); i++) out[i] = lower(out[i]);
}

void decodeInto(std::string& out, std::string_view raw, bool attribute) {
  if (raw.find('\r') == std::string_view::npos) {
    htmlent::AppendUnescape(out, raw, attribute);
    return;
  }
  std::string tmp;
  appendNewlines(tmp, raw);
  htmlent::AppendUnescape(out, tmp, attribute);
}

bool isRawTag(std::string_view name) {
  for (std::string_view t : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                             "plaintext"}) {
    if (name == t) return true;
  }
  return false;
}

}  // namespace

void Tokenizer::setText(std::string_view raw, bool decode) {
  tok_.Type = TokenType::Text;
  tok_.Data.clear();
  tok_.Attr.clear();
  if (decode) {
    decodeInto(tok_.Data, raw, false);
  } else {
    appendNewlines(tok_.Data, raw);
  }
}

const Token& Tokenizer::Next() {
  for (;;) {
    if (!rawTag_.empty()) {
      readRaw();
      if (tok_.Type == TokenType::Text) return tok_;
    }
    const size_t start = pos_;
    size_t i = start;
    for (;;) {
      i = s_.find('<', i);
      // "</" at the very end is text too.
      if (i == std::string_view::npos || i + 1 >= s_.size() || (s_[i + 1] == '/' && i + 2 >= s_.size())) {
        i = s_.size();
        break;
      }
      const char x = s_[i + 1];
      if (isLetter(x) || x == '/' || x == '!' || x == '?') break;
      i++;
    }
    if (i > start) {
      pos_ = i;
      setText(s_.substr(start, i - start), true);
      return tok_;
    }
    if (i >= s_.size()) {
      tok_ = Token{};
      return tok_;
    }
    tok_.Attr.clear();
    tok_.Data.clear();
    const char x = s_[i + 1];
    if (isLetter(x)) {
      pos_ = i + 1;
      if (readTag(true)) return tok_;
      pos_ = s_.size();  // a tag cut by the end is dropped
      continue;
    }
    if (x == '/') {
      const char c = s_[i + 2];
      if (c == '>') {  // "</>" is nothing at all
        pos_ = i + 3;
        continue;
      }
      if (isLetter(c)) {
        pos_ = i + 2;
        if (readTag(false)) return tok_;
        pos_ = s_.size();
        continue;
      }
      readBogusComment(i + 2);
      return tok_;
    }
    if (x == '!') {
      pos_ = i + 2;
      readMarkupDeclaration();
      return tok_;
    }
    readBogusComment(i + 1);  // "<?"
    return tok_;
  }
}

// At pos_, the name of a tag just after "<" or "</". False when the input
// ends inside the tag.
bool Tokenizer::readTag(bool start) {
  size_t i = pos_;
  const size_t nameStart = i;
  while (i < s_.size() && !isSpace(s_[i]) && s_[i] != '/' && s_[i] != '>') i++;
  appendLower(tok_.Data, s_.substr(nameStart, i - nameStart));
  bool selfClosing = false;
  for (;;) {
    while (i < s_.size() && (isSpace(s_[i]) || (s_[i] == '/' && (i + 1 >= s_.size() || s_[i + 1] != '>')))) i++;
    if (i >= s_.size()) return false;
    if (s_[i] == '>') {
      i++;
      break;
    }
    if (s_[i] == '/') {  // "/>"
      selfClosing = true;
      i += 2;
      break;
    }
    // An attribute name runs to white space, "/", ">" or "=" (a leading
    // "=" belongs to the name).
    const size_t keyStart = i;
    i++;
    while (i < s_.size() && !isSpace(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=') i++;
    Attribute a;
    appendLower(a.Key, s_.substr(keyStart, i - keyStart));
    size_t j = i;
    while (j < s_.size() && isSpace(s_[j])) j++;
    if (j < s_.size() && s_[j] == '=') {
      j++;
      while (j < s_.size() && isSpace(s_[j])) j++;
      if (j >= s_.size()) return false;
      if (s_[j] == '"' || s_[j] == '\'') {
        const char q = s_[j];
        const size_t close = s_.find(q, j + 1);
        if (close == std::string_view::npos) return false;
        decodeInto(a.Val, s_.substr(j + 1, close - j - 1), true);
        i = close + 1;
      } else {
        const size_t v = j;
        while (j < s_.size() && !isSpace(s_[j]) && s_[j] != '>') j++;
        decodeInto(a.Val, s_.substr(v, j - v), true);
        i = j;
      }
    }
    if (start) tok_.Attr.push_back(std::move(a));
  }
  pos_ = i;
  if (!start) {
    tok_.Type = TokenType::EndTag;
    tok_.Attr.clear();
    return true;
  }
  tok_.Type = selfClosing ? TokenType::SelfClosingTag : TokenType::StartTag;
  if (isRawTag(tok_.Data)) rawTag_ = tok_.Data;
  return true;
}

// The content of a raw-text element up to its end tag, as one text token
// (none when empty); the end tag itself is read by the next call.
void Tokenizer::readRaw() {
  const std::string tag = std::move(rawTag_);
  rawTag_.clear();
  const size_t start = pos_;
  size_t end = s_.size();
  if (tag != "plaintext") {
    for (size_t i = s_.find("</", start); i != std::string_view::npos; i = s_.find("</", i + 1)) {
      const size_t after = i + 2 + tag.size();
      if (after > s_.size() || !equalFoldASCII(s_.substr(i + 2, tag.size()), tag)) continue;
      if (after < s_.size() && !isSpace(s_[after]) && s_[after] != '/' && s_[after] != '>') continue;
      end = i;
      break;
    }
  }
  pos_ = end;
  if (end == start) {
    tok_.Type = TokenType::Error;  // nothing to hand over
    return;
  }
  setText(s_.substr(start, end - start), tag == "textarea" || tag == "title");
}

void Tokenizer::readBogusComment(size_t from) {
  size_t close = s_.find('>', from);
  const size_t end = close == std::string_view::npos ? s_.size() : close;
  tok_.Type = TokenType::Comment;
  tok_.Attr.clear();
  tok_.Data.clear();
  appendNewlines(tok_.Data, s_.substr(from, end - from));
  pos_ = close == std::string_view::npos ? s_.size() : close + 1;
}

// After "<!": a comment, a doctype, or a bogus comment.
void Tokenizer::readMarkupDeclaration() {
  if (s_.substr(pos_).starts_with("--")) {
    pos_ += 2;
    readComment();
    return;
  }
  if (s_.size() - pos_ >= 7 && equalFoldASCII(s_.substr(pos_, 7), "doctype")) {
    size_t from = pos_ + 7;
    size_t close = s_.find('>', from);
    const size_t end = close == std::string_view::npos ? s_.size() : close;
    while (from < end && isSpace(s_[from])) from++;
    size_t e = end;
    while (e > from && isSpace(s_[e - 1])) e--;
    tok_.Type = TokenType::Doctype;
    tok_.Attr.clear();
    tok_.Data.clear();
    appendLower(tok_.Data, s_.substr(from, e - from));
    pos_ = close == std::string_view::npos ? s_.size() : close + 1;
    return;
  }
  readBogusComment(pos_);
}

// After "<!--": up to "-->" or "--!>"; "<!-->" and "<!--->" are empty.
void Tokenizer::readComment() {
  tok_.Type = TokenType::Comment;
  tok_.Attr.clear();
  tok_.Data.clear();
  const size_t start = pos_;
  if (s_.substr(start).starts_with(">")) {
    pos_ = start + 1;
    return;
  }
  if (s_.substr(start).starts_with("->")) {
    pos_ = start + 2;
    return;
  }
  for (size_t i = start; i < s_.size(); i++) {
    if (s_[i] != '-') continue;
    std::string_view rest = s_.substr(i);
    if (rest.starts_with("-->")) {
      appendNewlines(tok_.Data, s_.substr(start, i - start));
      pos_ = i + 3;
      return;
    }
    if (rest.starts_with("--!>")) {
      appendNewlines(tok_.Data, s_.substr(start, i - start));
      pos_ = i + 4;
      return;
    }
  }
  appendNewlines(tok_.Data, s_.substr(start));
  pos_ = s_.size();
}

}  // namespace vesk::text::htmltok
