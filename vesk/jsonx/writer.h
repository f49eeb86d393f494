// The project's JSON writer. It writes the bytes Go's encoding/json writes:
// strings escape \b \f \n \r \t, other control characters as \u00XX, U+2028
// and U+2029 as \u2028 and \u2029, and invalid UTF-8 as \ufffd; HTML
// characters (<, >, &) are escaped only when asked; floats take the JSON
// number form (1e-7, 100000, 1e+21); NaN and infinities are errors. With an
// indent, elements go one per line and an empty object or array stays {} / [].
//
// Thread-safety: a Writer is used by one thread; the free functions are pure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::jsonx {

struct WriteOptions {
  std::string_view indent;  // empty: compact
  bool escape_html = false;
};

// Appends s as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html = false);
std::string Quote(std::string_view s, bool escape_html = false);

// Streams one JSON value. Keys are written in the order given; callers that
// write maps sort them by bytes (MarshalStringMap does).
class Writer {
 public:
  explicit Writer(WriteOptions options = {}) : opts_(options) {}

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view key);
  Writer& String(std::string_view s);
  Writer& Int(int64_t v);
  Writer& Uint(uint64_t v);
  Writer& Float(double v);  // text::FormatJSON; a non-finite value makes Finish fail
  Writer& Bool(bool v);
  Writer& Null();

  // The text written so far, or the first error met.
  Result<std::string> Finish();

 private:
  struct Level {
    bool object;
    int count;
  };
  void beforeValue();
  void newline(size_t depth);

  WriteOptions opts_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
  Error err_;
};

// A map from text to text as one JSON object, keys in byte order.
Result<std::string> MarshalStringMap(const std::map<std::string, std::string>& m, WriteOptions options = {});

}  // namespace vesk::jsonx
