// Fuzzes URL parsing, query parsing and unescaping. Beyond not crashing: a
// parsed URL's String parses again to the same URL, escaping and unescaping
// give the input back, and an encoded query parses to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/net/url/url.h"

using namespace vesk::net::url;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The fields a URL's text carries. RawPath and RawFragment are only hints
// of the encoding: one that is not valid is not written. A relative path
// whose first segment holds ":" is written after "./" (RFC 3986 4.2), the
// same reference once resolved.
bool SameMeaning(const URL& a, const URL& b) {
  const bool same_path = a.Path == b.Path || (a.Scheme.empty() && b.Path == "./" + a.Path);
  return a.Scheme == b.Scheme && a.Opaque == b.Opaque && a.User == b.User && a.Host == b.Host && same_path &&
         a.ForceQuery == b.ForceQuery && a.RawQuery == b.RawQuery && a.Fragment == b.Fragment &&
         a.EscapedFragment() == b.EscapedFragment();
}

void RoundTrip(const URL& u) {
  const std::string text = u.String();
  auto again = Parse(text);
  Check(again.has_value());
  Check(SameMeaning(u, *again));
  Check(again->String() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  if (auto u = Parse(in)) {
    RoundTrip(*u);
    (void)u->Redacted();
    (void)u->RequestURI();
    (void)u->Query();
    (void)u->Hostname();
    (void)u->Port();
    if (auto base = Parse("http://a/b/c/d;p?q")) RoundTrip(base->ResolveReference(*u));
  }
  if (auto u = ParseRequestURI(in)) {
    (void)u->String();
    (void)u->RequestURI();
  }

  Values v;
  vesk::Error err = ParseQueryInto(in, v);
  auto again = ParseQuery(v.Encode());
  Check(again.has_value() && *again == v);
  (void)err;

  auto qu = QueryUnescape(in);
  auto pu = PathUnescape(in);
  (void)qu;
  (void)pu;
  Check(QueryUnescape(QueryEscape(in)) == std::string(in));
  Check(PathUnescape(PathEscape(in)) == std::string(in));
  return 0;
}
