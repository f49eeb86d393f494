// Recorder is a ResponseWriter that keeps what a handler wrote, for tests
// (Go's httptest.ResponseRecorder), and NewTestRequest makes a request as
// the server would hand it to a handler (Go's httptest.NewRequest).
//
// Thread-safety: one handler at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/net/http/response.h"

namespace vesk::net::http {

class Recorder final : public ResponseWriter {
 public:
  int Code = StatusOK;
  std::string Body;
  bool Flushed = false;

  http::Header& Header() override { return header_; }
  void WriteHeader(int code) override;
  vesk::Result<size_t> Write(std::string_view data) override;
  errorx::Error Flush() override;

  bool WroteHeader() const { return wroteHeader_; }
  // The header as it was when the status was written (later changes to
  // Header() do not show, as on the wire).
  const http::Header& HeaderMap() const { return wroteHeader_ ? snapshot_ : header_; }

 private:
  http::Header header_;
  http::Header snapshot_;
  bool wroteHeader_ = false;
};

// A server-side request for target ("/path?q" or "https://host/path"):
// Host "example.com" unless the target names one, RemoteAddr
// "192.0.2.1:1234", TLS state for https targets, the body (may be empty).
// A bad method or target throws std::invalid_argument (a test fault).
Request NewTestRequest(std::string_view method, std::string_view target, std::string body = {});

}  // namespace vesk::net::http
