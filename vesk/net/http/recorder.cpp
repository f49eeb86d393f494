#include "vesk/net/http/recorder.h"

#include <stdexcept>

#include "vesk/net/http/sniff.h"
#include "vesk/text/gofmt.h"

namespace vesk::net::http {

void Recorder::WriteHeader(int code) {
  if (code < 100 || code > 999) throw std::invalid_argument(text::Sprintf("invalid WriteHeader code %v", code));
  if (wroteHeader_) return;
  Code = code;
  wroteHeader_ = true;
  snapshot_ = header_;
}

Result<size_t> Recorder::Write(std::string_view data) {
  if (!wroteHeader_) {
    if (!header_.Has("Content-Type") && header_.Get("Transfer-Encoding").empty()) {
      header_.Set("Content-Type", DetectContentType(data));
    }
    WriteHeader(StatusOK);
  }
  Body.append(data);
  return data.size();
}

errorx::Error Recorder::Flush() {
  if (!wroteHeader_) WriteHeader(StatusOK);
  Flushed = true;
  return errorx::Error();
}

Request NewTestRequest(std::string_view method, std::string_view target, std::string body) {
  if (method.empty()) method = "GET";
  if (!ValidMethod(method)) throw std::invalid_argument("invalid method");
  auto u = url::ParseRequestURI(target);
  if (!u) throw std::invalid_argument("invalid target: " + u.error().Text());
  Request r;
  r.Method = method;
  r.URL = std::move(*u);
  r.RequestURI = target;
  r.Host = r.URL.Host.empty() ? "example.com" : r.URL.Host;
  r.RemoteAddr = "192.0.2.1:1234";
  if (r.URL.Scheme == "https") {
    auto tls = std::make_shared<TLSState>();
    tls->Version = 0x0303;
    tls->HandshakeComplete = true;
    tls->ServerName = r.Host;
    r.TLS = tls;
  }
  r.ContentLength = static_cast<int64_t>(body.size());
  r.Body = std::make_shared<StringBody>(std::move(body));
  return r;
}

}  // namespace vesk::net::http
