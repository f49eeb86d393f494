// Tokens replays a read Document as a stream of start and end tags, the way
// a streaming decoder would have seen the input: every element read whole
// gives Start; End comes for each element closed before the fault; the
// stream then ends with EOF, or with Error at the point where the fault cut
// it. Text, comments and processing instructions are not tokens here.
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
  enum class State { Begin, Entered, Left, Done };
  Token leave(pugi::xml_node n);

  const Document* d_;
  State state_ = State::Begin;
  pugi::xml_node cur_;  // the element last started (Entered) or ended (Left)
  bool failed_ = false;
};

}  // namespace vesk::xmlread
