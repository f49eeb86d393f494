#include "vesk/net/http/body.h"
#include "vesk/net/http/response.h"

#include <algorithm>
#include <cstring>

namespace vesk::net::http {

const errorx::Error& EndOfBody() {
  static const errorx::Error err = errorx::New("EOF", errorx::Kind::EndOfFile);
  return err;
}

const errorx::Error& ErrBodyTooLarge() {
  static const errorx::Error err = errorx::New("http: request body too large");
  return err;
}

ReadResult StringBody::Read(std::span<char> buf) {
  size_t n = std::min(buf.size(), text_.size() - off_);
  if (n > 0) std::memcpy(buf.data(), text_.data() + off_, n);
  off_ += n;
  return {n, off_ == text_.size() ? EndOfBody() : errorx::Error()};
}

Result<std::string> ReadAll(Body& body, size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    ReadResult r = body.Read(buf);
    if (out.size() + r.n > limit) return std::unexpected(ErrBodyTooLarge());
    out.append(buf, r.n);
    if (r.err) {
      if (r.err.kind() == errorx::Kind::EndOfFile) return out;
      return std::unexpected(r.err);
    }
  }
}

ReadResult MaxBytesReader::Read(std::span<char> buf) {
  if (err_) return {0, err_};
  if (buf.empty()) return {};
  // Read one byte more than allowed to tell "exactly n" from "more than n".
  size_t want = std::min<int64_t>(static_cast<int64_t>(buf.size()), left_ + 1);
  ReadResult r = inner_->Read(buf.first(want));
  if (static_cast<int64_t>(r.n) <= left_) {
    left_ -= static_cast<int64_t>(r.n);
    if (r.err) err_ = r.err;
    return r;
  }
  size_t n = static_cast<size_t>(left_);
  left_ = 0;
  err_ = ErrBodyTooLarge();
  for (ResponseWriter* w = w_; w; w = w->Unwrap()) w->RequestTooLarge();
  return {n, err_};
}

}  // namespace vesk::net::http
