// Gzip streams over zlib (the compiled-program file, HTTP bodies).
//
// Reading accepts any valid gzip stream of one or more members (they are
// joined, as gzip readers do) and stops with an error once the decompressed
// content would pass a cap, so a small hostile file cannot claim unbounded
// memory. Writing makes one member at the default level with an empty
// header: no name, comment or extra field, time 0, operating system 255.
//
// Thread-safety: the functions work only on their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::io {

// The decompressed content of a gzip stream; "gzip: content exceeds %d
// bytes" past limit. Corrupt input gives the decompressor's error
// ("gzip: invalid header", "gzip: invalid checksum", "flate: corrupt
// input", "unexpected EOF").
Result<std::string> Gunzip(std::string_view compressed, int64_t limit);

// A gzip stream of data.
Result<std::string> Gzip(std::string_view data);

}  // namespace vesk::io
