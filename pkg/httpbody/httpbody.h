// The body writer through which every answer of the server leaves: it
// gzips a body when that is worthwhile (size, type, Accept-Encoding), keeps
// the compressed form of bodies sent again and again, writes in parts of at
// most 256 KiB and moves the connection's write deadline forward before
// every part, so a slow but steady reader is served to the end while a
// client that stops reading is cut off.
//
// The caller sets Content-Type and its other headers first; the writer adds
// only Vary, Content-Encoding and Content-Length, then writes the status.
//
// A Writer owns its pool of gzip streams and its kept-gzip cache; the
// server that owns it shares it between all its requests.
//
// Thread-safety: a Writer may be used from any number of threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/net/http/body.h"
#include "vesk/net/http/request.h"
#include "vesk/net/http/response.h"

namespace pkg::httpbody {

namespace http = vesk::net::http;
using vesk::errorx::Error;

inline constexpr size_t kMinCompress = 1024;
inline constexpr size_t kPartSize = 262144;
inline constexpr int kDeadlineStepSeconds = 120;
inline constexpr size_t kIdleGzipWriters = 8;
inline constexpr size_t kKeptLimit = 67108864;

// The content type, cut at ";", trimmed and lower-cased, is one of the
// compressible media types.
bool IsCompressibleType(std::string_view contentType);
// The first Accept-Encoding element naming gzip or * decides; it refuses
// only with exactly "q=0".
bool AcceptsGzip(const http::Request& r);

namespace detail {
struct Deflater;
}

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes a body held in memory, gzipped while it is written when that
  // applies (no Content-Length then).
  Error Write(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body);
  // As Write, but the gzip form comes from (or goes into) the kept cache and
  // goes out with its exact Content-Length: for assets that never change
  // under their name.
  Error WriteKept(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body);
  // Copies everything the reader yields; size is the length when known, 0
  // or less when not (such a stream is never compressed). The caller owns
  // and closes the reader.
  Error Stream(http::ResponseWriter& w, const http::Request& r, int status, http::Body& reader, int64_t size);

  // Bytes of compressed data in the kept cache (for tests and metrics).
  size_t KeptBytes() const;
  // How many times a kept body was compressed (for tests and metrics).
  uint64_t KeptCompressions() const;

 private:
  friend struct PooledDeflater;
  Error write(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body, bool keep);
  vesk::Result<std::shared_ptr<const std::string>> keptGzip(std::string_view body);
  std::unique_ptr<detail::Deflater> getGzipWriter();
  void putGzipWriter(std::unique_ptr<detail::Deflater> d);

  std::mutex poolMu_;
  std::vector<std::unique_ptr<detail::Deflater>> pool_;

  mutable std::mutex keptMu_;
  std::map<std::array<unsigned char, 32>, std::shared_ptr<const std::string>> kept_;
  size_t keptTotal_ = 0;
  uint64_t keptCompressions_ = 0;
};

}  // namespace pkg::httpbody
