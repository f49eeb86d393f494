#include "vesk/vm/operators.h"

#include <cmath>

#include "vesk/num/num.h"

namespace vesk::vm {

errorx::Error invalidOperation(const Value& a, const Value& b) {
  return errorx::New("Invalid operation on " + a.TypeName() + " and " + b.TypeName());
}

errorx::Error invalidOperation(const Value& a) { return errorx::New("Invalid operation on " + a.TypeName()); }

namespace {

using T = Type;

bool isNil(T t) { return t == T::Null || t == T::Undefined; }
bool isNum(T t) { return t == T::Int || t == T::Float; }

std::unexpected<errorx::Error> refuse(const Value& a, const Value& b) {
  return std::unexpected(invalidOperation(a, b));
}
std::unexpected<errorx::Error> divideByZero() { return std::unexpected(errorx::New("Attempt to divide by zero")); }

// Runes are signed 32-bit code points whose arithmetic wraps at 32 bits.
Value rune32(uint32_t r) { return Value::Rune(static_cast<char32_t>(r)); }
uint32_t runeBits(const Value& v) { return static_cast<uint32_t>(v.ToRune()); }
int32_t runeInt(const Value& v) { return static_cast<int32_t>(runeBits(v)); }

bool oneByte(const Value& s) { return s.type() == T::String && s.Str().size() == 1; }
uint32_t firstByte(const Value& s) { return static_cast<unsigned char>(s.Str()[0]); }

// A string on the left appends (in place when it can, Value::Concat).
Value concat(const Value& a, const Value& b) {
  if (a.type() == T::String) return b.type() == T::String ? Value::Concat(a, b.Str()) : Value::Concat(a, b.String());
  return Value::String(a.String() + b.String());
}

}  // namespace

int64_t concatCharge(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  if (ta == T::Int || ta == T::Float || ta == T::Rune) {
    return tb == T::String ? static_cast<int64_t>(b.Str().size()) + 16 : 0;
  }
  if (ta != T::String) return 0;  // a bool joins text uncharged
  // What the append allocates: nothing in place, else the new body's room.
  switch (tb) {
    case T::String: return Value::ConcatCost(a, b.Str().size());
    case T::Int:
    case T::Float:
    case T::Bool:
    case T::Rune: return Value::ConcatCost(a, 16);
    default: return 0;
  }
}

Result<Value> addValues(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  switch (ta) {
    case T::Null:
    case T::Undefined:
      if (tb == T::Int || tb == T::Float || tb == T::String || tb == T::Rune) return b;
      return refuse(a, b);
    case T::Int:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int: return Value::Int(num::WrapAdd(a.AsInt(), b.AsInt()));
        case T::Float: return Value::Float(a.ToFloat() + b.ToFloat());
        case T::String: return concat(a, b);
        case T::Rune: return rune32(runeBits(a) + runeBits(b));
        default: return refuse(a, b);
      }
    case T::Float:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Float: return Value::Float(a.ToFloat() + b.ToFloat());
        case T::String: return concat(a, b);
        default: return refuse(a, b);
      }
    case T::Bool:
      if (tb == T::String) return concat(a, b);
      return refuse(a, b);
    case T::String:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Float:
        case T::Bool:
        case T::String:
        case T::Rune: return concat(a, b);
        default: return refuse(a, b);
      }
    case T::Rune:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Rune: return rune32(runeBits(a) + runeBits(b));
        case T::String: return concat(a, b);
        default: return refuse(a, b);
      }
    default: return refuse(a, b);
  }
}

Result<Value> subtractValues(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  switch (ta) {
    case T::Null:
    case T::Undefined:
      // The right operand comes back unchanged: null - 5 is 5.
      if (tb == T::Int || tb == T::Float || tb == T::String || tb == T::Rune) return b;
      return refuse(a, b);
    case T::Int:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int: return Value::Int(num::WrapSub(a.AsInt(), b.AsInt()));
        case T::Float: return Value::Float(a.ToFloat() - b.ToFloat());
        default: return refuse(a, b);
      }
    case T::Float:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Float: return Value::Float(a.ToFloat() - b.ToFloat());
        default: return refuse(a, b);
      }
    case T::String: {
      if (!oneByte(a)) return refuse(a, b);
      uint32_t l = firstByte(a);
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Rune: return rune32(l - runeBits(b));
        case T::String:
          if (oneByte(b)) return rune32(l - firstByte(b));
          return refuse(a, b);
        default: return refuse(a, b);
      }
    }
    case T::Rune:
      switch (tb) {
        case T::Null:
        case T::Undefined: return a;
        case T::Int:
        case T::Rune: return rune32(runeBits(a) - runeBits(b));
        case T::String:
          if (oneByte(b)) return rune32(runeBits(a) - firstByte(b));
          return refuse(a, b);
        default: return refuse(a, b);
      }
    default: return refuse(a, b);
  }
}

