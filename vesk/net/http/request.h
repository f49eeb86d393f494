// Request is an HTTP request as a server handler receives it, and as the
// client sends it. A plain value: copies share the body and the context.
// Values keyed by C++ type ride on the context (Go's context.WithValue):
// the server's own request marks go there, never anything from headers.
//
// Thread-safety: not synchronized; a handler owns its Request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/net/http/body.h"
#include "vesk/net/http/cookie.h"
#include "vesk/net/http/header.h"
#include "vesk/net/url/url.h"
#include "vesk/task/context.h"

namespace vesk::net::http {

// The TLS state of a connection (Go's tls.ConnectionState, the parts used).
struct TLSState {
  uint16_t Version = 0;             // 0x0303 TLS 1.2, 0x0304 TLS 1.3
  std::string CipherSuite;          // IANA name, "TLS_AES_128_GCM_SHA256"
  std::string ServerName;           // SNI sent by the client
  std::string NegotiatedProtocol;   // ALPN result, "" when none
  std::vector<std::string> PeerCertificates;  // DER, leaf first
  bool HandshakeComplete = false;
};

class Request {
 public:
  std::string Method = "GET";
  url::URL URL;
  std::string Proto = "HTTP/1.1";
  int ProtoMajor = 1;
  int ProtoMinor = 1;
  // The request target as received (server side).
  std::string RequestURI;
  http::Header Header;
  // Host of the request (from the target or the Host header; it is not
  // in Header).
  std::string Host;
  // "ip:port" of the peer ("" for a Unix socket peer... "@" as Go).
  std::string RemoteAddr;
  // -1 unknown (chunked), 0 none.
  int64_t ContentLength = 0;
  // The client asked to close the connection after this request.
  bool Close = false;
  std::shared_ptr<const TLSState> TLS;
  // Never null on the server (an empty body reads EOF at once).
  std::shared_ptr<http::Body> Body;
  // Client side: a fresh copy of the body, for redirects that resend it.
  std::function<std::shared_ptr<http::Body>()> GetBody;

  const task::Context& Context() const { return ctx_; }
  // A copy carrying ctx.
  Request WithContext(task::Context ctx) const {
    Request r = *this;
    r.ctx_ = std::move(ctx);
    return r;
  }
  void SetContext(task::Context ctx) { ctx_ = std::move(ctx); }
  template <class T>
  std::shared_ptr<const T> Value() const {
    return ctx_.Value<T>();
  }
  template <class T>
  Request WithValue(std::shared_ptr<const T> value) const {
    return WithContext(task::WithValue(ctx_, std::move(value)));
  }

  bool ProtoAtLeast(int major, int minor) const {
    return ProtoMajor > major || (ProtoMajor == major && ProtoMinor >= minor);
  }
  std::vector<http::Cookie> Cookies() const { return ReadCookies(Header); }
  // The named cookie, or "http: named cookie not present".
  Result<http::Cookie> Cookie(std::string_view name) const;
  void AddCookie(const http::Cookie& c);

 private:
  task::Context ctx_;
};

// A client request (Go's NewRequestWithContext): method checked, URL
// parsed, a text body made replayable.
Result<Request> NewRequest(task::Context ctx, std::string_view method, std::string_view url,
                           std::optional<std::string> body = std::nullopt);

bool ValidMethod(std::string_view method);

}  // namespace vesk::net::http
