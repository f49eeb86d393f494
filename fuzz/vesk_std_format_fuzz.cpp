// The script formatter with an arbitrary format and arguments made from the
// input: never a crash, a hang or unbounded output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/std/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk::Value;
  if (size < 2) return 0;
  // The first byte: how many arguments; each takes a kind byte and a value
  // byte from the end of the input; the rest is the format.
  size_t n = data[0] % 8;
  if (size < 1 + 2 * n) return 0;
  std::vector<Value> args;
  const uint8_t* p = data + size - 2 * n;
  for (size_t i = 0; i < n; i++, p += 2) {
    switch (p[0] % 8) {
      case 0: args.push_back(Value::Int(static_cast<int8_t>(p[1]) * 1000003LL)); break;
      case 1: args.push_back(Value::Float(static_cast<double>(p[1]) / 7.0 * (p[0] & 8 ? 1e300 : 1))); break;
      case 2: args.push_back(Value::String(std::string(p[1] % 5, static_cast<char>(p[1])))); break;
      case 3: args.push_back(Value::Rune(static_cast<char32_t>(p[1]) * 4099)); break;
      case 4: args.push_back(Value::NewArrayValues({Value::Int(p[1]), Value::String("x")})); break;
      case 5: {
        Value m = Value::NewMap();
        m.mapValue()->Set(Value::String(std::string(1, static_cast<char>(p[1]))), Value::Bool(p[1] & 1));
        args.push_back(m);
        break;
      }
      case 6: args.push_back(Value::Bytes(std::string(p[1] % 4, static_cast<char>(p[1])))); break;
      default: args.push_back(p[1] & 1 ? Value() : Value::Undefined());
    }
  }
  std::string_view format(reinterpret_cast<const char*>(data + 1), size - 1 - 2 * n);
  std::vector<vesk::text::Arg> list;
  for (const Value& a : args) {
    auto arg = vesk::stdlib::FormatArg(a, false);
    if (!arg) __builtin_trap();
    list.push_back(*arg);
  }
  std::string out = vesk::text::Sprintf(format, std::span<const vesk::text::Arg>(list));
  if (out.size() > (size + 1) * 8 * (vesk::text::kMaxWidth + 64)) __builtin_trap();
  (void)vesk::stdlib::CodeErrorf(500, format, args);
  return 0;
}
