#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "vesk/net/http/client.h"
#include "vesk/net/http/server.h"
#include "vesk/net/http/testutil_test.h"
#include "vesk/net/http/websocket.h"

namespace vesk::net::http {
namespace {

using namespace std::chrono_literals;

// A certificate authority made for the test, and a server certificate for
// 127.0.0.1 and localhost signed by it.
struct TestCA {
  TestCA() {
    caKey = newKey();
    ca = makeCert(caKey, caKey, nullptr, "vok test CA", true);
    key = newKey();
    cert = makeCert(key, caKey, ca, "localhost", false);
  }
  ~TestCA() {
    X509_free(ca);
    X509_free(cert);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(key);
  }
  static EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }
  static X509* makeCert(EVP_PKEY* subjectKey, EVP_PKEY* signKey, X509* issuer, const char* cn, bool isCA) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), isCA ? 1 : 2);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600 * 24);
    X509_set_pubkey(x, subjectKey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto ext = [&](int nid, const char* value) {
      X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, e, -1);
      X509_EXTENSION_free(e);
    };
    if (isCA) {
      ext(NID_basic_constraints, "critical,CA:TRUE");
      ext(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      ext(NID_basic_constraints, "critical,CA:FALSE");
      ext(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
      ext(NID_ext_key_usage, "serverAuth");
    }
    X509_sign(x, signKey, EVP_sha256());
    return x;
  }
  std::string caPEM() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, ca);
    char* data;
    long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
  }
  SSL_CTX* serverContext() const {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    return ctx;
  }
  EVP_PKEY* caKey;
  X509* ca;
  EVP_PKEY* key;
  X509* cert;
};

struct TLSFixture {
  TLSFixture() {
    ServerOptions o;
    o.Workers = 4;
    o.IOThreads = 2;
    o.ErrorLog = [this](std::string_view l) {
      std::lock_guard lock(mu);
      logs.emplace_back(l);
    };
    srv = std::make_unique<Server>(
        [](ResponseWriter& w, Request& r) {
          std::string info = "tls=" + std::string(r.TLS ? "yes" : "no");
          if (r.TLS) {
            info += " version=" + std::to_string(r.TLS->Version) + " sni=" + r.TLS->ServerName +
                    " alpn=" + r.TLS->NegotiatedProtocol + " suite=" + (r.TLS->CipherSuite.empty() ? "?" : "set");
          }
          (void)w.Write(info);
        },
        o);
    SSL_CTX* ctx = ca.serverContext();
    TLSConfig tls;
    tls.Context = ctx;
    tls.NextProtos = {"acme-tls/1"};
    tls.GetCertificate = [this](SSL*, std::string_view name) {
      std::lock_guard lock(mu);
      names.emplace_back(name);
      return name != "refused.test";
    };
    auto a = srv->ListenTLS("127.0.0.1:0", tls);
    SSL_CTX_free(ctx);
    EXPECT_TRUE(a.has_value());
    addr = *a;
    port = addr.substr(addr.rfind(':') + 1);
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mu);
    return logs;
  }
  TestCA ca;
  std::unique_ptr<Server> srv;
  std::string addr, port;
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<std::string> names;
};

TEST(TLS, ClientTrustsTestCAAndServerSeesState) {
  TLSFixture f;
  ClientOptions o;
  o.ExtraRootsPEM = {f.ca.caPEM()};
  Client c(o);
  auto r = c.Get("https://localhost:" + f.port + "/");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(*ReadAll(*r->Body), "tls=yes version=772 sni=localhost alpn=http/1.1 suite=set");
  auto byIP = c.Get("https://127.0.0.1:" + f.port + "/");
  ASSERT_TRUE(byIP.has_value()) << byIP.error().Text();
  std::lock_guard lock(f.mu);
  // without SNI (an address) the hook sees an empty name, as in Go
  EXPECT_EQ(f.names, (std::vector<std::string>{"localhost", ""}));
}

TEST(TLS, UnknownAuthorityRefused) {
  TLSFixture f;
  Client c;
  auto r = c.Get("https://localhost:" + f.port + "/");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Text().starts_with("Get \"https://localhost:" + f.port + "/\": tls: failed to verify certificate: "))
      << r.error().Text();
}

TEST(TLS, HandshakeErrorsAreLogged) {
  TLSFixture f;
  {
    testing::RawConn c(f.addr);
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(c.PeerClosed());
  }
  for (int i = 0; i < 100 && f.Logs().empty(); ++i) std::this_thread::sleep_for(10ms);
  auto logs = f.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].starts_with("http: TLS handshake error from 127.0.0.1:")) << logs[0];
  EXPECT_TRUE(logs[0].ends_with(": tls: first record does not look like a TLS handshake")) << logs[0];
}

namespace beast = boost::beast;
namespace bws = beast::websocket;
namespace asio = boost::asio;

