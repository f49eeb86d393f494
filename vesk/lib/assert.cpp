#include "vesk/lib/assert.h"

#include "vesk/vm/json.h"

namespace vesk::lib {

std::string showAssertMessage(std::string_view msg, std::span<const text::Arg> args) {
  std::string format(msg);
  if (format.find("%s") == std::string::npos && format.find("%v") == std::string::npos) format += ": %s";
  return text::Sprintf(format, args);
}

bool areEqual(const Value& a, const Value& b) {
  if (Equals(a, b)) return true;
  const ArrayObject* x = a.arrayObject();
  const ArrayObject* y = b.arrayObject();
  if (!x || !y || x->Array.size() != y->Array.size()) return false;
  for (size_t i = 0; i < x->Array.size(); i++) {
    if (!Equals(y->Array[i], x->Array[i])) return false;
  }
  return true;
}

std::string serializeOrErr(const Value& v) {
  auto s = vm::JSON(v);
  return s ? *s : s.error().Text();
}

}  // namespace vesk::lib
