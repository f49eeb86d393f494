// Tokens replays a read Document as a stream of start and end tags, the way
// a streaming decoder would have seen the input: every element read whole
// gives Start; End comes for each element closed before the fault; the
// stream then ends with EOF, or with Error at the point where the fault cut
// it. Text, comments and processing instructions are not tokens here.
//
// TextTokens is the same stream with the character data inside elements
// (CDATA included) as Text tokens, one per piece the input had: text split
// by a comment is two tokens.
//
// Thread-safety: one Tokens per thread; the Document may be shared.
#pragma once

#include "vesk/xmlread/reader.h"

namespace vesk::xmlread {

class Tokens {
 public:
  enum class Kind { Start, End, Eof, Error };
  struct Token {
    Kind kind;
    Element element;  // for Start and End
  };

  explicit Tokens(const Document& doc) : d_(&doc) {}

  Token Next();
  // After a Start: passes over the rest of that element, its End included.
  // Fails with the document's error when the fault lies inside it.
  Result<void> Skip();

 private:
  friend class TextTokens;
  enum class Step { Start, End, Eof, Error, Text };
  struct Raw {
    Step step;
    pugi::xml_node node;
  };
  Tokens(const Document& doc, bool withText) : d_(&doc), withText_(withText) {}
  Raw step();
  Raw leave(pugi::xml_node n);
  // The first token-giving node among n and its later siblings.
  pugi::xml_node first(pugi::xml_node n) const;

  enum class State { Begin, Entered, Left, Done };
  const Document* d_;
  State state_ = State::Begin;
  pugi::xml_node cur_;  // the node last started (Entered) or ended (Left)
  bool failed_ = false;
  bool withText_ = false;
};

class TextTokens {
 public:
  enum class Kind { Start, End, Text, Eof, Error };
  struct Token {
    Kind kind;
    Element element;        // for Start and End
    std::string_view text;  // for Text: decoded; valid while the Document lives
  };

  explicit TextTokens(const Document& doc) : t_(doc, true) {}

  Token Next();
  Result<void> Skip() { return t_.Skip(); }

 private:
  Tokens t_;
};

}  // namespace vesk::xmlread
