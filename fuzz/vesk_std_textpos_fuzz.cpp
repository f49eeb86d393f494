// Character positions over arbitrary bytes: the string rows that take
// positions, and accent folding, never crash and stay inside the text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vesk/compiler.h"
#include "vesk/std/register.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"
#include "vesk/vm/vm.h"

namespace {

vesk::vm::VM& testVM() {
  static auto prog = std::shared_ptr<vesk::Program>(std::move(*vesk::CompileStr("function f() {}")));
  static vesk::vm::VM vm(prog);
  return vm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk::Value;
  if (size < 3) return 0;
  int64_t a = static_cast<int8_t>(data[0]), b = static_cast<int8_t>(data[1]);
  std::string s(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t off = vesk::text::utf8::RuneOffset(s, a);
  if (off > s.size()) __builtin_trap();
  std::string folded = vesk::text::RemoveAccents(s);
  if (!vesk::text::utf8::ValidString(folded)) __builtin_trap();
  Value text = Value::String(s);
  static const char* rows[] = {
      "String.prototype.substring", "String.prototype.slice",    "String.prototype.runeSubstring",
      "String.prototype.indexOf",   "String.prototype.lastIndexOf", "String.prototype.cut",
      "String.prototype.charAt",    "String.prototype.at",       "String.prototype.take",
      "String.prototype.padStart",  "String.prototype.includes", "String.prototype.codePointAt",
  };
  auto table = vesk::stdlib::StringTable();
  for (const char* name : rows) {
    for (const auto& row : table.rows) {
      if (row.Name != name) continue;
      Value args2[2] = {Value::Int(a), Value::Int(b)};
      Value strArgs[2] = {Value::String(s.substr(0, static_cast<size_t>(b & 3))), Value::Int(a)};
      bool textFirst = row.Name.find("indexOf") != std::string::npos || row.Name.find("cut") != std::string::npos ||
                       row.Name.find("includes") != std::string::npos;
      size_t n = row.Arguments == 1 ? 1 : 2;
      std::span<Value> args(textFirst ? strArgs : args2, n);
      try {
        auto r = row.Function(text, args, testVM());
        if (r && r->type() == vesk::Type::String && r->Str().size() > s.size() + 512) __builtin_trap();
      } catch (const vesk::TypeError&) {
      }
    }
  }
  return 0;
}
