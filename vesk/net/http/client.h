// Client is the project's one HTTP client, on libcurl: one multi handle and
// one I/O thread per Client, connections kept and reused across requests.
// Redirects are followed here with Go's rules (at most 10, method and body
// rules by status, credentials dropped on a move to another host, a
// CheckRedirect hook); bodies stream through a bounded queue; gzip is asked
// for and undone as Go's transport does. TLS peers are always verified
// (system roots plus the extra roots given); no proxy unless one is set, and
// the environment is never read. Every resolved address passes the egress
// policy before a connection is made, at every hop.
//
// Errors read as Go's: Get "https://host/path": cause, passwords redacted.
//
// Thread-safety: Do may be called from many threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/net/http/request.h"
#include "vesk/net/ip/addr.h"

namespace vesk::net::http {

// Judges an address the client is about to connect to; an error refuses it.
using EgressPolicy = std::function<errorx::Error(const ip::Addr& addr, uint16_t port)>;

// Refuses loopback, private, link-local, unspecified and multicast
// addresses and the cloud metadata addresses (IPv4-mapped forms too).
EgressPolicy PublicOnly();
// Refuses every address.
EgressPolicy DenyAll();

// CheckRedirect may return this to stop and hand back the last answer.
const errorx::Error& ErrUseLastResponse();

struct Response {
  std::string Status;  // "200 OK"
  int StatusCode = 0;
  std::string Proto = "HTTP/1.1";
  http::Header Header;
  int64_t ContentLength = -1;  // -1 unknown
  bool Uncompressed = false;   // gzip undone by the client
  // Never null. Read to the end (or Close) to free the connection.
  std::shared_ptr<http::Body> Body;
  // The request of the last hop.
  http::Request Request;

  std::vector<Cookie> Cookies() const { return ReadSetCookies(Header); }
};

struct ClientOptions {
  // Limit of a whole exchange, redirects and body included (Go's
  // Client.Timeout); zero means none.
  std::chrono::nanoseconds Timeout{0};
  // Called before following a redirect with the new request and the
  // requests made so far; an error stops. Unset: stop after 10.
  std::function<errorx::Error(const http::Request& req, const std::vector<http::Request>& via)> CheckRedirect;
  // Unset: every address allowed.
  EgressPolicy Egress;
  // PEM certificates trusted besides the system roots (test CAs).
  std::vector<std::string> ExtraRootsPEM;
  // "http://proxy:3128"; empty: no proxy.
  std::string Proxy;
  // Bytes of response body queued before the transfer pauses.
  size_t BodyQueueBytes = 256 << 10;
  // Connections kept open for reuse.
  long MaxIdleConns = 64;
};

namespace detail {
class Transport;
}

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends req (its context bounds the exchange) and returns the answer once
  // its head has arrived; the body streams on.
  Result<Response> Do(const http::Request& req);
  Result<Response> Do(const http::Request& req, const task::Context& ctx) { return Do(req.WithContext(ctx)); }
  Result<Response> Get(std::string_view url, const task::Context& ctx = {});

 private:
  Result<Response> send(const http::Request& req, bool& tooLong);
  ClientOptions opts_;
  std::shared_ptr<detail::Transport> transport_;
};

}  // namespace vesk::net::http
