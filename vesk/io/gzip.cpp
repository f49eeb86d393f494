#include "vesk/io/gzip.h"

#include <zlib.h>

#include <cstring>

namespace vesk::io {

namespace {

constexpr size_t kChunk = 64 << 10;

Error unexpectedEOF() { return errorx::New("unexpected EOF", errorx::Kind::UnexpectedEOF); }

// One inflate stream for the whole read; reset between members.
struct Inflater {
  z_stream z{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

bool hasGzipMagic(std::string_view in) {
  return in.size() >= 2 && static_cast<uint8_t>(in[0]) == 0x1f && static_cast<uint8_t>(in[1]) == 0x8b;
}

}  // namespace

Result<std::string> Gunzip(std::string_view in, int64_t limit) {
  if (in.empty()) return std::unexpected(errorx::New("EOF", errorx::Kind::EndOfFile));
  if (!hasGzipMagic(in)) return std::unexpected(errorx::New("gzip: invalid header"));
  Inflater inf;
  // 16 + 15: gzip wrapping only, the largest window.
  if (inflateInit2(&inf.z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(errorx::New("gzip: cannot start inflate"));
  inf.open = true;
  std::string out;
  size_t pos = 0;
  char buf[kChunk];
  for (;;) {
    inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + pos));
    // zlib counts input in uInt: feed at most 1 GiB at a time.
    size_t avail = std::min<size_t>(in.size() - pos, size_t{1} << 30);
    inf.z.avail_in = static_cast<uInt>(avail);
    inf.z.next_out = reinterpret_cast<Bytef*>(buf);
    inf.z.avail_out = kChunk;
    int rc = inflate(&inf.z, Z_NO_FLUSH);
    size_t used = avail - inf.z.avail_in;
    pos += used;
    size_t got = kChunk - inf.z.avail_out;
    if (static_cast<int64_t>(out.size() + got) > limit) {
      return std::unexpected(errorx::Errorf("gzip: content exceeds %d bytes", limit));
    }
    out.append(buf, got);
    switch (rc) {
      case Z_OK:
        if (used == 0 && got == 0 && pos == in.size()) return std::unexpected(unexpectedEOF());
        continue;
      case Z_BUF_ERROR:
        // No progress possible: the input ended inside the member.
        if (pos == in.size()) return std::unexpected(unexpectedEOF());
        continue;
      case Z_STREAM_END: {
        if (pos == in.size()) return out;
        // Another member follows; anything else is a bad header.
        if (!hasGzipMagic(in.substr(pos))) return std::unexpected(errorx::New("gzip: invalid header"));
        if (inflateReset(&inf.z) != Z_OK) return std::unexpected(errorx::New("gzip: cannot reset inflate"));
        continue;
      }
      case Z_DATA_ERROR: {
        const char* msg = inf.z.msg ? inf.z.msg : "";
        if (std::strstr(msg, "header") != nullptr) return std::unexpected(errorx::New("gzip: invalid header"));
        if (std::strstr(msg, "check") != nullptr || std::strstr(msg, "length") != nullptr) {
          return std::unexpected(errorx::New("gzip: invalid checksum"));
        }
        return std::unexpected(errorx::Errorf("flate: corrupt input before offset %d", static_cast<int64_t>(pos)));
      }
      case Z_MEM_ERROR: return std::unexpected(errorx::New("gzip: out of memory"));
      default: return std::unexpected(errorx::Errorf("gzip: inflate failed (%d)", rc));
    }
  }
}

Result<std::string> Gzip(std::string_view data) {
  z_stream z{};
  // 16 + 15: a gzip wrapper around the largest window; memory level 8.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(errorx::New("gzip: cannot start deflate"));
  }
  gz_header head{};
  head.time = 0;
  head.os = 255;
  deflateSetHeader(&z, &head);
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  size_t n = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected(errorx::Errorf("gzip: deflate failed (%d)", rc));
  out.resize(n);
  return out;
}

}  // namespace vesk::io
