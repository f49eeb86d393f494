#include "vesk/net/http/response.h"

#include <stdexcept>

#include "vesk/vfs/path.h"

namespace vesk::net::http {

const errorx::Error& ErrNotSupported() {
  static const errorx::Error err = errorx::New("feature not supported");
  return err;
}
const errorx::Error& ErrHijacked() {
  static const errorx::Error err = errorx::New("http: connection has been hijacked");
  return err;
}
const errorx::Error& ErrBodyNotAllowed() {
  static const errorx::Error err = errorx::New("http: request method or response status code does not allow body");
  return err;
}
const errorx::Error& ErrContentLength() {
  static const errorx::Error err = errorx::New("http: wrote more than the declared Content-Length");
  return err;
}
const errorx::Error& ErrServerClosed() {
  static const errorx::Error err = errorx::New("http: Server closed", errorx::Kind::Closed);
  return err;
}

namespace {

// Walks the Unwrap chain until a writer supports the feature.
template <class F>
auto untilSupported(ResponseWriter& w, F&& call) {
  ResponseWriter* cur = &w;
  auto r = call(*cur);
  while (true) {
    bool unsupported;
    if constexpr (std::is_same_v<decltype(r), errorx::Error>) {
      unsupported = r.SameAs(ErrNotSupported());
    } else {
      unsupported = !r && r.error().SameAs(ErrNotSupported());
    }
    if (!unsupported) return r;
    cur = cur->Unwrap();
    if (!cur) return r;
    r = call(*cur);
  }
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string hexEscapeNonASCII(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

errorx::Error Flush(ResponseWriter& w) {
  return untilSupported(w, [](ResponseWriter& x) { return x.Flush(); });
}
errorx::Error SetReadDeadline(ResponseWriter& w, std::chrono::steady_clock::time_point t) {
  return untilSupported(w, [&](ResponseWriter& x) { return x.SetReadDeadline(t); });
}
errorx::Error SetWriteDeadline(ResponseWriter& w, std::chrono::steady_clock::time_point t) {
  return untilSupported(w, [&](ResponseWriter& x) { return x.SetWriteDeadline(t); });
}
Result<std::unique_ptr<Conn>> Hijack(ResponseWriter& w) {
  return untilSupported(w, [](ResponseWriter& x) { return x.Hijack(); });
}

void Error(ResponseWriter& w, std::string_view error, int code) {
  auto& h = w.Header();
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body(error);
  body += '\n';
  (void)w.Write(body);
}

void NotFound(ResponseWriter& w, Request&) { Error(w, "404 page not found", StatusNotFound); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view target, int code) {
  std::string loc(target);
  if (auto u = url::Parse(target); u && u->Scheme.empty() && u->Host.empty()) {
    std::string oldpath = r.URL.Path.empty() ? "/" : r.URL.Path;
    if (loc.empty() || loc[0] != '/') loc = oldpath.substr(0, oldpath.rfind('/') + 1) + loc;
    std::string query;
    if (size_t q = loc.find('?'); q != std::string::npos) {
      query = loc.substr(q);
      loc.resize(q);
    }
    bool trailing = !loc.empty() && loc.back() == '/';
    loc = vfs::Clean(loc);
    if (trailing && loc.back() != '/') loc += '/';
    loc += query;
  }
  auto& h = w.Header();
  bool hadCT = h.Has("Content-Type");
  h.Set("Location", hexEscapeNonASCII(loc));
  if (!hadCT && (r.Method == "GET" || r.Method == "HEAD")) h.Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(code);
  if (!hadCT && r.Method == "GET") {
    std::string body = "<a href=\"" + htmlEscape(loc) + "\">" + std::string(StatusText(code)) + "</a>.\n\n";
    (void)w.Write(body);
  }
}

void SetCookie(ResponseWriter& w, const Cookie& c) {
  std::string v = c.String();
  if (!v.empty()) w.Header().Add("Set-Cookie", v);
}

}  // namespace vesk::net::http
