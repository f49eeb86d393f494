#include "vesk/net/url/escape.h"

#include <array>
#include <cstring>
#include <memory>

#include "vesk/text/gofmt.h"

namespace vesk::net::url {

using detail::Encoding;

std::string EscapeError::Text() const { return "invalid URL escape " + text::Quote(s_); }

std::string InvalidHostError::Text() const { return "invalid character " + text::Quote(s_) + " in host name"; }

namespace detail {
namespace {

constexpr bool IsAlnum(unsigned char c) {
  return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') || ('0' <= c && c <= '9');
}

// Go's shouldEscape, evaluated once per mode into the tables below.
constexpr bool ShouldEscapeSlow(unsigned char c, Encoding mode) {
  if (IsAlnum(c)) return false;
  if (mode == Encoding::Host || mode == Encoding::Zone) {
    // Sub-delims of a reg-name, ":" of the port, "[]" of IPv6, and "<>\""
    // that hosts cannot %-encode anyway.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Encoding::Path:
          // The path is handled as a whole, so only "?" would change its meaning.
          return c == '?';
        case Encoding::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Encoding::UserPassword:
          // ":" splits user from password when parsing.
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Encoding::QueryComponent:
          return true;
        case Encoding::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Encoding::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

using Table = std::array<bool, 256>;

constexpr Table MakeTable(Encoding mode) {
  Table t{};
  for (int c = 0; c < 256; c++) t[c] = ShouldEscapeSlow(static_cast<unsigned char>(c), mode);
  return t;
}

}  // namespace

constexpr std::array<Table, 8> kShouldEscape = {
    Table{},
    MakeTable(Encoding::Path),
    MakeTable(Encoding::PathSegment),
    MakeTable(Encoding::Host),
    MakeTable(Encoding::Zone),
    MakeTable(Encoding::UserPassword),
    MakeTable(Encoding::QueryComponent),
    MakeTable(Encoding::Fragment),
};

namespace {

constexpr bool IsHex(unsigned char c) {
  return ('0' <= c && c <= '9') || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F');
}

constexpr unsigned char Unhex(unsigned char c) {
  if ('0' <= c && c <= '9') return c - '0';
  if ('a' <= c && c <= 'f') return c - 'a' + 10;
  if ('A' <= c && c <= 'F') return c - 'A' + 10;
  return 0;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

[[gnu::cold]] Error EscapeErr(std::string_view s) {
  return Error(std::make_shared<EscapeError>(std::string(s)));
}

[[gnu::cold]] Error HostErr(std::string_view s) {
  return Error(std::make_shared<InvalidHostError>(std::string(s)));
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view s, Encoding mode) {
  const Table& t = kShouldEscape[static_cast<int>(mode)];
  for (unsigned char c : s) {
    if (!t[c]) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && mode == Encoding::QueryComponent) {
      out.push_back('+');
    } else {
      const char hex[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
      out.append(hex, 3);
    }
  }
}

std::string Escape(std::string_view s, Encoding mode) {
  const Table& t = kShouldEscape[static_cast<int>(mode)];
  size_t extra = 0;
  for (unsigned char c : s) {
    if (t[c] && !(c == ' ' && mode == Encoding::QueryComponent)) extra += 2;
  }
  std::string out;
  out.reserve(s.size() + extra);
  AppendEscaped(out, s, mode);
  return out;
}

Error UnescapeTo(std::string& out, std::string_view s, Encoding mode) {
  // First pass: check every escape, and in hosts every plain byte.
  size_t n = 0;
  bool has_plus = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    if (c == '%') {
      n++;
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeErr(s.substr(i, 3));
      }
      // A host may %-encode only non-ASCII bytes, but "%25" introduces an
      // IPv6 zone (RFC 6874).
      if (mode == Encoding::Host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return EscapeErr(s.substr(i, 3));
      }
      if (mode == Encoding::Zone) {
        // Escapes in a zone may only spell bytes a zone could hold plainly
        // (and a space, which Windows zone names have). Plain non-ASCII
        // bytes are allowed below, so their escapes are too: String writes
        // them escaped and must read back.
        const unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
        if (s.substr(i, 3) != "%25" && v != ' ' && v < 0x80 && ShouldEscape(v, Encoding::Host)) {
          return EscapeErr(s.substr(i, 3));
        }
      }
      i += 3;
      continue;
    }
    if (c == '+') {
      has_plus = mode == Encoding::QueryComponent;
    } else if ((mode == Encoding::Host || mode == Encoding::Zone) && c < 0x80 && ShouldEscape(c, mode)) {
      return HostErr(s.substr(i, 1));
    }
    i++;
  }
  if (n == 0 && !has_plus) {
    out.assign(s);
    return Error();
  }

  // Second pass: copy the runs between escapes (and "+" in queries) whole.
  out.resize(s.size() - 2 * n);
  char* dst = out.data();
  const bool plus = mode == Encoding::QueryComponent;
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && s[run] != '%' && !(plus && s[run] == '+')) run++;
    std::memcpy(dst, s.data() + i, run - i);
    dst += run - i;
    if (run == s.size()) break;
    if (s[run] == '%') {
      *dst++ = static_cast<char>(Unhex(s[run + 1]) << 4 | Unhex(s[run + 2]));
      i = run + 3;
    } else {
      *dst++ = ' ';
      i = run + 1;
    }
  }
  return Error();
}

Result<std::string> Unescape(std::string_view s, Encoding mode) {
  std::string out;
  if (Error err = UnescapeTo(out, s, mode)) return std::unexpected(std::move(err));
  return out;
}

}  // namespace detail

std::string QueryEscape(std::string_view s) { return detail::Escape(s, Encoding::QueryComponent); }
Result<std::string> QueryUnescape(std::string_view s) { return detail::Unescape(s, Encoding::QueryComponent); }
std::string PathEscape(std::string_view s) { return detail::Escape(s, Encoding::PathSegment); }
Result<std::string> PathUnescape(std::string_view s) { return detail::Unescape(s, Encoding::PathSegment); }

}  // namespace vesk::net::url
