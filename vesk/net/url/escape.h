// Percent-encoding of URL parts with Go's rules: QueryEscape and PathEscape
// and their inverses, and the errors a bad escape or host byte gives
// ("invalid URL escape "%zz"", "invalid character " " in host name").
//
// The functions are pure; the error nodes are immutable.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::net::url {

// A malformed %-escape; Text is "invalid URL escape " + the quoted bytes.
class EscapeError final : public errorx::ErrorNode {
 public:
  explicit EscapeError(std::string s) : s_(std::move(s)) {}
  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "url.EscapeError"; }
  const std::string& Escape() const { return s_; }

 private:
  std::string s_;
};

// A byte a host name may not hold; Text is "invalid character " + the quoted
// byte + " in host name".
class InvalidHostError final : public errorx::ErrorNode {
 public:
  explicit InvalidHostError(std::string s) : s_(std::move(s)) {}
  std::string Text() const override;
  errorx::Kind kind() const override { return errorx::Kind::Invalid; }
  std::string_view TypeName() const override { return "url.InvalidHostError"; }

 private:
  std::string s_;
};

// Escapes s for a query component: space becomes "+", every byte but
// letters, digits and "-_.~" becomes %XX (upper-case hex).
std::string QueryEscape(std::string_view s);
// The inverse of QueryEscape: %XX decoded, "+" read as a space.
Result<std::string> QueryUnescape(std::string_view s);

// Escapes s for one path segment ("/", ";", ",", "?" escaped; space as %20).
std::string PathEscape(std::string_view s);
// The inverse of PathEscape: %XX decoded, "+" kept.
Result<std::string> PathUnescape(std::string_view s);

namespace detail {

// The parts of a URL, each with its own set of bytes left unescaped
// (Go's shouldEscape modes).
enum class Encoding : unsigned char {
  Path = 1,
  PathSegment,
  Host,
  Zone,
  UserPassword,
  QueryComponent,
  Fragment,
};

// Go's shouldEscape, one table of 256 bytes per mode (index 0 unused).
extern const std::array<std::array<bool, 256>, 8> kShouldEscape;

inline bool ShouldEscape(unsigned char c, Encoding mode) { return kShouldEscape[static_cast<int>(mode)][c]; }

std::string Escape(std::string_view s, Encoding mode);
void AppendEscaped(std::string& out, std::string_view s, Encoding mode);
Result<std::string> Unescape(std::string_view s, Encoding mode);
// Unescape into out (replacing what it held; s must not view out); out is
// unspecified on error.
Error UnescapeTo(std::string& out, std::string_view s, Encoding mode);

}  // namespace detail

}  // namespace vesk::net::url
