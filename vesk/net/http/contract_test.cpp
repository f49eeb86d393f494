#include <gtest/gtest.h>

#include "vesk/net/http/cookie.h"
#include "vesk/net/http/header.h"
#include "vesk/net/http/recorder.h"
#include "vesk/net/http/response.h"
#include "vesk/net/http/sniff.h"
#include "vesk/net/http/status.h"

// the cookie table names only the fields each case sets
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vesk::net::http {
namespace {

TEST(Header, CanonicalKeysAsGo) {
  struct {
    std::string in, want;
  } cases[] = {
      {"content-type", "Content-Type"}, {"ACCEPT-encoding", "Accept-Encoding"}, {"x-forwarded-for", "X-Forwarded-For"},
      {"a b", "a b"},                   {"foo_bar", "Foo_bar"},                  {"--a", "--A"},
      {"ünicode", "ünicode"},          {"", ""},                                 {"WWW-Authenticate", "Www-Authenticate"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
}

TEST(Header, SetAddGetDelAndWrite) {
  Header h;
  h.Add("x-a", "1");
  h.Add("X-A", "2");
  h.Add("b", "v\r\nw ");
  EXPECT_EQ(h.Get("X-a"), "1");
  EXPECT_EQ(h.Values("x-a"), (std::vector<std::string>{"1", "2"}));
  h.Set("x-a", "3");
  EXPECT_EQ(h.Values("X-A"), (std::vector<std::string>{"3"}));
  h.Add("Bad Key", "x");
  std::string out;
  h.Write(out);
  EXPECT_EQ(out, "B: v  w\r\nX-A: 3\r\n");
  h.Del("x-a");
  EXPECT_FALSE(h.Has("X-A"));
}

TEST(Header, ValidHostHeader) {
  for (std::string_view ok : {"", "example.com", "example.com:80", "[::1]:80", "[fe80::1%25en0]", "a_b-c.d~"}) {
    EXPECT_TRUE(ValidHostHeader(ok)) << ok;
  }
  for (std::string_view bad : {"a b", "a/b", "a\tb", "a\"b", "a<b>", "a\\b", "ä"}) {
    EXPECT_FALSE(ValidHostHeader(bad)) << bad;
  }
}

TEST(Status, GoTexts) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  EXPECT_EQ(StatusText(413), "Request Entity Too Large");
  EXPECT_EQ(StatusText(431), "Request Header Fields Too Large");
  EXPECT_EQ(StatusText(299), "");
}

TEST(Cookie, ReadRequestCookiesAsGo) {
  Header h;
  h.Add("Cookie", " a=1; b=\"two\" ; bad name=x; c=; d=va\"l; =e; f=g=h;;");
  h.Add("Cookie", "z=9");
  auto cs = ReadCookies(h);
  std::vector<std::string> got;
  for (const auto& c : cs) got.push_back(c.Name + "=" + c.Value);
  EXPECT_EQ(got, (std::vector<std::string>{"a=1", "b=two", "c=", "f=g=h", "z=9"}));
  EXPECT_EQ(ReadCookies(h, "b").size(), 1u);
  Request r;
  r.Header = h;
  EXPECT_EQ(r.Cookie("z")->Value, "9");
  EXPECT_EQ(r.Cookie("nope").error().Text(), "http: named cookie not present");
}

TEST(Cookie, ReadSetCookieAttributes) {
  Header h;
  h.Add("Set-Cookie",
        "id=a3fWa; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60; Domain=.ex.com; Path=/p; Secure; HttpOnly; "
        "SameSite=Lax; Other=1");
  h.Add("Set-Cookie", "del=; Max-Age=0");
  h.Add("Set-Cookie", "noequals");
  h.Add("Set-Cookie", "x=y; Max-Age=012; SameSite=odd");
  auto cs = ReadSetCookies(h);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].Name, "id");
  EXPECT_EQ(cs[0].MaxAge, 60);
  EXPECT_EQ(cs[0].Domain, ".ex.com");
  EXPECT_EQ(cs[0].Path, "/p");
  EXPECT_TRUE(cs[0].Secure && cs[0].HttpOnly);
  EXPECT_EQ(cs[0].SameSiteMode, SameSite::Lax);
  EXPECT_EQ(cs[0].Expires.Unix(), 1445412480);
  EXPECT_EQ(cs[0].Unparsed, (std::vector<std::string>{"Other=1"}));
  EXPECT_EQ(cs[1].MaxAge, -1);
  EXPECT_EQ(cs[2].MaxAge, 0);
  EXPECT_EQ(cs[2].SameSiteMode, SameSite::Default);
  EXPECT_EQ(cs[2].Unparsed, (std::vector<std::string>{"Max-Age=012"}));
}

TEST(Cookie, StringAsGo) {
  struct {
    Cookie c;
    std::string want;
  } cases[] = {
      {{.Name = "cookie-1", .Value = "v$1"}, "cookie-1=v$1"},
      {{.Name = "cookie-2", .Value = "two", .MaxAge = 3600}, "cookie-2=two; Max-Age=3600"},
      {{.Name = "cookie-3", .Value = "three", .Domain = ".example.com"}, "cookie-3=three; Domain=example.com"},
      {{.Name = "cookie-4", .Value = "four", .Path = "/restricted/"}, "cookie-4=four; Path=/restricted/"},
      {{.Name = "cookie-5", .Value = "five", .Domain = "wrong;bad.abc"}, "cookie-5=five"},
      {{.Name = "cookie-6", .Value = "six", .Domain = "bad-.abc"}, "cookie-6=six"},
      {{.Name = "cookie-7", .Value = "seven", .Domain = "127.0.0.1"}, "cookie-7=seven; Domain=127.0.0.1"},
      {{.Name = "cookie-8", .Value = "eight", .Domain = "::1"}, "cookie-8=eight"},
      {{.Name = "cookie-9", .Value = "expiring", .Expires = timex::Unix(1257894000, 0)},
       "cookie-9=expiring; Expires=Tue, 10 Nov 2009 23:00:00 GMT"},
      {{.Name = "cookie-10", .Value = "expiring-1601", .Expires = timex::Date(1601, 1, 1, 1, 1, 1, 1, nullptr)},
       "cookie-10=expiring-1601; Expires=Mon, 01 Jan 1601 01:01:01 GMT"},
      {{.Name = "cookie-11", .Value = "invalid-expiry", .Expires = timex::Date(1600, 1, 1, 1, 1, 1, 1, nullptr)},
       "cookie-11=invalid-expiry"},
      {{.Name = "cookie-12", .Value = "samesite-default", .SameSiteMode = SameSite::Default},
       "cookie-12=samesite-default"},
      {{.Name = "cookie-13", .Value = "samesite-lax", .SameSiteMode = SameSite::Lax},
       "cookie-13=samesite-lax; SameSite=Lax"},
      {{.Name = "cookie-15", .Value = "samesite-none", .SameSiteMode = SameSite::None},
       "cookie-15=samesite-none; SameSite=None"},
      {{.Name = "a", .Value = "b c"}, "a=\"b c\""},
      {{.Name = "a", .Value = "x;\"\\y"}, "a=xy"},
      {{.Name = "a", .Value = "v", .Path = "/p;x", .MaxAge = -1, .Secure = true, .HttpOnly = true},
       "a=v; Path=/px; Max-Age=0; HttpOnly; Secure"},
      {{.Name = "bad name", .Value = "v"}, ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(tc.c.String(), tc.want);
}

TEST(Sniff, GoSignatures) {
  struct {
    std::string data, want;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {std::string("\x01\x02\x03", 3), "application/octet-stream"},
      {"<HtMl><bOdY>blah blah blah</body></html>", "text/html; charset=utf-8"},
      {"\n<?xml!", "text/xml; charset=utf-8"},
      {"   <!DOCTYPE HTML>...", "text/html; charset=utf-8"},
      {"<a ", "text/html; charset=utf-8"},
      {"<ab", "text/plain; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"GIF89a...", "image/gif"},
      {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {std::string("RIFF\x00\x00\x00\x00WEBPVP", 14), "image/webp"},
      {std::string("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom<\x06t\xbfmdat", 24), "video/mp4"},
      {std::string("\x1F\x8B\x08", 3), "application/x-gzip"},
      {std::string("\x00\x61\x73\x6D", 4), "application/wasm"},
      {"\xEF\xBB\xBF" "abc", "text/plain; charset=utf-8"},
      {"wOF2", "font/woff2"},
      {"Hello, world!", "text/plain; charset=utf-8"},
  };
  for (const auto& tc : cases) EXPECT_EQ(DetectContentType(tc.data), tc.want) << tc.data;
}

TEST(Helpers, ErrorRedirectAndRecorder) {
  Recorder w;
  w.Header().Set("Content-Length", "99");
  Error(w, "nope", 403);
  EXPECT_EQ(w.Code, 403);
  EXPECT_EQ(w.Body, "nope\n");
  EXPECT_EQ(w.HeaderMap().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.HeaderMap().Has("Content-Length"));

  struct {
    std::string path, target, method, location, body;
  } cases[] = {
      {"/a/b", "c", "GET", "/a/c", "<a href=\"/a/c\">Found</a>.\n\n"},
      {"/a/b/", "../x?y=1", "GET", "/a/x?y=1", "<a href=\"/a/x?y=1\">Found</a>.\n\n"},
      {"/a/b", "http://h/é", "GET", "http://h/%C3%A9", "<a href=\"http://h/é\">Found</a>.\n\n"},
      {"/a", "/d/", "POST", "/d/", ""},
      {"/a", "<x>", "GET", "/<x>", "<a href=\"/&lt;x&gt;\">Found</a>.\n\n"},
  };
  for (const auto& tc : cases) {
    Recorder rw;
    Request r = NewTestRequest(tc.method, tc.path);
    Redirect(rw, r, tc.target, 302);
    EXPECT_EQ(rw.Code, 302);
    EXPECT_EQ(rw.HeaderMap().Get("Location"), tc.location) << tc.target;
    EXPECT_EQ(rw.Body, tc.body) << tc.target;
  }

  Recorder sniffed;
  (void)sniffed.Write("<html>");
  EXPECT_EQ(sniffed.HeaderMap().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_THROW(sniffed.WriteHeader(42), std::invalid_argument);
  EXPECT_EQ(Hijack(sniffed).error().Text(), "feature not supported");

  Request tr = NewTestRequest("POST", "https://h.example/x?q=1", "body");
  EXPECT_EQ(tr.Host, "h.example");
  EXPECT_TRUE(tr.TLS != nullptr);
  EXPECT_EQ(*ReadAll(*tr.Body), "body");
  EXPECT_EQ(NewTestRequest("GET", "/").Host, "example.com");
}

// A wrapper reaches the server's features through Unwrap.
class Wrapper final : public ResponseWriter {
 public:
  explicit Wrapper(ResponseWriter& inner) : inner_(inner) {}
  http::Header& Header() override { return inner_.Header(); }
  void WriteHeader(int code) override { inner_.WriteHeader(code); }
  vesk::Result<size_t> Write(std::string_view d) override { return inner_.Write(d); }
  ResponseWriter* Unwrap() override { return &inner_; }

 private:
  ResponseWriter& inner_;
};

TEST(Helpers, ControllerWalksUnwrap) {
  Recorder rec;
  Wrapper w(rec);
  EXPECT_FALSE(Flush(w));
  EXPECT_TRUE(rec.Flushed);
  EXPECT_EQ(SetWriteDeadline(w, std::chrono::steady_clock::now()).Text(), "feature not supported");
}

TEST(Body, MaxBytesReader) {
  Recorder w;
  MaxBytesReader exact(&w, std::make_shared<StringBody>("abc"), 3);
  EXPECT_EQ(*ReadAll(exact), "abc");
  MaxBytesReader over(&w, std::make_shared<StringBody>("abcd"), 3);
  EXPECT_EQ(ReadAll(over).error().Text(), "http: request body too large");
}

}  // namespace
}  // namespace vesk::net::http
