#include "vesk/net/http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "vesk/net/http/testutil_test.h"

namespace vesk::net::http {
namespace {

using namespace std::chrono_literals;
using testing::RawConn;

const char* kDate = "Tue, 14 Nov 2023 22:13:20 GMT";

ServerOptions fixedClock(ServerOptions o = {}) {
  o.Now = [] { return timex::Unix(1700000000, 0); };
  o.Workers = 4;
  o.IOThreads = 2;
  return o;
}

// A server on 127.0.0.1 with its log lines kept.
struct TestServer {
  explicit TestServer(Handler h, ServerOptions o = fixedClock()) {
    o.ErrorLog = [this](std::string_view l) {
      std::lock_guard lock(mu);
      logs.emplace_back(l);
    };
    srv = std::make_unique<Server>(std::move(h), std::move(o));
    auto a = srv->ListenTCP("127.0.0.1:0");
    EXPECT_TRUE(a.has_value()) << a.error().Text();
    addr = *a;
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mu);
    return logs;
  }
  std::unique_ptr<Server> srv;
  std::string addr;
  std::mutex mu;
  std::vector<std::string> logs;
};

void hello(ResponseWriter& w, Request&) { (void)w.Write("Hello, world!"); }

TEST(Server, SmallAnswerGetsLengthDateAndSniffedType) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.ReadResponse(), std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: ") +
                                  kDate + "\r\nContent-Length: 13\r\n\r\nHello, world!");
}

TEST(Server, BadHeadsGetGoBareAnswers) {
  TestServer ts(hello);
  const std::string h = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string req, want;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request: missing required Host header" + h + "400 Bad Request: missing required Host header"},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: too many Host headers" + h + "400 Bad Request: too many Host headers"},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "HTTP/1.1 400 Bad Request: malformed Host header" + h + "400 Bad Request: malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "HTTP/1.1 400 Bad Request: malformed Host header" + h + "400 Bad Request: malformed Host header"},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented" + h + "Unsupported transfer encoding"},
      {"GET  HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n", "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GET / HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request" + h + "400 Bad Request"},
      {"GET /a HTTP/1.1\r\nHost: a\r\nExpect: something\r\n\r\n",
       std::string("HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: ") + kDate +
           "\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& tc : cases) {
    RawConn c(ts.addr);
    c.Send(tc.req);
    EXPECT_EQ(c.ReadAll(), tc.want) << tc.req;
  }
}

TEST(Server, OversizedHeadGets431) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  std::string big = "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(1100 << 10, 'a') + "\r\n\r\n";
  c.Send(big);
  std::string got = c.ReadAll();
  EXPECT_EQ(got.substr(0, got.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST(Server, HTTP10WithoutHostAndKeepAlive) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  std::string got = c.ReadResponse();
  EXPECT_EQ(testing::WithoutDate(got),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: keep-alive\r\n"
            "Content-Length: 13\r\n\r\nHello, world!");
  c.Send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c.ReadAll()),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n\r\nHello, world!");
}