TEST(TLS, AcmeALPNEndsAfterHandshakeAndH2NeverChosen) {
  TLSFixture f;
  struct Case {
    std::string offer, wantProto;
    bool closed;
  } cases[] = {
      {std::string("\x0a" "acme-tls/1", 11), "acme-tls/1", true},
      {std::string("\x02" "h2" "\x08" "http/1.1", 12), "http/1.1", false},
      {std::string("\x02" "h2", 3), "", false},
  };
  for (const auto& tc : cases) {
    asio::io_context ioc;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    asio::ssl::stream<asio::ip::tcp::socket> s(ioc, ctx);
    SSL_set_alpn_protos(s.native_handle(), reinterpret_cast<const unsigned char*>(tc.offer.data()),
                        static_cast<unsigned>(tc.offer.size()));
    s.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(f.port))});
    beast::error_code ec;
    s.handshake(asio::ssl::stream_base::client, ec);
    ASSERT_FALSE(ec) << ec.message();
    const unsigned char* p = nullptr;
    unsigned n = 0;
    SSL_get0_alpn_selected(s.native_handle(), &p, &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), tc.wantProto);
    if (tc.closed) {
      char b[16];
      s.read_some(asio::buffer(b), ec);
      EXPECT_TRUE(ec) << "connection should end";
    } else {
      std::string req = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
      asio::write(s, asio::buffer(req));
      char b[512];
      size_t got = s.read_some(asio::buffer(b), ec);
      EXPECT_EQ(std::string(b, got).substr(0, 15), "HTTP/1.1 200 OK");
    }
  }
}

struct WSFixture {
  explicit WSFixture(WebSocketOptions o = {}) {
    ServerOptions so;
    so.Workers = 2;
    so.IOThreads = 2;
    srv = std::make_unique<Server>(
        [this, o](ResponseWriter& w, Request& r) {
          WebSocketOptions opts = o;
          opts.Subprotocols = {"chat"};
          opts.OnMessage = [](WebSocket& ws, std::string m, bool binary) {
            if (m == "bye") return ws.Close(4000, "asked");
            ws.Send("echo:" + m, binary);
          };
          opts.OnClose = [this](int code, std::string reason) {
            std::lock_guard lock(mu);
            closes.push_back(std::to_string(code) + " " + reason);
          };
          auto ws = Accept(w, r, opts);
          if (!ws) {
            std::lock_guard lock(mu);
            acceptErr = ws.error().Text();
          }
        },
        so);
    addr = *srv->ListenTCP("127.0.0.1:0");
    port = addr.substr(addr.rfind(':') + 1);
  }
  // A Beast client, connected and upgraded.
  std::unique_ptr<bws::stream<asio::ip::tcp::socket>> dial() {
    auto ws = std::make_unique<bws::stream<asio::ip::tcp::socket>>(ioc);
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port)));
    ws->next_layer().connect(ep);
    ws->set_option(bws::stream_base::decorator(
        [](bws::request_type& req) { req.set(beast::http::field::sec_websocket_protocol, "chat"); }));
    bws::response_type res;
    ws->handshake(res, "127.0.0.1:" + port, "/ws");
    proto = std::string(res[beast::http::field::sec_websocket_protocol]);
    return ws;
  }
  std::vector<std::string> Closes() {
    std::lock_guard lock(mu);
    return closes;
  }
  asio::io_context ioc;
  std::unique_ptr<Server> srv;
  std::string addr, port, proto, acceptErr;
  std::mutex mu;
  std::vector<std::string> closes;
};

std::string readText(bws::stream<asio::ip::tcp::socket>& ws) {
  beast::flat_buffer b;
  ws.read(b);
  return beast::buffers_to_string(b.data());
}

TEST(WebSocket, EchoPingAndCloseHandshake) {
  WSFixture f;
  auto ws = f.dial();
  EXPECT_EQ(f.proto, "chat");
  ws->write(asio::buffer(std::string("hello")));
  EXPECT_EQ(readText(*ws), "echo:hello");
  bool pong = false;
  ws->control_callback([&](bws::frame_type kind, beast::string_view) { pong = pong || kind == bws::frame_type::pong; });
  ws->ping({});
  ws->write(asio::buffer(std::string("after ping")));
  EXPECT_EQ(readText(*ws), "echo:after ping");
  EXPECT_TRUE(pong);
  ws->write(asio::buffer(std::string("bye")));
  beast::flat_buffer b;
  beast::error_code ec;
  ws->read(b, ec);
  EXPECT_EQ(ec, bws::error::closed);
  EXPECT_EQ(ws->reason().code, 4000);
  for (int i = 0; i < 100 && f.Closes().empty(); ++i) std::this_thread::sleep_for(10ms);
  // the peer answers our close with the same code
  EXPECT_EQ(f.Closes(), (std::vector<std::string>{"4000 "}));
}

TEST(WebSocket, ReadLimitCloses1009) {
  WSFixture f;
  auto ws = f.dial();
  ws->write(asio::buffer(std::string(9000, 'x')));
  beast::flat_buffer b;
  beast::error_code ec;
  ws->read(b, ec);
  EXPECT_EQ(ec, bws::error::closed);
  EXPECT_EQ(ws->reason().code, 1009);
  for (int i = 0; i < 100 && f.Closes().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(f.Closes().size(), 1u);
  EXPECT_TRUE(f.Closes()[0].starts_with("1009")) << f.Closes()[0];
}

TEST(WebSocket, BadUpgradeGets400) {
  WSFixture f;
  testing::RawConn c(f.addr);
  c.Send("GET /ws HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n\r\n");
  std::string got = c.ReadResponse();
  EXPECT_EQ(got.substr(0, 24), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(got.find("Sec-Websocket-Version: 13\r\n"), std::string::npos);
  EXPECT_TRUE(f.acceptErr.starts_with("websocket: unsupported version")) << f.acceptErr;
}

}  // namespace
}  // namespace vesk::net::http
