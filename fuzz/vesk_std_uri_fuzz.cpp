// decodeURIComponent and encodeURIComponent rows on any text: a value or
// the escape error, never a crash; decoding an encoding gives the text back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/std/tables_regex.h"
#include "vesk/vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vesk::Value;
  static vesk::vm::VM machine(std::make_shared<vesk::Program>());
  static const vesk::NativeFunction* enc = &vesk::stdlib::ConvertRows()[0];
  static const vesk::NativeFunction* dec = &vesk::stdlib::ConvertRows()[1];
  std::string s(reinterpret_cast<const char*>(data), size);
  std::vector<Value> args{Value::String(s)};
  (void)dec->Function(Value(), args, machine);
  auto e = enc->Function(Value(), args, machine);
  if (!e) __builtin_trap();
  std::vector<Value> back{*e};
  auto d = dec->Function(Value(), back, machine);
  if (!d || d->Str() != s) __builtin_trap();
  return 0;
}