Result<Value> multiplyValues(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  switch (ta) {
    case T::Null:
    case T::Undefined:
      if (tb == T::Int || tb == T::Float || tb == T::Rune) return Value::Int(0);
      return refuse(a, b);
    case T::Int:
      switch (tb) {
        case T::Null:
        case T::Undefined: return Value::Int(0);
        case T::Int: return Value::Int(num::WrapMul(a.AsInt(), b.AsInt()));
        case T::Float: return Value::Float(a.ToFloat() * b.ToFloat());
        case T::Rune: return rune32(runeBits(a) * runeBits(b));
        default: return refuse(a, b);
      }
    case T::Float:
      switch (tb) {
        case T::Null:
        case T::Undefined: return Value::Int(0);
        case T::Int:
        case T::Float: return Value::Float(a.ToFloat() * b.ToFloat());
        default: return refuse(a, b);
      }
    case T::Rune:
      switch (tb) {
        case T::Null:
        case T::Undefined: return Value::Int(0);
        case T::Int:
        case T::Rune: return rune32(runeBits(a) * runeBits(b));
        default: return refuse(a, b);
      }
    default: return refuse(a, b);
  }
}

Result<Value> divideValues(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  if (ta == T::Int && tb == T::Int) {
    if (b.AsInt() == 0) return divideByZero();
    return Value::Float(static_cast<double>(a.AsInt()) / static_cast<double>(b.AsInt()));
  }
  if (ta == T::Rune || tb == T::Rune) {
    bool leftOk = isNil(ta) || ta == T::Int || ta == T::Rune;
    bool rightOk = tb == T::Int || tb == T::Rune;
    if (!leftOk || !rightOk) return refuse(a, b);
    int32_t d = runeInt(b);
    if (d == 0) return divideByZero();
    int32_t l = runeInt(a);
    // -1 negates with a 32-bit wrap: INT32_MIN / -1 stays INT32_MIN.
    if (d == -1) return rune32(0u - static_cast<uint32_t>(l));
    return rune32(static_cast<uint32_t>(l / d));
  }
  bool leftOk = isNil(ta) || isNum(ta);
  bool rightOk = isNil(tb) || isNum(tb);
  if (!leftOk || !rightOk) return refuse(a, b);
  double d = b.ToFloat();
  if (d == 0) return divideByZero();
  return Value::Float(a.ToFloat() / d);
}

Result<Value> moduloValues(const Value& a, const Value& b) {
  T ta = a.type(), tb = b.type();
  if (ta == T::Int && tb == T::Int) {
    if (b.AsInt() == 0) return divideByZero();
    return Value::Int(num::WrapMod(a.AsInt(), b.AsInt()));
  }
  auto floatRem = [&]() -> Result<Value> {
    if (!(isNil(tb) || isNum(tb))) return refuse(a, b);
    double d = b.ToFloat();
    if (d == 0) return divideByZero();
    return Value::Float(std::fmod(a.ToFloat(), d));
  };
  switch (ta) {
    case T::Null:
    case T::Undefined:
      if (!(isNil(tb) || isNum(tb))) return refuse(a, b);
      if (b.ToFloat() == 0) return divideByZero();
      return Value::Int(0);
    case T::Int:
      if (isNil(tb) || tb == T::Int) {
        int64_t d = b.ToInt();
        if (d == 0) return divideByZero();
        return Value::Int(num::WrapMod(a.AsInt(), d));
      }
      if (tb == T::Float) return floatRem();
      return refuse(a, b);
    case T::Float: return floatRem();
    case T::Rune: {
      if (!(isNil(tb) || tb == T::Int || tb == T::Rune)) return refuse(a, b);
      int32_t d = runeInt(b);
      if (d == 0) return divideByZero();
      if (d == -1) return rune32(0);
      return rune32(static_cast<uint32_t>(runeInt(a) % d));
    }
    default: return refuse(a, b);
  }
}

Result<Value> exponentiateValues(const Value& a, const Value& b) {
  if (!isNum(a.type()) || !isNum(b.type())) return refuse(a, b);
  return Value::Float(std::pow(a.ToFloat(), b.ToFloat()));
}

