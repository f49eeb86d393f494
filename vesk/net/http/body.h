// Body is a stream of bytes pulled by its reader: a request body on the
// server, a response body on the client. Read returns the bytes read and an
// error: EOF (kind EndOfFile) at the end, which may come with n > 0.
//
// Thread-safety: one reader at a time; Close may come from another thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::net::http {

struct ReadResult {
  size_t n = 0;
  errorx::Error err;
};

// io.EOF.
const errorx::Error& EndOfBody();
// "http: request body too large" (MaxBytesReader and the server's cap).
const errorx::Error& ErrBodyTooLarge();

class Body {
 public:
  virtual ~Body() = default;
  virtual ReadResult Read(std::span<char> buf) = 0;
  // Stops the stream early; later reads fail. Idempotent.
  virtual void Close() {}
};

// A body over a fixed text.
class StringBody final : public Body {
 public:
  explicit StringBody(std::string text) : text_(std::move(text)) {}
  ReadResult Read(std::span<char> buf) override;

 private:
  std::string text_;
  size_t off_ = 0;
};

// Reads to the end; more than limit bytes fail with ErrBodyTooLarge.
Result<std::string> ReadAll(Body& body, size_t limit = SIZE_MAX);

class ResponseWriter;

// Go's MaxBytesReader: reads past n bytes fail with "http: request body too
// large", and w (when given) closes the connection after its answer.
class MaxBytesReader final : public Body {
 public:
  MaxBytesReader(ResponseWriter* w, std::shared_ptr<Body> inner, int64_t n)
      : w_(w), inner_(std::move(inner)), left_(n) {}
  ReadResult Read(std::span<char> buf) override;
  void Close() override { inner_->Close(); }

 private:
  ResponseWriter* w_;
  std::shared_ptr<Body> inner_;
  int64_t left_;
  errorx::Error err_;
};

}  // namespace vesk::net::http
