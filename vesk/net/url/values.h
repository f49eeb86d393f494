// Form values: a key mapped to its list of values, the query string and the
// form body of HTTP (Go's url.Values and ParseQuery). Keys iterate in byte
// order, and Encode writes them sorted, values of one key in order added.
//
// A Values is a plain value: not synchronized.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace vesk::net::url {

class Values : public std::map<std::string, std::vector<std::string>, std::less<>> {
 public:
  using map::map;

  // The first value of key, or "".
  std::string_view Get(std::string_view key) const;
  // Replaces key's values with value.
  void Set(std::string_view key, std::string value);
  // Appends value to key's values.
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);
  bool Has(std::string_view key) const;

  // "k=v&k2=v2" with keys sorted and both sides query-escaped.
  std::string Encode() const;
};

// Parses a query string ("a=1&b=2&a=3") into values. A pair holding ";" is
// refused ("invalid semicolon separator in query"), as is a bad escape. The
// error is the first bad escape, unless a pair with ";" comes later: then
// the semicolon error (Go's order).
Result<Values> ParseQuery(std::string_view query);

// Like ParseQuery, but adds the good pairs to into and reports the error
// alongside, as Go's ParseQuery does (bad pairs are skipped, not fatal).
Error ParseQueryInto(std::string_view query, Values& into);

}  // namespace vesk::net::url
