#include "pkg/httpbody/httpbody.h"

#include <openssl/sha.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

#include "vesk/text/gofmt.h"

namespace pkg::httpbody {
namespace {

constexpr size_t kDeflateOut = 65536;

constexpr std::string_view kCompressible[] = {
    "text/html",        "text/css",         "text/plain",      "text/javascript", "application/javascript",
    "application/json", "application/manifest+json", "application/xml", "text/xml", "image/svg+xml",
};

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalFoldASCII(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Where bytes go: the response writer, straight or with the moving deadline,
// or a buffer (the kept cache).
class Out {
 public:
  virtual ~Out() = default;
  virtual Error Put(std::string_view data) = 0;
};

class DeadlineOut final : public Out {
 public:
  DeadlineOut(http::ResponseWriter& w, bool moving) : w_(w), moving_(moving) {}
  Error Put(std::string_view data) override {
    if (moving_) {
      auto at = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineStepSeconds);
      if (Error err = http::SetWriteDeadline(w_, at)) return vesk::errorx::Wrap(err, "move write deadline");
    }
    auto n = w_.Write(data);
    if (!n) return n.error();
    return {};
  }

 private:
  http::ResponseWriter& w_;
  bool moving_;
};

class StringOut final : public Out {
 public:
  explicit StringOut(std::string& s) : s_(s) {}
  Error Put(std::string_view data) override {
    s_.append(data);
    return {};
  }

 private:
  std::string& s_;
};

// newMovingDeadline: the first deadline is set here; a writer that cannot
// take one is written to as it is.
vesk::Result<DeadlineOut> newMovingDeadline(http::ResponseWriter& w) {
  auto at = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineStepSeconds);
  Error err = http::SetWriteDeadline(w, at);
  if (!err) return DeadlineOut(w, true);
  if (err.SameAs(http::ErrNotSupported())) return DeadlineOut(w, false);
  return std::unexpected(vesk::errorx::Wrap(err, "set write deadline"));
}

Error writeInParts(Out& out, std::string_view body) {
  while (!body.empty()) {
    size_t n = std::min(body.size(), kPartSize);
    if (Error err = out.Put(body.substr(0, n))) return vesk::errorx::Wrap(err, "write body");
    body.remove_prefix(n);
  }
  return {};
}

bool shouldCompress(int64_t size, std::string_view contentType, const http::Request& r) {
  return size >= int64_t(kMinCompress) && IsCompressibleType(contentType) && AcceptsGzip(r);
}

}  // namespace

namespace detail {

// One gzip stream and its output buffer, reused across answers.
struct Deflater {
  z_stream zs{};
  std::unique_ptr<char[]> out{new char[kDeflateOut]};
  bool ok = false;

  Deflater() { ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ok) deflateEnd(&zs);
  }

  // Feeds data (flush Z_NO_FLUSH) or finishes (Z_FINISH), passing every full
  // output buffer on.
  Error run(std::string_view data, int flush, Out& out) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    for (;;) {
      zs.next_out = reinterpret_cast<Bytef*>(out_ptr());
      zs.avail_out = uInt(kDeflateOut);
      int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) return vesk::errorx::New("gzip: stream error");
      size_t have = kDeflateOut - zs.avail_out;
      if (have > 0) {
        if (Error err = out.Put(std::string_view(out_ptr(), have))) return err;
      }
      if (flush == Z_FINISH) {
        if (rc == Z_STREAM_END) return {};
      } else if (zs.avail_in == 0 && zs.avail_out != 0) {
        return {};
      }
    }
  }
  char* out_ptr() { return out.get(); }

  Error Write(std::string_view body, Out& out) {
    while (!body.empty()) {
      size_t n = std::min(body.size(), kPartSize);
      if (Error err = run(body.substr(0, n), Z_NO_FLUSH, out)) return err;
      body.remove_prefix(n);
    }
    return {};
  }
  Error Close(Out& out) { return run({}, Z_FINISH, out); }
};

}  // namespace detail

// Returns the gzip stream to the pool on every way out.
struct PooledDeflater {
  Writer& owner;
  std::unique_ptr<detail::Deflater> d;
  explicit PooledDeflater(Writer& w) : owner(w), d(w.getGzipWriter()) {}
  ~PooledDeflater() { owner.putGzipWriter(std::move(d)); }
};

bool IsCompressibleType(std::string_view contentType) {
  size_t semi = contentType.find(';');
  if (semi != std::string_view::npos) contentType = contentType.substr(0, semi);
  contentType = trimBlanks(contentType);
  for (std::string_view t : kCompressible) {
    if (equalFoldASCII(contentType, t)) return true;
  }
  return false;
}

