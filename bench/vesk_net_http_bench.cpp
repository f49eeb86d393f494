#include <benchmark/benchmark.h>

#include "vesk/net/http/client.h"
#include "vesk/net/http/head.h"
#include "vesk/net/http/server.h"
#include "vesk/net/http/websocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

namespace vesk::net::http {
namespace {

const std::string kHead =
    "GET /api/v1/items?limit=10&offset=20 HTTP/1.1\r\n"
    "Host: example.com\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
    "Accept: text/html,application/xhtml+xml\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Connection: keep-alive\r\n"
    "Cookie: session=abc123; theme=dark\r\n"
    "Cache-Control: no-cache\r\n"
    "X-Request-Id: 0123456789abcdef\r\n"
    "Referer: https://example.com/start\r\n"
    "\r\n";

void BM_ParseHead10(benchmark::State& state) {
  for (auto _ : state) {
    auto h = detail::ParseHead(kHead);
    benchmark::DoNotOptimize(h.ok);
  }
}
BENCHMARK(BM_ParseHead10);

void BM_CanonicalHeaderKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CanonicalHeaderKey("x-forwarded-for"));
}
BENCHMARK(BM_CanonicalHeaderKey);

// Small requests over keep-alive from the client to a loopback server.
struct Loop {
  Loop() {
    ServerOptions o;
    o.ErrorLog = [](std::string_view) {};
    srv = std::make_unique<Server>([](ResponseWriter& w, Request&) { (void)w.Write("Hello, world!"); }, o);
    url = "http://" + *srv->ListenTCP("127.0.0.1:0") + "/";
  }
  std::unique_ptr<Server> srv;
  Client client;
  std::string url;
};

Loop* loop = nullptr;

void BM_ClientRoundTrip(benchmark::State& state) {
  if (state.thread_index() == 0 && !loop) loop = new Loop();
  // the other threads wait for the server at the first iteration's barrier
  for (auto _ : state) {
    auto r = loop->client.Get(loop->url);
    if (!r) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    auto b = ReadAll(*r->Body);
    benchmark::DoNotOptimize(b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientRoundTrip)->Threads(1)->Threads(16)->UseRealTime();

// One message to an echoing websocket and back, on loopback.
void BM_WebsocketEcho(benchmark::State& state) {
  namespace asio = boost::asio;
  namespace bws = boost::beast::websocket;
  ServerOptions o;
  o.ErrorLog = [](std::string_view) {};
  Server srv(
      [](ResponseWriter& w, Request& r) {
        WebSocketOptions opts;
        opts.OnMessage = [](WebSocket& ws, std::string m, bool binary) { ws.Send(std::move(m), binary); };
        (void)Accept(w, r, opts);
      },
      o);
  std::string addr = *srv.ListenTCP("127.0.0.1:0");
  asio::io_context ioc;
  bws::stream<asio::ip::tcp::socket> ws(ioc);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"),
                           static_cast<unsigned short>(std::stoi(addr.substr(addr.rfind(':') + 1)))});
  ws.handshake(addr, "/");
  std::string msg(64, 'm');
  boost::beast::flat_buffer buf;
  for (auto _ : state) {
    ws.write(asio::buffer(msg));
    ws.read(buf);
    buf.consume(buf.size());
  }
  ws.close(bws::close_code::normal);
}
BENCHMARK(BM_WebsocketEcho)->UseRealTime();

}  // namespace
}  // namespace vesk::net::http
