// The typed operators of the language on two values: arithmetic, bitwise
// operations, shifts, comparisons and typeof. The machine's exec routines
// decide the int-and-int cases inline and call these for every other pair.
// A refusal answers the error text ("Invalid operation on int and bool").
//
// Thread-safety: pure functions of their operands.
#pragma once

#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/value.h"

namespace vesk::vm {

Result<Value> addValues(const Value& a, const Value& b);
// What a + b announces to the memory meter before joining text: 0 when
// it joins none.
int64_t concatCharge(const Value& a, const Value& b);
Result<Value> subtractValues(const Value& a, const Value& b);
Result<Value> multiplyValues(const Value& a, const Value& b);
Result<Value> divideValues(const Value& a, const Value& b);
Result<Value> moduloValues(const Value& a, const Value& b);
Result<Value> exponentiateValues(const Value& a, const Value& b);
// &, | and ^: op is one of those characters.
Result<Value> bitwiseValues(char op, const Value& a, const Value& b);
Result<Value> leftShiftValues(const Value& a, const Value& b);
Result<Value> rightShiftValues(const Value& a, const Value& b);
Result<Value> bitwiseNotValue(const Value& a);
// ++ and -- in place: delta is 1 or -1.
Result<Value> incValue(const Value& a, int delta);
Result<Value> lessValues(const Value& a, const Value& b);
Result<Value> lessOrEqualValues(const Value& a, const Value& b);
// The typeof word ("number", "string", "object"...).
std::string_view typeofWord(const Value& v);

// "Invalid operation on %v and %v" / "Invalid operation on %v".
errorx::Error invalidOperation(const Value& a, const Value& b);
errorx::Error invalidOperation(const Value& a);

}  // namespace vesk::vm
