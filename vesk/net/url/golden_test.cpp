// Compares the parser, escaping, query parsing and reference resolution with
// outputs recorded once from Go's net/url (golden_cases.inc).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vesk/net/url/url.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::url {
namespace {

struct GoldenParse {
  std::string_view in, parse, request_uri;
};
struct GoldenEscape {
  std::string_view in, query_escape, path_escape, query_unescape, path_unescape;
};
struct GoldenQuery {
  std::string_view in, values, encoded, error;
};
struct GoldenResolve {
  std::string_view base, ref, out;
};
struct BuiltURL {
  std::string_view scheme, opaque;
  bool has_user;
  std::string_view username, password;
  bool password_set;
  std::string_view host, path, raw_path;
  bool omit_host, force_query;
  std::string_view raw_query, fragment, raw_fragment;
};
struct GoldenBuilt {
  BuiltURL url;
  std::string_view out;
};

#include "vesk/net/url/golden_cases.inc"

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string Dump(const URL& u) {
  std::string user = "-";
  if (u.User) {
    user = "u:" + u.User->Username();
    if (auto p = u.User->Password()) user += " p:" + std::string(*p);
  }
  const std::vector<std::string> parts = {
      "scheme=" + u.Scheme, "opaque=" + u.Opaque, "user=" + user, "host=" + u.Host,
      "path=" + u.Path, "rawpath=" + u.RawPath, "omithost=" + Bool(u.OmitHost),
      "forcequery=" + Bool(u.ForceQuery), "rawquery=" + u.RawQuery, "fragment=" + u.Fragment,
      "rawfragment=" + u.RawFragment, "string=" + u.String(), "escapedpath=" + u.EscapedPath(),
      "escapedfragment=" + u.EscapedFragment(), "hostname=" + std::string(u.Hostname()),
      "port=" + std::string(u.Port()), "requesturi=" + u.RequestURI(), "redacted=" + u.Redacted(),
      "isabs=" + Bool(u.IsAbs()),
  };
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '|';
    out += p;
  }
  return out;
}

std::string Dump(const Result<URL>& r) { return r ? Dump(*r) : "error: " + r.error().Text(); }

std::string Dump(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + r.error().Text(); }

// Go's %q of each key and of the value list ["a" "b"], keys sorted.
std::string Dump(const Values& v) {
  std::string out;
  for (const auto& [key, values] : v) {
    if (!out.empty()) out += ' ';
    out += text::Quote(key) + ":[";
    for (size_t i = 0; i < values.size(); i++) {
      if (i > 0) out += ' ';
      out += text::Quote(values[i]);
    }
    out += ']';
  }
  return out;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
}

// One departure from Go: a request target "//x" has the path "//x", and Go
// writes it back as "//x", which reads as the host x. We write "/%2Fx".
std::string RequestURIExpected(std::string_view in, std::string_view go) {
  std::string want(go);
  if (in.starts_with("//") && !in.starts_with("///")) {
    ReplaceAll(want, "|string=//", "|string=/%2F");
    ReplaceAll(want, "|redacted=//", "|redacted=/%2F");
  }
  return want;
}

TEST(URLGolden, ParseAndParseRequestURIMatchGo) {
  for (const GoldenParse& c : kGoldenParse) {
    EXPECT_EQ(Dump(Parse(c.in)), c.parse) << "Parse " << text::Quote(c.in);
    EXPECT_EQ(Dump(ParseRequestURI(c.in)), RequestURIExpected(c.in, c.request_uri))
        << "ParseRequestURI " << text::Quote(c.in);
  }
}

TEST(URLGolden, EscapingMatchesGo) {
  for (const GoldenEscape& c : kGoldenEscape) {
    EXPECT_EQ(QueryEscape(c.in), c.query_escape) << text::Quote(c.in);
    EXPECT_EQ(PathEscape(c.in), c.path_escape) << text::Quote(c.in);
    EXPECT_EQ(Dump(QueryUnescape(c.in)), c.query_unescape) << text::Quote(c.in);
    EXPECT_EQ(Dump(PathUnescape(c.in)), c.path_unescape) << text::Quote(c.in);
  }
}

TEST(URLGolden, ParseQueryKeepsGoodPairsAndReportsGoError) {
  for (const GoldenQuery& c : kGoldenQuery) {
    Values v;
    Error err = ParseQueryInto(c.in, v);
    EXPECT_EQ(Dump(v), c.values) << text::Quote(c.in);
    EXPECT_EQ(v.Encode(), c.encoded) << text::Quote(c.in);
    EXPECT_EQ(err.Text(), c.error) << text::Quote(c.in);
    EXPECT_EQ(ParseQuery(c.in).has_value(), c.error.empty()) << text::Quote(c.in);
  }
}

TEST(URLGolden, ResolveReferenceMatchesGo) {
  for (const GoldenResolve& c : kGoldenResolve) {
    auto base = Parse(c.base);
    ASSERT_TRUE(base) << c.base;
    EXPECT_EQ(Dump(base->Parse(c.ref)), c.out) << text::Quote(c.base) << " + " << text::Quote(c.ref);
  }
}

TEST(URLGolden, StringOfBuiltURLsMatchesGo) {
  for (const GoldenBuilt& c : kGoldenBuilt) {
    URL u;
    u.Scheme = c.url.scheme;
    u.Opaque = c.url.opaque;
    if (c.url.has_user) {
      u.User = c.url.password_set ? UserPassword(std::string(c.url.username), std::string(c.url.password))
                                  : User(std::string(c.url.username));
    }
    u.Host = c.url.host;
    u.Path = c.url.path;
    u.RawPath = c.url.raw_path;
    u.OmitHost = c.url.omit_host;
    u.ForceQuery = c.url.force_query;
    u.RawQuery = c.url.raw_query;
    u.Fragment = c.url.fragment;
    u.RawFragment = c.url.raw_fragment;
    EXPECT_EQ(Dump(u), c.out);
  }
}

}  // namespace
}  // namespace vesk::net::url
