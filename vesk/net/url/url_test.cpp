#include "vesk/net/url/url.h"

#include <gtest/gtest.h>

namespace vesk::net::url {
namespace {

TEST(URL, ParseErrorsReadAsGo) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"http://a b.com/", R"(parse "http://a b.com/": invalid character " " in host name)"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x:x/", R"(parse "http://x:x/": invalid port ":x" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {":x", R"(parse ":x": missing protocol scheme)"},
      {"a:b/c:d", ""},
      {"x/a:b", ""},
      {"a/b:c:d", ""},
      {"b:c/x", ""},
      {"cache_object/:x", ""},
      {"c:d?x", ""},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://x/\x7f", R"(parse "http://x/\x7f": net/url: invalid control character in URL)"},
      {"http://u p@x/", R"(parse "http://u p@x/": net/url: invalid userinfo)"},
      // The fragment is parsed on its own, and the error names the whole URL.
      {"http://x/#%z", R"(parse "http://x/#%z": invalid URL escape "%z")"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    EXPECT_EQ(u ? "" : u.error().Text(), c.want) << c.in;
    if (u) continue;
    const auto* e = errorx::As<URLError>(u.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Op, "parse");
    EXPECT_TRUE(errorx::IsKind(u.error(), errorx::Kind::Invalid));
  }
}

TEST(URL, ErrorTypesAreReachable) {
  auto bad_escape = Parse("/%4");
  ASSERT_FALSE(bad_escape);
  const auto* esc = errorx::As<EscapeError>(bad_escape.error());
  ASSERT_NE(esc, nullptr);
  EXPECT_EQ(esc->Escape(), "%4");
  auto bad_host = Parse("http://a<b>{c}/");
  ASSERT_FALSE(bad_host);
  EXPECT_NE(errorx::As<InvalidHostError>(bad_host.error()), nullptr);
  EXPECT_EQ(bad_host.error().Text(), R"(parse "http://a<b>{c}/": invalid character "{" in host name)");
}

TEST(URL, URLErrorKeepsTheCauseKind) {
  Error e = NewURLError("Get", "https://x/", errorx::New("context deadline exceeded", errorx::Kind::Deadline));
  EXPECT_EQ(e.Text(), R"(Get "https://x/": context deadline exceeded)");
  EXPECT_TRUE(errorx::IsKind(e, errorx::Kind::Deadline));
}

TEST(URL, ParseRequestURITakesHashAsPathOrQuery) {
  auto u = ParseRequestURI("/a#b?c#d");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Path, "/a#b");
  EXPECT_EQ(u->RawQuery, "c#d");
  EXPECT_EQ(u->Fragment, "");
  EXPECT_FALSE(ParseRequestURI("a/b"));
  EXPECT_FALSE(ParseRequestURI(""));
  auto star = ParseRequestURI("*");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->RequestURI(), "*");
}

TEST(URL, UserinfoSplitsAtLastAtAndRedactsPassword) {
  auto u = Parse("https://us%40er:p%3Ass@w@host:8443/p?q=1");
  ASSERT_TRUE(u);
  ASSERT_TRUE(u->User);
  EXPECT_EQ(u->User->Username(), "us@er");
  EXPECT_EQ(u->User->Password(), "p:ss@w");
  EXPECT_EQ(u->Hostname(), "host");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->String(), "https://us%40er:p%3Ass%40w@host:8443/p?q=1");
  EXPECT_EQ(u->Redacted(), "https://us%40er:xxxxx@host:8443/p?q=1");
  auto no_password = Parse("https://user@host/");
  ASSERT_TRUE(no_password);
  EXPECT_EQ(no_password->User->Password(), std::nullopt);
  EXPECT_EQ(no_password->Redacted(), "https://user@host/");
}

TEST(URL, RawPathKeptOnlyWhenItMatchesPath) {
  auto u = Parse("http://h/a%2Fb/c");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Path, "/a/b/c");
  EXPECT_EQ(u->RawPath, "/a%2Fb/c");
  EXPECT_EQ(u->EscapedPath(), "/a%2Fb/c");
  // A RawPath that no longer decodes to Path is ignored.
  u->Path = "/x y";
  EXPECT_EQ(u->EscapedPath(), "/x%20y");
  URL v;
  EXPECT_EQ(v.SetPath("/a%zz").Text(), R"(invalid URL escape "%zz")");
  EXPECT_FALSE(v.SetPath("/plain/path"));
  EXPECT_EQ(v.RawPath, "");
}