bool AcceptsGzip(const http::Request& r) {
  std::string value = r.Header.Get("Accept-Encoding");
  std::string_view rest = value;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view elem = rest.substr(0, comma);
    std::string_view coding = elem, params;
    if (size_t semi = elem.find(';'); semi != std::string_view::npos) {
      coding = elem.substr(0, semi);
      params = elem.substr(semi + 1);
    }
    coding = trimBlanks(coding);
    if (equalFoldASCII(coding, "gzip") || coding == "*") {
      std::string p;
      for (char c : trimBlanks(params)) {
        if (c != ' ') p.push_back(c);
      }
      return p != "q=0";
    }
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

Writer::Writer() = default;
Writer::~Writer() = default;

std::unique_ptr<detail::Deflater> Writer::getGzipWriter() {
  {
    std::lock_guard lock(poolMu_);
    if (!pool_.empty()) {
      auto d = std::move(pool_.back());
      pool_.pop_back();
      deflateReset(&d->zs);
      return d;
    }
  }
  return std::make_unique<detail::Deflater>();
}

void Writer::putGzipWriter(std::unique_ptr<detail::Deflater> d) {
  if (!d || !d->ok) return;
  // Reset now so an idle stream holds nothing of the finished answer.
  deflateReset(&d->zs);
  std::lock_guard lock(poolMu_);
  if (pool_.size() < kIdleGzipWriters) pool_.push_back(std::move(d));
}

Error Writer::Write(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body) {
  return write(w, r, status, body, false);
}

Error Writer::WriteKept(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body) {
  return write(w, r, status, body, true);
}

Error Writer::write(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body, bool keep) {
  std::string contentType = w.Header().Get("Content-Type");
  auto out = newMovingDeadline(w);
  if (!out) return out.error();
  bool compressible = IsCompressibleType(contentType);
  if (compressible) w.Header().Add("Vary", "Accept-Encoding");
  bool compress = compressible && body.size() >= kMinCompress && AcceptsGzip(r);

  if (compress && keep) {
    auto gz = keptGzip(body);
    if (!gz) return gz.error();
    w.Header().Set("Content-Encoding", "gzip");
    w.Header().Set("Content-Length", std::to_string((*gz)->size()));
    w.WriteHeader(status);
    return writeInParts(*out, **gz);
  }
  if (compress) {
    w.Header().Set("Content-Encoding", "gzip");
    w.WriteHeader(status);
    PooledDeflater gz(*this);
    if (!gz.d->ok) return vesk::errorx::Wrap(vesk::errorx::New("gzip: init failed"), "gzip body");
    if (Error err = gz.d->Write(body, *out)) return vesk::errorx::Wrap(err, "gzip body");
    if (Error err = gz.d->Close(*out)) return vesk::errorx::Wrap(err, "gzip close");
    return {};
  }
  if (!body.empty()) w.Header().Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(status);
  return writeInParts(*out, body);
}

Error Writer::Stream(http::ResponseWriter& w, const http::Request& r, int status, http::Body& reader, int64_t size) {
  std::string contentType = w.Header().Get("Content-Type");
  auto out = newMovingDeadline(w);
  if (!out) return out.error();
  bool compressible = IsCompressibleType(contentType);
  if (compressible) w.Header().Add("Vary", "Accept-Encoding");
  bool compress = shouldCompress(size, contentType, r);

  if (compress) {
    w.Header().Set("Content-Encoding", "gzip");
    w.WriteHeader(status);
    PooledDeflater gz(*this);
    if (!gz.d->ok) return vesk::errorx::Wrap(vesk::errorx::New("gzip: init failed"), "gzip body");
    std::string buf(kPartSize, '\0');
    for (;;) {
      http::ReadResult rr = reader.Read(std::span<char>(buf.data(), buf.size()));
      if (rr.n > 0) {
        if (Error err = gz.d->Write(std::string_view(buf.data(), rr.n), *out)) {
          return vesk::errorx::Wrap(err, "gzip body");
        }
      }
      if (rr.err) {
        if (rr.err.kind() == vesk::errorx::Kind::EndOfFile) break;
        return vesk::errorx::Wrap(rr.err, "gzip body");
      }
    }
    if (Error err = gz.d->Close(*out)) return vesk::errorx::Wrap(err, "gzip close");
    return {};
  }
  if (size > 0) w.Header().Set("Content-Length", std::to_string(size));
  w.WriteHeader(status);
  // One bounded buffer; every chunk passes the deadline writer.
  std::unique_ptr<char[]> buf(new char[kPartSize]);
  for (;;) {
    http::ReadResult rr = reader.Read(std::span<char>(buf.get(), kPartSize));
    if (rr.n > 0) {
      if (Error err = out->Put(std::string_view(buf.get(), rr.n))) return vesk::errorx::Wrap(err, "write body");
    }
    if (rr.err) {
      if (rr.err.kind() == vesk::errorx::Kind::EndOfFile) return {};
      return vesk::errorx::Wrap(rr.err, "write body");
    }
    if (rr.n == 0) {
      // A reader that yields nothing and no error would spin; treat it as
      // the end.
      return {};
    }
  }
}

vesk::Result<std::shared_ptr<const std::string>> Writer::keptGzip(std::string_view body) {
  std::array<unsigned char, 32> digest;
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data());
  {
    std::lock_guard lock(keptMu_);
    if (auto it = kept_.find(digest); it != kept_.end()) return it->second;
  }
  auto gz = std::make_shared<std::string>();
  gz->reserve(body.size() / 3 + 64);
  {
    PooledDeflater d(*this);
    if (!d.d->ok) return std::unexpected(vesk::errorx::Wrap(vesk::errorx::New("gzip: init failed"), "gzip body"));
    StringOut out(*gz);
    if (Error err = d.d->Write(body, out)) return std::unexpected(vesk::errorx::Wrap(err, "gzip body"));
    if (Error err = d.d->Close(out)) return std::unexpected(vesk::errorx::Wrap(err, "gzip close"));
  }
  std::shared_ptr<const std::string> stored = std::move(gz);
  std::lock_guard lock(keptMu_);
  keptCompressions_++;
  // The whole cache is dropped at once when it would pass the limit.
  if (keptTotal_ + stored->size() > kKeptLimit) {
    kept_.clear();
    keptTotal_ = 0;
  }
  if (stored->size() <= kKeptLimit) {
    auto [it, inserted] = kept_.emplace(digest, stored);
    if (inserted) keptTotal_ += stored->size();
  }
  return stored;
}

size_t Writer::KeptBytes() const {
  std::lock_guard lock(keptMu_);
  return keptTotal_;
}

uint64_t Writer::KeptCompressions() const {
  std::lock_guard lock(keptMu_);
  return keptCompressions_;
}

}  // namespace pkg::httpbody
