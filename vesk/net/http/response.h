// ResponseWriter is how a handler answers (Go's http.ResponseWriter plus the
// optional interfaces reached through http.ResponseController): header,
// status, body writes, Flush, deadlines and Hijack. Wrappers return the
// writer they wrap from Unwrap, so Flush, deadlines and Hijack reach the
// server's writer through any number of them.
//
// Handler is the function a server calls for each request, on a worker
// thread. A handler that throws AbortHandler ends the request and closes
// the connection without a log line; any other exception is logged.
//
// Thread-safety: a ResponseWriter belongs to its handler's thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/net/http/cookie.h"
#include "vesk/net/http/header.h"
#include "vesk/net/http/request.h"
#include "vesk/net/http/status.h"

namespace vesk::net::http {

const errorx::Error& ErrNotSupported();      // "feature not supported"
const errorx::Error& ErrHijacked();          // "http: connection has been hijacked"
const errorx::Error& ErrBodyNotAllowed();    // "http: request method or response status code does not allow body"
const errorx::Error& ErrContentLength();     // "http: wrote more than the declared Content-Length"
const errorx::Error& ErrServerClosed();      // "http: Server closed"

// Thrown by a handler to abort the answer silently (Go's panic(ErrAbortHandler)).
struct AbortHandler : std::exception {
  const char* what() const noexcept override { return "net/http: abort Handler"; }
};

namespace detail {
struct ConnImpl;
}

// A connection taken over by Hijack: the stream (TCP, TLS or Unix) and
// the bytes already read past the request head. Blocking reads and writes
// for simple takers; websockets take the stream itself.
class Conn {
 public:
  explicit Conn(std::unique_ptr<detail::ConnImpl> impl);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Buffered bytes first, then the stream.
  Result<size_t> Read(std::span<char> buf);
  Result<size_t> Write(std::string_view data);
  void Close();
  std::string RemoteAddr() const;

  detail::ConnImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<detail::ConnImpl> impl_;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  virtual http::Header& Header() = 0;
  // Sends the status and header; later calls do nothing (the first wins).
  // A code outside 100..999 throws std::invalid_argument (Go panics).
  virtual void WriteHeader(int code) = 0;
  // Writes body bytes (WriteHeader(200) first when not yet called).
  virtual Result<size_t> Write(std::string_view data) = 0;

  // The optional features; the default is ErrNotSupported.
  virtual errorx::Error Flush() { return ErrNotSupported(); }
  virtual errorx::Error SetReadDeadline(std::chrono::steady_clock::time_point) { return ErrNotSupported(); }
  virtual errorx::Error SetWriteDeadline(std::chrono::steady_clock::time_point) { return ErrNotSupported(); }
  virtual Result<std::unique_ptr<Conn>> Hijack() { return std::unexpected(ErrNotSupported()); }
  // Told by MaxBytesReader that the body went over its limit: the
  // connection closes after the answer.
  virtual void RequestTooLarge() {}
  // The writer this one wraps, or null.
  virtual ResponseWriter* Unwrap() { return nullptr; }
};

// Go's http.ResponseController: each call tries w, then what it wraps,
// until a writer supports the feature.
errorx::Error Flush(ResponseWriter& w);
errorx::Error SetReadDeadline(ResponseWriter& w, std::chrono::steady_clock::time_point t);
errorx::Error SetWriteDeadline(ResponseWriter& w, std::chrono::steady_clock::time_point t);
Result<std::unique_ptr<Conn>> Hijack(ResponseWriter& w);

using Handler = std::function<void(ResponseWriter& w, Request& r)>;

// Go's http.Error: plain text error answer, nosniff, Content-Length
// dropped.
void Error(ResponseWriter& w, std::string_view error, int code);
// Go's http.NotFound: "404 page not found".
void NotFound(ResponseWriter& w, Request& r);
// Go's http.Redirect: Location resolved against the request path, a short
// HTML body for GET and HEAD.
void Redirect(ResponseWriter& w, const Request& r, std::string_view url, int code);
// Adds a Set-Cookie line (nothing for an invalid cookie name).
void SetCookie(ResponseWriter& w, const Cookie& c);

}  // namespace vesk::net::http
