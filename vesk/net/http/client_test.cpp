#include "vesk/net/http/client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <set>
#include <thread>

#include "vesk/net/http/server.h"

namespace vesk::net::http {
namespace {

using namespace std::chrono_literals;

ServerOptions small() {
  ServerOptions o;
  o.Workers = 8;
  o.IOThreads = 2;
  o.ErrorLog = [](std::string_view) {};
  return o;
}

std::string gzipText(std::string_view in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(in.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Routes of the client tests.
void routes(ResponseWriter& w, Request& r) {
  const std::string& p = r.URL.Path;
  if (p == "/echo") {
    auto b = ReadAll(*r.Body);
    w.Header().Set("X-Method", r.Method);
    w.Header().Set("X-Auth", r.Header.Get("Authorization"));
    w.Header().Set("X-Referer", r.Header.Get("Referer"));
    w.Header().Set("X-Remote", r.RemoteAddr);
    w.Header().Set("X-Accept-Encoding", r.Header.Get("Accept-Encoding"));
    (void)w.Write(b ? *b : "error");
  } else if (p.starts_with("/chain/")) {
    int n = std::stoi(p.substr(7));
    if (n == 0) return (void)w.Write("end");
    Redirect(w, r, "/chain/" + std::to_string(n - 1), 302);
  } else if (p == "/see-other") {
    Redirect(w, r, "/echo", 303);
  } else if (p == "/temporary") {
    Redirect(w, r, "/echo", 307);
  } else if (p == "/to") {
    Redirect(w, r, r.URL.Query().Get("u"), 302);
  } else if (p == "/gzip") {
    w.Header().Set("Content-Encoding", "gzip");
    (void)w.Write(gzipText("compressed hello"));
  } else if (p == "/big") {
    std::string chunk(64 << 10, 'z');
    for (int i = 0; i < 80; ++i) (void)w.Write(chunk);
  } else if (p == "/slow") {
    r.Context().WaitUntil(std::chrono::steady_clock::now() + 2s);
    (void)w.Write("late");
  } else {
    NotFound(w, r);
  }
}

struct Fixture {
  Fixture() : srv(routes, small()) { addr = *srv.ListenTCP("127.0.0.1:0"); }
  std::string url(std::string_view path) const { return "http://" + addr + std::string(path); }
  Server srv;
  std::string addr;
};

std::string body(Response& r) {
  auto b = ReadAll(*r.Body);
  return b ? *b : "ERR " + b.error().Text();
}

TEST(Client, RoundTripsReuseTheConnection) {
  Fixture f;
  Client c;
  std::set<std::string> remotes;
  for (int i = 0; i < 5; ++i) {
    auto req = NewRequest({}, "POST", f.url("/echo"), "payload " + std::to_string(i));
    ASSERT_TRUE(req.has_value());
    auto resp = c.Do(*req);
    ASSERT_TRUE(resp.has_value()) << resp.error().Text();
    EXPECT_EQ(resp->StatusCode, 200);
    EXPECT_EQ(resp->Status, "200 OK");
    EXPECT_EQ(resp->Header.Get("X-Method"), "POST");
    EXPECT_EQ(body(*resp), "payload " + std::to_string(i));
    remotes.insert(resp->Header.Get("X-Remote"));
  }
  EXPECT_EQ(remotes.size(), 1u);
  auto put = NewRequest({}, "PUT", f.url("/echo"), "x");
  auto resp = c.Do(*put);
  EXPECT_EQ(resp->Header.Get("X-Method"), "PUT");
  auto nf = c.Get(f.url("/missing"));
  EXPECT_EQ(nf->StatusCode, 404);
  EXPECT_EQ(body(*nf), "404 page not found\n");
}

TEST(Client, RedirectsFollowGoRules) {
  Fixture f;
  Client c;
  // nine redirects are followed; the tenth stops (Go's count)
  auto ok = c.Get(f.url("/chain/9"));
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(body(*ok), "end");
  EXPECT_EQ(ok->Request.URL.Path, "/chain/0");

  auto tooMany = c.Get(f.url("/chain/10"));
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error().Text(), "Get \"" + f.url("/chain/0") + "\": stopped after 10 redirects");

  auto post = NewRequest({}, "POST", f.url("/see-other"), "data");
  auto r303 = c.Do(*post);
  EXPECT_EQ(r303->Header.Get("X-Method"), "GET");
  EXPECT_EQ(body(*r303), "");
  EXPECT_EQ(r303->Header.Get("X-Referer"), f.url("/see-other"));

  auto post307 = NewRequest({}, "POST", f.url("/temporary"), "data");
  auto r307 = c.Do(*post307);
  EXPECT_EQ(r307->Header.Get("X-Method"), "POST");
  EXPECT_EQ(body(*r307), "data");
}

TEST(Client, CredentialsDroppedOnAnotherHost) {
  Fixture f;
  Client c;
  std::string port = f.addr.substr(f.addr.rfind(':') + 1);
  struct {
    std::string target, wantAuth;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/echo", "Bearer t"},
      {"http://localhost:" + port + "/echo", ""},
  };
  for (const auto& tc : cases) {
    auto req = NewRequest({}, "GET", f.url("/to?u=" + tc.target));
    req->Header.Set("Authorization", "Bearer t");
    auto resp = c.Do(*req);
    ASSERT_TRUE(resp.has_value()) << resp.error().Text();
    EXPECT_EQ(resp->Header.Get("X-Auth"), tc.wantAuth) << tc.target;
  }
}

TEST(Client, CheckRedirectHook) {
  Fixture f;
  ClientOptions o;
  std::vector<std::string> seen;
  o.CheckRedirect = [&](const Request& next, const std::vector<Request>& via) -> errorx::Error {
    seen.push_back(next.URL.Path + " after " + std::to_string(via.size()));
    return via.size() >= 2 ? ErrUseLastResponse() : errorx::Error();
  };
  Client c(o);
  auto r = c.Get(f.url("/chain/5"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->StatusCode, 302);
  EXPECT_EQ(seen, (std::vector<std::string>{"/chain/4 after 1", "/chain/3 after 2"}));
}

TEST(Client, EgressPolicyJudgesEveryHop) {
  Fixture f;
  ClientOptions po;
  po.Egress = PublicOnly();
  Client pub(po);
  auto r = pub.Get(f.url("/echo"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Get \"" + f.url("/echo") + "\": dial tcp " + f.addr + ": address 127.0.0.1 is loopback: not allowed");

  // the first hop is allowed, the redirect's address is not
  Fixture other;
  std::string refusedPort = other.addr.substr(other.addr.rfind(':') + 1);
  ClientOptions o;
  o.Egress = [&](const ip::Addr&, uint16_t port) -> errorx::Error {
    if (std::to_string(port) == refusedPort) return errorx::New("refused by test");
    return errorx::Error();
  };
  Client c(o);
  auto hop = c.Get(f.url("/to?u=" + other.url("/echo")));
  ASSERT_FALSE(hop.has_value());
  EXPECT_EQ(hop.error().Text(), "Get \"" + other.url("/echo") + "\": dial tcp " + other.addr + ": refused by test");
}

TEST(Client, PublicOnlyClasses) {
  auto p = PublicOnly();
  for (std::string_view bad : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "192.168.1.1", "169.254.169.254", "0.0.0.0",
                               "224.0.0.1", "::1", "::", "fe80::1", "fc00::1", "ff02::1", "::ffff:127.0.0.1",
                               "::ffff:10.0.0.1", "100.100.100.200", "fd00:ec2::254"}) {
    EXPECT_TRUE(p(*ip::ParseAddr(bad), 80)) << bad;
  }
  for (std::string_view good : {"8.8.8.8", "1.1.1.1", "2606:4700::1111", "::ffff:8.8.8.8"}) {
    EXPECT_FALSE(p(*ip::ParseAddr(good), 443)) << good;
  }
}

TEST(Client, GzipUndoneAsGo) {
  Fixture f;
  Client c;
  auto r = c.Get(f.url("/gzip"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(body(*r), "compressed hello");
  EXPECT_TRUE(r->Uncompressed);
  EXPECT_FALSE(r->Header.Has("Content-Encoding"));
  EXPECT_EQ(r->ContentLength, -1);
  auto echo = c.Get(f.url("/echo"));
  EXPECT_EQ(echo->Header.Get("X-Accept-Encoding"), "gzip");
  // a caller that asks itself gets the bytes as sent
  auto req = NewRequest({}, "GET", f.url("/gzip"));
  req->Header.Set("Accept-Encoding", "gzip");
  auto raw = c.Do(*req);
  EXPECT_EQ(raw->Header.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(body(*raw), gzipText("compressed hello"));
}

TEST(Client, LargeBodyStreamsThroughBoundedQueue) {
  Fixture f;
  ClientOptions o;
  o.BodyQueueBytes = 64 << 10;
  Client c(o);
  auto r = c.Get(f.url("/big"));
  ASSERT_TRUE(r.has_value());
  size_t total = 0;
  char buf[10000];
  for (;;) {
    auto rr = r->Body->Read(buf);
    total += rr.n;
    if (rr.err) {
      EXPECT_EQ(rr.err.Text(), "EOF");
      break;
    }
  }
  EXPECT_EQ(total, size_t{80} * (64 << 10));
  // closing early frees the transfer
  auto again = c.Get(f.url("/big"));
  again->Body->Close();
  auto after = c.Get(f.url("/echo"));
  EXPECT_EQ(body(*after), "");
}

TEST(Client, FailuresReadAsGo) {
  Fixture f;
  Client c;
  auto [ctx, cancel] = task::WithTimeout({}, 100ms);
  auto slow = c.Get(f.url("/slow"), ctx);
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().Text(), "Get \"" + f.url("/slow") + "\": context deadline exceeded");
  EXPECT_TRUE(errorx::IsKind(slow.error(), errorx::Kind::Deadline));

  ClientOptions to;
  to.Timeout = 100ms;
  Client timed(to);
  auto t = timed.Get(f.url("/slow"));
  EXPECT_EQ(t.error().Text(), "Get \"" + f.url("/slow") +
                                  "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");

  std::string dead;
  {
    Server gone(routes, small());
    dead = *gone.ListenTCP("127.0.0.1:0");
  }
  auto refused = c.Get("http://user:secret@" + dead + "/x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(),
            "Get \"http://user:xxxxx@" + dead + "/x\": dial tcp " + dead + ": connect: connection refused");

  auto scheme = c.Get("ftp://example.com/");
  EXPECT_EQ(scheme.error().Text(), "Get \"ftp://example.com/\": unsupported protocol scheme \"ftp\"");
}

TEST(Client, ManyCallersAtOnce) {
  Fixture f;
  Client c;
  std::atomic<int> good{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 16; ++i) {
    ts.emplace_back([&] {
      for (int j = 0; j < 20; ++j) {
        auto r = c.Get(f.url("/echo"));
        if (r && r->StatusCode == 200 && ReadAll(*r->Body)) ++good;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(good.load(), 320);
}

}  // namespace
}  // namespace vesk::net::http

namespace vesk::net::http {
namespace {

TEST(Client, BodyOutlivesItsClient) {
  Fixture f;
  std::optional<Response> kept;
  {
    Client c;
    auto r = c.Get(f.url("/big"));
    ASSERT_TRUE(r.has_value());
    kept = std::move(*r);
  }
  auto b = ReadAll(*kept->Body);
  ASSERT_TRUE(b.has_value()) << b.error().Text();
  EXPECT_EQ(b->size(), size_t{80} * (64 << 10));
}

}  // namespace
}  // namespace vesk::net::http
