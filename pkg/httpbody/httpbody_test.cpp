#include "pkg/httpbody/httpbody.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "vesk/net/http/recorder.h"

namespace pkg::httpbody {
namespace {

std::string gunzip(std::string_view in) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 31), Z_OK);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// A writer that takes deadlines and records every write, to see the parts
// and the deadline moved before each.
class PartsWriter final : public http::ResponseWriter {
 public:
  http::Recorder rec;
  std::vector<std::string> events;

  http::Header& Header() override { return rec.Header(); }
  void WriteHeader(int code) override { rec.WriteHeader(code); }
  vesk::Result<size_t> Write(std::string_view data) override {
    events.push_back("write " + std::to_string(data.size()));
    return rec.Write(data);
  }
  Error SetWriteDeadline(std::chrono::steady_clock::time_point) override {
    events.push_back("deadline");
    return {};
  }
};

http::Request requestWith(std::string_view acceptEncoding) {
  http::Request r = http::NewTestRequest("GET", "/");
  if (!acceptEncoding.empty()) r.Header.Set("Accept-Encoding", acceptEncoding);
  return r;
}

TEST(HttpBody, AcceptsGzip) {
  struct Case {
    std::string_view header;
    bool want;
  };
  const Case cases[] = {
      {"GZIP, br", true},    {"gzip;q=0", false},  {"gzip; q = 0", false}, {"gzip;q=0.0", true},
      {"gzip;q=0.5", true},  {"*;q=0, gzip", false}, {"br, deflate", false}, {"", false},
      {"br, *", true},       {" gzip ", true},      {"x-gzip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(requestWith(c.header)), c.want) << c.header;
}

TEST(HttpBody, CompressibleTypes) {
  EXPECT_TRUE(IsCompressibleType("Text/HTML; charset=utf-8"));
  EXPECT_TRUE(IsCompressibleType(" image/svg+xml "));
  EXPECT_TRUE(IsCompressibleType("application/manifest+json"));
  EXPECT_FALSE(IsCompressibleType("image/png"));
  EXPECT_FALSE(IsCompressibleType(""));
}

TEST(HttpBody, CompressesFrom1024Bytes) {
  Writer bw;
  auto r = requestWith("gzip");
  {
    http::Recorder w;
    w.Header().Set("Content-Type", "text/html");
    ASSERT_FALSE(bw.Write(w, r, 200, std::string(1023, 'a')));
    EXPECT_EQ(w.HeaderMap().Get("Content-Length"), "1023");
    EXPECT_EQ(w.HeaderMap().Get("Content-Encoding"), "");
    EXPECT_EQ(w.HeaderMap().Get("Vary"), "Accept-Encoding");
    EXPECT_EQ(w.Body.size(), 1023u);
  }
  {
    http::Recorder w;
    w.Header().Set("Content-Type", "text/html");
    w.Header().Add("Vary", "Cookie");
    std::string body(1024, 'b');
    ASSERT_FALSE(bw.Write(w, r, 201, body));
    EXPECT_EQ(w.Code, 201);
    EXPECT_EQ(w.HeaderMap().Get("Content-Length"), "");
    EXPECT_EQ(w.HeaderMap().Get("Content-Encoding"), "gzip");
    EXPECT_EQ(w.HeaderMap().Values("Vary"), (std::vector<std::string>{"Cookie", "Accept-Encoding"}));
    EXPECT_EQ(gunzip(w.Body), body);
  }
  {
    http::Recorder w;
    w.Header().Set("Content-Type", "image/png");
    ASSERT_FALSE(bw.Write(w, r, 200, std::string(5000, 'c')));
    EXPECT_FALSE(w.HeaderMap().Has("Vary"));
    EXPECT_EQ(w.HeaderMap().Get("Content-Length"), "5000");
  }
}

TEST(HttpBody, EmptyBodyWritesOnlyTheStatus) {
  Writer bw;
  http::Recorder w;
  ASSERT_FALSE(bw.Write(w, requestWith("gzip"), 204, ""));
  EXPECT_TRUE(w.WroteHeader());
  EXPECT_EQ(w.Code, 204);
  EXPECT_FALSE(w.HeaderMap().Has("Content-Length"));
  EXPECT_EQ(w.Body, "");
}

TEST(HttpBody, PlainBodyGoesInPartsWithTheDeadlineMovedBeforeEach) {
  Writer bw;
  PartsWriter w;
  std::string body(600000, 'x');
  ASSERT_FALSE(bw.Write(w, requestWith(""), 200, body));
  EXPECT_EQ(w.events, (std::vector<std::string>{"deadline", "deadline", "write 262144", "deadline", "write 262144",
                                                "deadline", "write 75712"}));
  EXPECT_EQ(w.rec.Body, body);
}

TEST(HttpBody, KeptCompressesOnce) {
  Writer bw;
  auto r = requestWith("gzip");
  std::string body;
  for (int i = 0; i < 2000; i++) body += "line " + std::to_string(i) + "\n";
  http::Recorder a, b;
  a.Header().Set("Content-Type", "text/css");
  b.Header().Set("Content-Type", "text/css");
  ASSERT_FALSE(bw.WriteKept(a, r, 200, body));
  ASSERT_FALSE(bw.WriteKept(b, r, 200, body));
  EXPECT_EQ(bw.KeptCompressions(), 1u);
  EXPECT_EQ(a.Body, b.Body);
  EXPECT_EQ(a.HeaderMap().Get("Content-Length"), std::to_string(a.Body.size()));
  EXPECT_EQ(b.HeaderMap().Get("Content-Length"), a.HeaderMap().Get("Content-Length"));
  EXPECT_EQ(gunzip(b.Body), body);
  EXPECT_EQ(bw.KeptBytes(), a.Body.size());
}

TEST(HttpBody, KeptCacheDropsEverythingPastTheLimit) {
  Writer bw;
  auto r = requestWith("gzip");
  // Random bytes do not compress: two 40 MB bodies pass the 64 MiB limit.
  std::string big(40'000'000, '\0');
  uint32_t x = 12345;
  for (char& c : big) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  http::Recorder a;
  a.Header().Set("Content-Type", "application/json");
  ASSERT_FALSE(bw.WriteKept(a, r, 200, big));
  size_t first = bw.KeptBytes();
  EXPECT_GT(first, 40'000'000u);
  big[0] ^= 1;
  http::Recorder b;
  b.Header().Set("Content-Type", "application/json");
  ASSERT_FALSE(bw.WriteKept(b, r, 200, big));
  EXPECT_EQ(bw.KeptBytes(), b.Body.size());  // the first was dropped
  EXPECT_EQ(bw.KeptCompressions(), 2u);
}

class ChunkBody final : public http::Body {
 public:
  ChunkBody(size_t total) : left_(total) {}
  http::ReadResult Read(std::span<char> buf) override {
    if (left_ == 0) return {0, http::EndOfBody()};
    size_t n = std::min({buf.size(), left_, size_t(100000)});
    std::fill_n(buf.data(), n, 'z');
    left_ -= n;
    return {n, {}};
  }

 private:
  size_t left_;
};

TEST(HttpBody, StreamWithoutSizeIsNeverCompressed) {
  Writer bw;
  for (int64_t size : {0, -1}) {
    http::Recorder w;
    w.Header().Set("Content-Type", "text/plain");
    ChunkBody body(500000);
    ASSERT_FALSE(bw.Stream(w, requestWith("gzip"), 200, body, size));
    EXPECT_FALSE(w.HeaderMap().Has("Content-Length"));
    EXPECT_FALSE(w.HeaderMap().Has("Content-Encoding"));
    EXPECT_EQ(w.Body.size(), 500000u);
  }
  http::Recorder w;
  w.Header().Set("Content-Type", "text/plain");
  ChunkBody body(500000);
  ASSERT_FALSE(bw.Stream(w, requestWith("gzip"), 200, body, 500000));
  EXPECT_EQ(w.HeaderMap().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(gunzip(w.Body), std::string(500000, 'z'));
}

class FailingWriter final : public http::ResponseWriter {
 public:
  http::Recorder rec;
  http::Header& Header() override { return rec.Header(); }
  void WriteHeader(int code) override { rec.WriteHeader(code); }
  vesk::Result<size_t> Write(std::string_view) override { return std::unexpected(vesk::errorx::New("broken pipe")); }
  Error SetWriteDeadline(std::chrono::steady_clock::time_point) override {
    if (deadlines++ == 0) return {};
    return vesk::errorx::New("closed");
  }
  int deadlines = 0;
};

TEST(HttpBody, ErrorsCarryTheStep) {
  Writer bw;
  {
    FailingWriter w;
    w.deadlines = 1;  // the first deadline already fails
    EXPECT_EQ(bw.Write(w, requestWith(""), 200, "hi").Text(), "set write deadline: closed");
    EXPECT_FALSE(w.rec.WroteHeader());
  }
  {
    FailingWriter w;
    EXPECT_EQ(bw.Write(w, requestWith(""), 200, "hi").Text(), "write body: move write deadline: closed");
  }
  {
    http::Recorder rec;
    struct Broken final : http::ResponseWriter {
      http::Recorder& r;
      explicit Broken(http::Recorder& rr) : r(rr) {}
      http::Header& Header() override { return r.Header(); }
      void WriteHeader(int code) override { r.WriteHeader(code); }
      vesk::Result<size_t> Write(std::string_view) override { return std::unexpected(vesk::errorx::New("gone")); }
    } w(rec);
    w.Header().Set("Content-Type", "text/html");
    EXPECT_EQ(bw.Write(w, requestWith("gzip"), 200, std::string(100000, 'q')).Text(), "gzip body: gone");
    EXPECT_EQ(bw.Write(w, requestWith(""), 200, "x").Text(), "write body: gone");
  }
}

}  // namespace
}  // namespace pkg::httpbody
