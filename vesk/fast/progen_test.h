// Random script programs for differential runs of the tiers: typed
// arithmetic and comparisons over values from edge sets (0, -1, the int64
// ends, NaN, both zeros, null, strings, runes), branches, loops and calls.
// A program is a pure function of its choices, so a failing one replays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vesk/compiler.h"
#include "vesk/fast/tier.h"
#include "vesk/vm/vm.h"

namespace vesk::fast {

// Choices from a byte string (the fuzzer's input) or a seed; zero when the
// bytes run out.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit Choices(uint64_t seed) : seed_(seed | 1) {}
  uint32_t next(uint32_t n) {
    if (n == 0) return 0;
    if (data_) return pos_ < size_ ? data_[pos_++] % n : 0;
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<uint32_t>(seed_ % n);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  uint64_t seed_ = 0;
};

inline std::string genValue(Choices& c) {
  static const char* const kValues[] = {
      "0",   "-1",   "1",   "7",           "9223372036854775807", "(-9223372036854775807 - 1)",
      "0.0", "-0.0", "2.5", "(0.0 / 0.0)", "null",                "undefined",
      "\"\"", "\"ab\"", "'x'", "true",        "3",                   "1000000007",
      "2",   "5",    "-3",  "4611686018427387904", "1.5",         "100"
  };
  return kValues[c.next(sizeof(kValues) / sizeof(kValues[0]))];
}

inline std::string genExpr(Choices& c, int depth) {
  static const char* const kVars[] = {"a", "b", "i", "s"};
  static const char* const kOps[] = {" + ", " - ", " * ", " + ", " - ", " * ", " % ", " / "};
  uint32_t k = depth > 2 ? c.next(2) : c.next(5);
  switch (k) {
    case 0: return genValue(c);
    case 1: return kVars[c.next(4)];
    case 2: return "h(" + genExpr(c, depth + 1) + ")";
    default: return "(" + genExpr(c, depth + 1) + kOps[c.next(8)] + genExpr(c, depth + 1) + ")";
  }
}

inline std::string genCond(Choices& c) {
  static const char* const kCmp[] = {" < ", " <= ", " == ", " === ", " != "};
  if (c.next(4) == 0) return genExpr(c, 1);  // a value's truth
  return genExpr(c, 1) + kCmp[c.next(5)] + genExpr(c, 1);
}

inline std::string genStmt(Choices& c, int depth) {
  static const char* const kTargets[] = {"a", "b", "s"};
  switch (depth > 1 ? c.next(3) : c.next(6)) {
    case 0:
    case 1: return std::string(kTargets[c.next(3)]) + " = " + genExpr(c, 0);
    case 2: return "s += " + genExpr(c, 0);
    case 3: return "if (" + genCond(c) + ") { " + genStmt(c, depth + 1) + " } else { " + genStmt(c, depth + 1) + " }";
    case 4: return "for (let j = 0; j < " + std::to_string(c.next(20)) + "; j++) { " + genStmt(c, depth + 1) + " }";
    default: return "a = h(" + genExpr(c, 0) + ")";
  }
}

// A program whose main runs a loop of random statements.
inline std::string GenProgram(Choices& c) {
  std::string src = "function h(x) { if (x < 3) { return x + 1 } return x - 2 }\nfunction main() { let a = " +
                    genValue(c) + "; let b = " + genValue(c) + "; let s = " + genValue(c) +
                    "; for (let i = 0; i < " + std::to_string(1 + c.next(30)) + "; i++) {";
  uint32_t n = 1 + c.next(6);
  for (uint32_t k = 0; k < n; k++) src += " " + genStmt(c, 0) + ";";
  src += " } return [a, b, s] }\n";
  return src;
}

// The run's result, error and step count as one text, its functions
// prepared first or left cold.
inline std::string RunTier(const std::string& src, bool prepared) {
  auto p = CompileStr(src);
  if (!p) return "compile: " + p.error().Text();
  std::shared_ptr<Program> prog(std::move(*p));
  if (prepared) {
    for (const auto& f : prog->Functions) {
      if (f) Compiled(*f);
    }
  }
  auto vm = vm::NewVM(prog);
  if (auto r = vm->Initialize(); !r) return "init: " + r.error().Text();
  vm->StatsEnabled = true;
  vm->MaxSteps = 200000;
  vm->ResetSteps();
  auto r = vm->RunFunc("main");
  std::string out = r ? r->String() : "error: " + r.error().Text();
  if (r && r->type() == Type::Array) {
    out.clear();
    for (const Value& v : r->ToArray()) out += v.TypeName() + ":" + v.String() + ",";
  }
  return out + " steps " + std::to_string(vm->Steps());
}

}  // namespace vesk::fast