Result<Value> bitwiseValues(char op, const Value& a, const Value& b) {
  if (a.type() != T::Int || b.type() != T::Int) return refuse(a, b);
  int64_t x = a.AsInt(), y = b.AsInt();
  switch (op) {
    case '&': return Value::Int(x & y);
    case '|': return Value::Int(x | y);
    default: return Value::Int(x ^ y);
  }
}

Result<Value> leftShiftValues(const Value& a, const Value& b) {
  if (a.type() != T::Int || b.type() != T::Int) return refuse(a, b);
  return Value::Int(num::Shl(a.AsInt(), static_cast<uint64_t>(b.AsInt())));
}

Result<Value> rightShiftValues(const Value& a, const Value& b) {
  if (a.type() != T::Int || b.type() != T::Int) return refuse(a, b);
  return Value::Int(num::Shr(a.AsInt(), static_cast<uint64_t>(b.AsInt())));
}

Result<Value> bitwiseNotValue(const Value& a) {
  if (a.type() != T::Int) return std::unexpected(invalidOperation(a));
  return Value::Int(~a.AsInt());
}

Result<Value> incValue(const Value& a, int delta) {
  if (a.type() == T::Int) return Value::Int(num::WrapAdd(a.AsInt(), delta));
  if (a.type() == T::Float) return Value::Float(a.AsFloat() + delta);
  return std::unexpected(invalidOperation(a));
}

namespace {

// The shared part of < and <=; orEqual picks the second table.
Result<Value> compare(const Value& a, const Value& b, bool orEqual) {
  T ta = a.type(), tb = b.type();
  auto answer = [](bool x) { return Value::Bool(x); };
  switch (ta) {
    case T::Null:
    case T::Undefined:
      switch (tb) {
        case T::Int:
        case T::Float: return answer(b.ToFloat() > 0);
        case T::String:
        case T::Rune: return answer(false);
        default: return refuse(a, b);
      }
    case T::Int:
      switch (tb) {
        case T::Null:
        case T::Undefined: return answer(orEqual ? a.AsInt() <= 0 : a.AsInt() < 0);
        case T::Int: return answer(orEqual ? a.AsInt() <= b.AsInt() : a.AsInt() < b.AsInt());
        case T::Float: return answer(orEqual ? a.ToFloat() <= b.ToFloat() : a.ToFloat() < b.ToFloat());
        default: return refuse(a, b);
      }
    case T::Float:
      switch (tb) {
        case T::Null:
        case T::Undefined: {
          int64_t l = a.ToInt();
          return answer(orEqual ? l <= 0 : l < 0);
        }
        case T::Int:
        case T::Float: return answer(orEqual ? a.ToFloat() <= b.ToFloat() : a.ToFloat() < b.ToFloat());
        default: return refuse(a, b);
      }
    case T::String:
      switch (tb) {
        case T::Null:
          if (orEqual) return refuse(a, b);
          return answer(false);
        case T::String: {
          int c = a.Str().compare(b.Str());
          return answer(orEqual ? c <= 0 : c < 0);
        }
        case T::Rune: {
          if (!oneByte(a)) return refuse(a, b);
          int64_t l = firstByte(a), r = runeInt(b);
          return answer(orEqual ? l <= r : l < r);
        }
        default: return refuse(a, b);
      }
    case T::Rune:
      switch (tb) {
        case T::Int:
        case T::Rune: {
          int64_t l = runeInt(a), r = runeInt(b);
          return answer(orEqual ? l <= r : l < r);
        }
        case T::String: {
          if (!oneByte(b)) return refuse(a, b);
          int64_t l = runeInt(a), r = firstByte(b);
          return answer(orEqual ? l <= r : l < r);
        }
        default: return refuse(a, b);
      }
    case T::Object: {
      const HostObject* o = a.hostObject();
      if (tb != T::Object || !o) return refuse(a, b);
      int c = o->Compare(b);
      if (c == -2) return refuse(a, b);
      return answer(orEqual ? c <= 0 : c < 0);
    }
    default: return refuse(a, b);
  }
}

}  // namespace

Result<Value> lessValues(const Value& a, const Value& b) { return compare(a, b, false); }
Result<Value> lessOrEqualValues(const Value& a, const Value& b) { return compare(a, b, true); }

std::string_view typeofWord(const Value& v) {
  switch (v.type()) {
    case T::Null: return "null";
    case T::Undefined: return "undefined";
    case T::Int:
    case T::Float: return "number";
    case T::Bool: return "boolean";
    case T::String:
    case T::Rune: return "string";
    case T::Func:
    case T::NativeFunc: return "function";
    case T::Object: return v.IsFunction() ? "function" : "object";
    default: return "object";
  }
}

}  // namespace vesk::vm
