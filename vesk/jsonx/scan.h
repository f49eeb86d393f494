// An RFC 8259 reader that hands each value to a builder as it is read, so
// callers decode straight into their own types. It never recurses: nesting
// is kept on an explicit stack with a cap, so hostile input cannot exhaust
// the C++ stack. Invalid UTF-8 inside strings becomes U+FFFD; integer
// literals that fit int64 come as Int, every other number as a correctly
// rounded double (out of range is an error).
//
// Thread-safety: pure function; the builder is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/jsonx/scanner.h"

namespace vesk::jsonx {

// Receives the values of one text in document order.
class Builder {
 public:
  virtual ~Builder() = default;
  virtual void Null() = 0;
  virtual void Bool(bool b) = 0;
  // An integer literal (no fraction, no exponent) that fits int64.
  virtual void Int(int64_t v) = 0;
  // Any other number; raw is its text.
  virtual void Float(double v, std::string_view raw) = 0;
  // Texts are views valid only during the call (into the input when the
  // string had no escapes, else into the reader's scratch).
  virtual void String(std::string_view s) = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void BeginObject() = 0;
  // The next member's name; its value follows.
  virtual void Key(std::string_view k) = 0;
  virtual void EndObject() = 0;
};

inline constexpr int kMaxNesting = 10000;

// Reads one JSON value filling the whole text (white space aside).
// Errors read like Go's decoder: "invalid character 'x' looking for
// beginning of value", "unexpected end of JSON input"; nesting past
// maxNesting gives "exceeded max depth".
Result<void> Scan(std::string_view text, Builder& b, int maxNesting = kMaxNesting);

// Scan with the builder's own type: any class with Builder's members,
// called directly (a final Builder, or one that is not a Builder at all).
template <class B>
Result<void> ScanInto(std::string_view text, B& b, int maxNesting = kMaxNesting) {
  detail::Scanner<B> s(text, b, maxNesting);
  return s.run();
}

}  // namespace vesk::jsonx