TEST(Server, PipelinedRequestsAnswerInOrder) {
  TestServer ts([](ResponseWriter& w, Request& r) { (void)w.Write("path=" + r.URL.Path + " q=" + r.URL.RawQuery); });
  RawConn c(ts.addr);
  c.Send("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\nGET /c HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  std::string all = c.ReadAll();
  size_t a = all.find("path=/a q=x=1"), b = all.find("path=/b q="), cc = all.find("path=/c q=");
  ASSERT_NE(a, std::string::npos) << all;
  ASSERT_NE(b, std::string::npos) << all;
  ASSERT_NE(cc, std::string::npos) << all;
  EXPECT_LT(a, b);
  EXPECT_LT(b, cc);
  EXPECT_NE(all.find("Connection: close"), std::string::npos);
}

TEST(Server, FramingFollowsGo) {
  TestServer ts([](ResponseWriter& w, Request& r) {
    const std::string& p = r.URL.Path;
    if (p == "/big") {
      (void)w.Write(std::string(3000, 'x'));
    } else if (p == "/empty") {
    } else if (p == "/204") {
      w.WriteHeader(204);
      auto res = w.Write("x");
      w.Header().Set("X-Late", "1");
      EXPECT_EQ(res.error().Text(), "http: request method or response status code does not allow body");
    } else if (p == "/declared") {
      w.Header().Set("Content-Length", "3");
      (void)w.Write("ab");
      auto more = w.Write("cd");
      EXPECT_EQ(more.error().Text(), "http: wrote more than the declared Content-Length");
    } else if (p == "/flush") {
      (void)w.Write("a");
      (void)Flush(w);
      (void)w.Write("b");
    } else if (p == "/headers") {
      w.Header().Add("X-Multi", "1");
      w.Header().Add("x-multi", "2");
      w.Header().Set("A-First", "line\r\nbreak");
      w.Header().Set("Bad Name", "dropped");
      w.Header().Set("Content-Type", "text/html");
      w.WriteHeader(201);
      w.WriteHeader(500);  // the first wins
    }
  });
  RawConn c(ts.addr);
  c.Send("GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string big = c.ReadResponse();
  EXPECT_EQ(testing::WithoutDate(big.substr(0, big.find("\r\n\r\n") + 4)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_NE(big.find("bb8\r\n" + std::string(3000, 'x') + "\r\n0\r\n\r\n"), std::string::npos);

  c.Send("GET /empty HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c.ReadResponse()), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");

  c.Send("GET /204 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c.ReadResponse(true)), "HTTP/1.1 204 No Content\r\n\r\n");

  c.Send("GET /declared HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string d = c.ReadResponse();
  EXPECT_EQ(testing::WithoutDate(d),
            "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nab")
      << d;
  EXPECT_TRUE(c.PeerClosed());

  RawConn c2(ts.addr);
  c2.Send("GET /flush HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string f = c2.ReadResponse();
  EXPECT_NE(f.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(f.find("1\r\na\r\n1\r\nb\r\n0\r\n\r\n"), std::string::npos) << f;

  c2.Send("GET /headers HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c2.ReadResponse()),
            "HTTP/1.1 201 Created\r\nA-First: line  break\r\nContent-Type: text/html\r\nX-Multi: 1\r\nX-Multi: 2\r\n"
            "Content-Length: 0\r\n\r\n");

  c2.Send("HEAD /big HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c2.ReadResponse(true)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
  c2.Send("HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c2.ReadResponse(true)), "HTTP/1.1 200 OK\r\n\r\n");
}

TEST(Server, HeadCountsEatenBytes) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  c.Send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c.ReadResponse(true)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n\r\n");
  EXPECT_EQ(testing::WithoutDate(c.ReadResponse()),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n\r\nHello, world!");
}

void echo(ResponseWriter& w, Request& r) {
  auto body = ReadAll(*r.Body);
  if (!body) {
    Error(w, body.error().Text(), 413);
    return;
  }
  (void)w.Write("len=" + std::to_string(r.ContentLength) + " body=" + *body);
}

TEST(Server, BodiesFixedChunkedAndContinue) {
  TestServer ts(echo);
  RawConn c(ts.addr);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_NE(c.ReadResponse().find("len=5 body=hello"), std::string::npos);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_NE(c.ReadResponse().find("len=-1 body=abcde"), std::string::npos);
  // 100-continue only when the handler reads
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(c.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  c.Send("xyz");
  EXPECT_NE(c.ReadResponse().find("len=3 body=xyz"), std::string::npos);
}

TEST(Server, ContinueNotSentWhenBodyUnreadAndConnectionCloses) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  std::string got = c.ReadResponse();
  EXPECT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(c.PeerClosed());
}

TEST(Server, UnreadBodyDrainedOrConnectionClosed) {
  TestServer ts(hello);
  RawConn c(ts.addr);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(c.ReadResponse().find("Hello"), std::string::npos);
  EXPECT_NE(c.ReadResponse().find("Hello"), std::string::npos);  // same connection
  RawConn big(ts.addr);
  big.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\n");
  std::string got = big.ReadResponse();
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
}

TEST(Server, BodyCapFailsWithoutReading) {
  auto o = fixedClock();
  o.MaxBodyBytes = 4;
  TestServer ts(echo, o);
  RawConn c(ts.addr);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  std::string got = c.ReadResponse();
  EXPECT_EQ(got.substr(0, 36), "HTTP/1.1 413 Request Entity Too Larg") << got;
  EXPECT_NE(got.find("http: request body too large\n"), std::string::npos);
  RawConn c2(ts.addr);
  c2.Send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
  EXPECT_NE(c2.ReadResponse().find("http: request body too large"), std::string::npos);
}

TEST(Server, MaxBytesReaderStopsReuse) {
  TestServer ts([](ResponseWriter& w, Request& r) {
    auto limited = std::make_shared<MaxBytesReader>(&w, r.Body, 2);
    auto b = ReadAll(*limited);
    (void)w.Write(b ? *b : b.error().Text());
  });
  RawConn c(ts.addr);
  c.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
  std::string got = c.ReadResponse();
  EXPECT_NE(got.find("http: request body too large"), std::string::npos);
  EXPECT_NE(got.find("Connection: close"), std::string::npos) << got;
}

TEST(Server, PanicIsLoggedAndConnectionClosed) {
  TestServer ts([](ResponseWriter& w, Request& r) {
    if (r.URL.Path == "/abort") throw AbortHandler();
    (void)w.Write("partial");
    throw std::runtime_error("boom");
  });
  {
    RawConn c(ts.addr);
    c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(c.ReadAll(), "");
  }
  {
    RawConn c(ts.addr);
    c.Send("GET /abort HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(c.ReadAll(), "");
  }
  auto logs = ts.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].starts_with("http: panic serving 127.0.0.1:")) << logs[0];
  EXPECT_TRUE(logs[0].ends_with(": boom")) << logs[0];
}

TEST(Server, HijackGivesStreamAndBufferedBytes) {
  TestServer ts([](ResponseWriter& w, Request&) {
    auto c = Hijack(w);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(w.Write("x").error().Text(), "http: connection has been hijacked");
    (void)(*c)->Write("HTTP/1.1 101 Switching Protocols\r\n\r\nhi ");
    char buf[16];
    auto n = (*c)->Read(buf);
    ASSERT_TRUE(n.has_value());
    (void)(*c)->Write(std::string_view(buf, *n));
  });
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\nearly");
  EXPECT_EQ(c.ReadAll(), "HTTP/1.1 101 Switching Protocols\r\n\r\nhi early");
}

TEST(Server, FullQueueAnswers503) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  auto o = fixedClock();
  o.Workers = 1;
  o.QueueSize = 0;
  TestServer ts(
      [&](ResponseWriter& w, Request&) {
        ++started;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
        (void)w.Write("done");
      },
      o);
  RawConn a(ts.addr);
  a.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  RawConn b(ts.addr);
  b.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(b.ReadAll(),
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "503 Service Unavailable");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_NE(a.ReadResponse().find("done"), std::string::npos);
}

TEST(Server, ShutdownWaitsForActiveAndClosesIdle) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  TestServer ts([&](ResponseWriter& w, Request& r) {
    if (r.URL.Path == "/slow") {
      ++started;
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return release; });
    }
    (void)w.Write("ok");
  });
  RawConn idle(ts.addr);
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(idle.ReadResponse().find("ok"), std::string::npos);
  RawConn active(ts.addr);
  active.Send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  while (started.load() == 0) std::this_thread::sleep_for(1ms);

  std::thread waiter([&] { EXPECT_EQ(ts.srv->Wait().Text(), "http: Server closed"); });
  auto [ctx, cancel] = task::WithTimeout(task::Context(), 50ms);
  EXPECT_EQ(ts.srv->Shutdown(ctx).Text(), "context deadline exceeded");
  EXPECT_TRUE(idle.PeerClosed(1s));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  std::string got = active.ReadResponse();
  EXPECT_NE(got.find("Connection: close"), std::string::npos) << got;
  EXPECT_NE(got.find("ok"), std::string::npos);
  EXPECT_FALSE(ts.srv->Shutdown(task::Context()));
  waiter.join();
  EXPECT_FALSE(RawConn(ts.addr).ok());
}

TEST(Server, ContextCancelledOnCloseAndAfterHandler) {
  std::atomic<bool> sawCancel{false};
  std::atomic<int> started{0};
  task::Context kept;
  std::mutex mu;
  TestServer ts([&](ResponseWriter&, Request& r) {
    {
      std::lock_guard lock(mu);
      kept = r.Context();
    }
    ++started;
    r.Context().WaitUntil(std::chrono::steady_clock::now() + 5s);
    sawCancel = r.Context().Err().Text() == "context canceled";
  });
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  while (started.load() == 0) std::this_thread::sleep_for(1ms);
  ts.srv->Close();
  ts.srv.reset();
  EXPECT_TRUE(sawCancel.load());
}

TEST(Server, UnixSocketAndIPv6) {
  auto dir = std::filesystem::temp_directory_path() / ("vok-http-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "s.sock").string();
  Server srv([](ResponseWriter& w, Request& r) { (void)w.Write("remote=" + r.RemoteAddr); }, fixedClock());
  ASSERT_FALSE(srv.ListenUnix(path));
  auto c = RawConn::Unix(path);
  ASSERT_TRUE(c.ok());
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(c.ReadResponse().find("remote=@"), std::string::npos);
  auto a6 = srv.ListenTCP("[::1]:0");
  if (a6) {
    EXPECT_TRUE(a6->starts_with("[::1]:")) << *a6;
    RawConn c6(*a6);
    c6.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_NE(c6.ReadResponse().find("remote=[::1]:"), std::string::npos);
  }
  srv.Close();
  std::filesystem::remove_all(dir);
}

TEST(Server, SlowHeadTimesOut) {
  auto o = fixedClock();
  o.ReadHeaderTimeout = 100ms;
  TestServer ts(hello, o);
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHo");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.PeerClosed(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace vesk::net::http

namespace vesk::net::http {
namespace {

TEST(Server, ClientGoingAwayCancelsTheContext) {
  std::atomic<bool> cancelled{false};
  std::atomic<int> started{0};
  TestServer ts([&](ResponseWriter&, Request& r) {
    ++started;
    r.Context().WaitUntil(std::chrono::steady_clock::now() + 5s);
    cancelled = errorx::IsKind(r.Context().Err(), errorx::Kind::Canceled);
  });
  {
    RawConn c(ts.addr);
    c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    while (started.load() == 0) std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < 200 && !cancelled.load(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(cancelled.load());
}

TEST(Server, IdleKeepAliveTimesOut) {
  auto o = fixedClock();
  o.IdleTimeout = 100ms;
  TestServer ts(hello, o);
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(c.ReadResponse().find("Hello"), std::string::npos);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.PeerClosed(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace vesk::net::http

namespace vesk::net::http {
namespace {

TEST(Server, StalledReaderFailsTheWriteAtTheDeadline) {
  auto o = fixedClock();
  o.WriteTimeout = 200ms;
  std::atomic<bool> failed{false};
  std::atomic<bool> ended{false};
  TestServer ts([&](ResponseWriter& w, Request&) {
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 200; ++i) {
      if (!w.Write(chunk)) {
        failed = true;
        break;
      }
    }
    ended = true;
  }, o);
  RawConn c(ts.addr);
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");  // and never read
  for (int i = 0; i < 300 && !ended.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(failed.load());
}

}  // namespace
}  // namespace vesk::net::http
