// Header holds the fields of a request or response as (canonical key, value)
// pairs in arrival order, keyed by Go's canonical form ("content-type" is
// "Content-Type"). Also the byte-class checks of field names, values and the
// Host header.
//
// Thread-safety: a Header is a plain value; share it read-only or copy it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::net::http {

// Go's CanonicalHeaderKey: first letter and letters after '-' upper case,
// the rest lower case; a key holding a space or another byte that is not a
// token byte is returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

// A token of RFC 7230 (a valid field name), non-empty.
bool ValidHeaderFieldName(std::string_view name);
// No control byte other than tab.
bool ValidHeaderFieldValue(std::string_view value);
// Go's httpguts.ValidHostHeader: only the bytes a host, port, bracketed
// IPv6 address or zone may hold (empty is valid).
bool ValidHostHeader(std::string_view host);
// Whether a comma-separated header value holds token, in any case
// (Go's httpguts.HeaderValuesContainsToken for one value).
bool HasToken(std::string_view value, std::string_view token);
// A token byte (tchar).
bool IsTokenByte(unsigned char c);

class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  Header() = default;
  Header(std::initializer_list<Field> fields);

  // The first value of the key, or "".
  std::string Get(std::string_view key) const;
  // Every value of the key, in arrival order.
  std::vector<std::string> Values(std::string_view key) const;
  bool Has(std::string_view key) const;
  // Replaces every value of the key by one.
  void Set(std::string_view key, std::string_view value);
  void Add(std::string_view key, std::string_view value);
  void Del(std::string_view key);

  // Keys already canonical (hot paths of the server).
  void AddCanonical(std::string key, std::string value) { fields_.emplace_back(std::move(key), std::move(value)); }
  const std::string* FindCanonical(std::string_view key) const;

  // The fields written as an answer writes them: keys sorted (values of one
  // key in order), CR and LF in values turned to spaces and outer spaces
  // trimmed, invalid names dropped, keys in `skip` left out. Each line ends
  // in CRLF.
  void Write(std::string& out, std::initializer_list<std::string_view> skip = {}) const;

  const std::vector<Field>& Fields() const { return fields_; }
  void Reserve(size_t n) { fields_.reserve(n); }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }
  void Clear() { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace vesk::net::http