TEST(URL, HostnameAndPortOfIPv6) {
  auto u = Parse("http://[fe80::1%25en0]:8080/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Host, "[fe80::1%en0]:8080");
  EXPECT_EQ(u->Hostname(), "fe80::1%en0");
  EXPECT_EQ(u->Port(), "8080");
  EXPECT_EQ(u->String(), "http://[fe80::1%25en0]:8080/");
}

TEST(URL, ZoneWithNonASCIIBytesReadsBackFromString) {
  auto u = Parse("http://[fe80::1%25\xe9th0]/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Host, "[fe80::1%\xe9th0]");
  EXPECT_EQ(u->String(), "http://[fe80::1%25%E9th0]/");
  auto again = Parse(u->String());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Host, u->Host);
  // Escapes of ASCII bytes a host can't hold stay refused in zones.
  EXPECT_EQ(Parse("http://[fe80::1%25%2F]/").error().Text(),
            R"(parse "http://[fe80::1%25%2F]/": invalid URL escape "%2F")");
}

TEST(URL, ResolveReferenceRemovesDotSegments) {
  auto base = Parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Case {
    std::string_view ref, want;
  };
  const Case cases[] = {
      {"../../../g", "http://a/g"}, {"./g/.", "http://a/b/c/g/"}, {"g/../h", "http://a/b/c/h"},
      {"", "http://a/b/c/d;p?q"},   {"#s", "http://a/b/c/d;p?q#s"}, {"//g/./x/../y", "http://g/y"},
  };
  for (const Case& c : cases) {
    auto u = base->Parse(c.ref);
    ASSERT_TRUE(u) << c.ref;
    EXPECT_EQ(u->String(), c.want) << c.ref;
  }
}

TEST(Values, KeepsOrderOfValuesAndSortsKeysOnEncode) {
  Values v;
  v.Add("z", "1");
  v.Add("a b", "x&y");
  v.Add("z", "2");
  v.Set("m", "=");
  EXPECT_EQ(v.Encode(), "a+b=x%26y&m=%3D&z=1&z=2");
  EXPECT_EQ(v.Get("z"), "1");
  EXPECT_EQ(v.Get("none"), "");
  EXPECT_TRUE(v.Has("m"));
  v.Del("m");
  EXPECT_FALSE(v.Has("m"));
  v.Set("z", "3");
  EXPECT_EQ(v.Encode(), "a+b=x%26y&z=3");
  EXPECT_EQ(Values().Encode(), "");
}

TEST(Values, ParseQueryRefusesSemicolonsButKeepsTheRest) {
  auto strict = ParseQuery("a=1;b=2&c=3");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().Text(), "invalid semicolon separator in query");
  Values v;
  Error err = ParseQueryInto("a=1;b=2&c=3&d=%zz&e", v);
  EXPECT_EQ(err.Text(), "invalid semicolon separator in query");
  EXPECT_EQ(v.Encode(), "c=3&e=");
  auto u = Parse("/p?x=1&x=2&y=%zz");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Query().Encode(), "x=1&x=2");
}

TEST(URL, StringReparsesToTheSameURL) {
  const std::string_view inputs[] = {
      "http://u:p@h:1/a%2Fb/c%20d?q=1&r#f%20g",
      "mailto:x@y?subject=hi",
      "http:/path",
      "http:///path",
      "/a:b/c",
      "./a:b",
      "//h/p",
      "http://[::1%25eth0]/",
      "http://h/%C3%A9?%C3%A9#%C3%A9",
  };
  for (std::string_view in : inputs) {
    auto u = Parse(in);
    ASSERT_TRUE(u) << in;
    auto again = Parse(u->String());
    ASSERT_TRUE(again) << u->String();
    EXPECT_EQ(*again, *u) << in;
  }
}

TEST(URL, PathStartingWithTwoSlashesNeverTurnsIntoAHost) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"/%2Fevil.example/x%20y", "/%2Fevil.example/x%20y"},  // RawPath valid: kept
      {"/%2Fevil.example/x y", "/%2Fevil.example/x%20y"},    // RawPath invalid: rebuilt
      {"http:/%2Fevil.example/x y", "http:/%2Fevil.example/x%20y"},
      {"http:/%2F%2Fx y", "http:/%2F/x%20y"},
      {"/%2F/x y", "///x%20y"},  // "///" reads back as a path already
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->String(), c.want) << c.in;
    auto again = Parse(u->String());
    ASSERT_TRUE(again) << c.in;
    EXPECT_EQ(again->Host, "") << c.in;
    EXPECT_EQ(again->Path, u->Path) << c.in;
  }
  auto target = ParseRequestURI("//evil.example/p");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->RequestURI(), "//evil.example/p");
  EXPECT_EQ(target->String(), "/%2Fevil.example/p");
}

}  // namespace
}  // namespace vesk::net::url
