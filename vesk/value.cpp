#include "vesk/value.h"

#include "vesk/text/numfmt.h"

namespace vesk {

std::string TypeString(Type t) {
  static constexpr std::string_view kNames[] = {"null",  "undefined", "int",   "float",  "bool",
                                                "bytes", "string",    "array", "map",    "function",
                                                "enum",  "nativeFunction", "rune", "object"};
  auto i = static_cast<size_t>(t);
  if (i < std::size(kNames)) return std::string(kNames[i]);
  return "Type(" + text::Itoa(static_cast<int64_t>(i)) + ")";
}

Value Value::String(std::string s) {
  Value v(Type::String, 0);
  v.p_ = new StrRep(std::move(s));
  v.rep_ = kCounted;
  return v;
}

void Value::release() {
  if (rep_ != kCounted) return;
  auto* h = static_cast<HeapObject*>(p_);
  if (h->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Only strings are counted in the constant kinds.
    delete static_cast<StrRep*>(h);
  }
  clear();
}

std::string Value::String() const {
  switch (tag_) {
    case Type::Null: return "null";
    case Type::Undefined: return "undefined";
    case Type::Int: return text::Itoa(n_);
    case Type::Float: return text::FormatG(AsFloat());
    case Type::Bool: return n_ ? "true" : "false";
    case Type::String: return std::string(Str());
    case Type::Rune: return text::Itoa(n_);
    case Type::Func: return "function " + text::Itoa(n_);
    case Type::Enum: return "enum " + text::Itoa(n_);
    default: return TypeString(tag_);
  }
}

}  // namespace vesk
