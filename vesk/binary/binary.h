// The compiled-program file: a program stored without its sources and
// loaded again.
//
// Layout: a gzip stream whose content is, big-endian throughout,
//   mask (int32; its low byte masks every text) | "SIM v1" text |
//   attributes | enums | classes | functions | constants | files |
//   resources | EOF word
// Every item opens with a section word: bits 0..4 the SectionType, bits
// 5..63 a length (records of a list, bytes of a text or byte field, 0 for a
// fixed-width value). Texts are XORed with the mask byte, byte fields are
// not. Host functions are stored by registered name and mapped to this
// process's slots on reading. Model fields the file keeps in 32 bits are
// sign-extended on reading; the writer refuses values that do not fit.
//
// Reading is defensive: the content is capped, every declared count and
// length is checked against the bytes present, and the program is verified
// (VerifyProgram, loaded mode) before it is returned.
//
// Thread-safety: Read, Load and Write use only their arguments and the
// read-only host-function table; any number may run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/vm/hooks.h"

namespace vesk::binary {

enum class SectionType : uint8_t {
  section_attributes = 0,
  section_build = 1,
  section_enums = 2,
  section_enumValues = 3,
  section_classes = 4,
  section_classFunctions = 5,
  section_classFields = 6,
  section_functions = 7,
  section_registers = 8,
  section_instructions = 9,
  section_constants = 10,
  section_positions = 11,
  section_files = 12,
  section_resources = 13,
  section_sources = 14,
  section_sourceLines = 15,
  section_string = 16,
  section_bytes = 17,
  section_kInt = 18,
  section_kFloat = 19,
  section_kBool = 20,
  section_kString = 21,
  section_kNull = 22,
  section_kUndefined = 23,
  section_kRune = 24,
  section_EOF = 25,
};
using enum SectionType;

// "section_enums"; "SectionType(N)" above 25.
std::string SectionTypeString(SectionType t);

// The most decompressed content a read accepts by default.
inline constexpr int64_t kMaxContent = int64_t{256} << 20;

struct ReadOptions {
  int64_t maxContent = kMaxContent;
  // Asked for the decompressed size before the content is parsed (a VM's
  // memory meter); an error stops the read.
  std::function<Error(int64_t bytes)> charge;
};

// A program read from a compiled-program file.
Result<std::shared_ptr<Program>> Read(vm::Reader& r, const ReadOptions& opts = {});
// The same over bytes held in memory.
Result<std::shared_ptr<Program>> Load(std::string_view data, const ReadOptions& opts = {});

// Writes p as a compiled-program file. Nothing reaches w when the program
// cannot be encoded.
Result<void> Write(vm::Writer& w, const Program& p);
// The file as bytes.
Result<std::string> Encode(const Program& p);
// The file's content before compression, with no mask: the same bytes for
// equal programs, for hashing. Not a readable file.
Result<std::string> UnmaskedContent(const Program& p);

}  // namespace vesk::binary
