// An HTML5 tokenizer: the token level of an HTML parser, with no tree, so
// mis-nested marks come out in the order written. Tag and attribute names
// are lower-cased (ASCII); attribute values may be double-quoted,
// single-quoted or bare; character references are decoded in text and
// attribute values (htmlent's rules); line ends read as "\n". The raw-text
// elements (script, style, xmp, iframe, noembed, noframes, noscript,
// plaintext) hand their content over as one text token, undecoded; textarea
// and title likewise but decoded. Comments, doctypes and bogus comments
// ("<?x>", "</1>") are tokens of their own. A tag cut by the end of the input
// is dropped.
//
// Thread-safety: one Tokenizer per thread; it only reads its input, which
// must outlive it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::text::htmltok {

enum class TokenType { Error, Text, StartTag, EndTag, SelfClosingTag, Comment, Doctype };

struct Attribute {
  std::string Key;
  std::string Val;
};

struct Token {
  TokenType Type = TokenType::Error;
  std::string Data;  // the text, the tag name, the comment or the doctype
  std::vector<Attribute> Attr;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input) : s_(input) {}

  // The next token; Error (the end of the input) once nothing is left. The
  // token is valid until the next call.
  const Token& Next();

 private:
  bool readTag(bool start);
  void readRaw();
  void readComment();
  void readMarkupDeclaration();
  void readBogusComment(size_t from);
  void setText(std::string_view raw, bool decode);

  std::string_view s_;
  size_t pos_ = 0;
  std::string rawTag_;  // the raw-text element whose content comes next
  Token tok_;
};

}  // namespace vesk::text::htmltok
