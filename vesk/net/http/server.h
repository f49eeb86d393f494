// Server serves HTTP/1.1 on TCP, Unix sockets and TLS with Go's net/http
// behaviour: Asio I/O threads do the sockets, handlers run on a bounded pool
// of big-stack workers (a full pool queues; a full queue answers a bare 503
// and closes). Heads over the header limit get 431, bad heads Go's bare
// 400 answers, an unknown transfer coding 501. Bodies are pulled by the
// handler ("100 Continue" on the first read); up to 256 KiB left unread is
// drained for keep-alive. No HTTP/2.
//
// Thread-safety: every method may be called from any thread. Several
// servers may run in one process; each owns its threads.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/net/http/response.h"
#include "vesk/task/context.h"
#include "vesk/timex/time.h"

namespace vesk::net::http {

struct TLSConfig {
  // The caller's context (certificate, key, versions); the server takes a
  // reference of its own and installs its ALPN and server-name callbacks,
  // so the context serves this one listener.
  SSL_CTX* Context = nullptr;
  // Chooses the certificate for the client's server name on this SSL
  // (SSL_use_certificate...); false aborts the handshake.
  std::function<bool(SSL* ssl, std::string_view serverName)> GetCertificate;
  // ALPN protocols accepted besides "http/1.1" (e.g. "acme-tls/1"). A
  // connection that negotiates one of them is closed after the handshake.
  std::vector<std::string> NextProtos;
};

struct ServerOptions {
  using Duration = std::chrono::nanoseconds;
  // Zero means none. The head's time runs from its first byte; an idle
  // keep-alive connection waits IdleTimeout (ReadHeaderTimeout when zero).
  Duration ReadHeaderTimeout = std::chrono::seconds(10);
  Duration ReadTimeout{0};   // head and body
  Duration WriteTimeout{0};  // from the end of the head to the end of the answer
  Duration IdleTimeout = std::chrono::seconds(120);
  size_t MaxHeaderBytes = size_t{1} << 20;
  // Request bodies above this fail with "http: request body too large"
  // (0: no cap).
  int64_t MaxBodyBytes = 0;
  // Handler threads: 0 means max(64, 4 × cores). Queue: waiting requests.
  size_t Workers = 0;
  size_t QueueSize = 1024;
  // Asio threads: 0 means cores / 2 (at least 1).
  size_t IOThreads = 0;
  // Content-Type sniffed from the first bytes when the handler set none.
  bool SniffContentType = true;
  bool KeepAlives = true;
  // Error lines ("http: panic serving ..."); stderr when unset.
  std::function<void(std::string_view)> ErrorLog;
  // The clock of the Date header.
  std::function<timex::Time()> Now;
  // Parent of every request's context.
  task::Context BaseContext;
};

namespace detail {
class ServerImpl;
}

class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on "host:port" ("127.0.0.1:0", "[::1]:0", ":8080") and serves;
  // returns the bound address.
  Result<std::string> ListenTCP(std::string_view addr);
  // Listens on a Unix socket path (an old socket file there is replaced).
  errorx::Error ListenUnix(const std::string& path);
  Result<std::string> ListenTLS(std::string_view addr, TLSConfig tls);

  // Stops accepting, closes idle connections and waits for active ones
  // to finish their answer; ctx's error when it ends first.
  errorx::Error Shutdown(const task::Context& ctx);
  // Stops accepting and drops every connection (hijacked ones stay).
  void Close();
  // Blocks until Shutdown or Close; returns ErrServerClosed.
  errorx::Error Wait();

 private:
  std::shared_ptr<detail::ServerImpl> impl_;
};

}  // namespace vesk::net::http
