// Optional<T>: a value that may be absent, reading SQL NULL and JSON null
// (and the empty JSON string) as absent. Used for model identifiers
// (T = int64_t) and for switches (T = bool); double also works.
// Unlike std::optional, Val survives when a NULL is scanned: only Valid is
// cleared.
//
// Thread-safe: a value type; Scan and UnmarshalJSON change it in place.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "vesk/errorx/error.h"
#include "vesk/types/driver.h"

namespace vesk::types {

// Get() on an absent value: a programming error of the caller. Package
// boundaries catch it and turn it into an error value.
class OptionalNoneError : public std::logic_error {
 public:
  OptionalNoneError() : std::logic_error("Optional.Get() called on None value") {}
};

namespace detail {

// The Go name of T for "%T" in messages.
template <class T>
constexpr std::string_view ElemTypeName() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_same_v<T, double>) return "float64";
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return "int";
}

// JSON decoding of one element; errors as Go's decoder words them.
Result<int64_t> JSONInt(std::string_view data);
Result<bool> JSONBool(std::string_view data);
Result<double> JSONFloat(std::string_view data);
std::string JSONFloatText(double v);

}  // namespace detail

template <class T>
struct Optional {
  static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, bool> || std::is_same_v<T, double>,
                "Optional holds int64_t, bool or double");

  T Val{};
  bool Valid = false;

  static Optional Some(T v) { return Optional{v, true}; }
  static Optional None() { return Optional{}; }

  bool IsSome() const { return Valid; }
  bool IsNone() const { return !Valid; }

  // Precondition: present; throws OptionalNoneError otherwise.
  T Get() const {
    if (!Valid) throw OptionalNoneError();
    return Val;
  }
  T GetOr(T def) const { return Valid ? Val : def; }
  Optional OrElse(const Optional& other) const { return Valid ? *this : other; }
  template <class F>
  Optional Map(F&& f) const {
    if (!Valid) return None();
    return Some(f(Val));
  }
  // A fresh copy of the element, or null.
  std::unique_ptr<T> Ptr() const { return Valid ? std::make_unique<T>(Val) : nullptr; }

  // SQL NULL makes it absent (Val kept); T itself, or for an integer an
  // int64/uint64 (bit pattern kept), or for a bool an int64 (non-zero is
  // true), makes it present. Errors: "cannot scan %T into Optional[%T]".
  Result<void> Scan(const DriverValue& v) {
    if (std::holds_alternative<std::monostate>(v)) {
      Valid = false;
      return {};
    }
    if constexpr (std::is_same_v<T, int64_t>) {
      if (auto* i = std::get_if<int64_t>(&v)) return set(*i);
      if (auto* u = std::get_if<uint64_t>(&v)) return set(static_cast<int64_t>(*u));
    } else if constexpr (std::is_same_v<T, bool>) {
      if (auto* b = std::get_if<bool>(&v)) return set(*b);
      if (auto* i = std::get_if<int64_t>(&v)) return set(*i != 0);
    } else {
      if (auto* d = std::get_if<double>(&v)) return set(*d);
    }
    return std::unexpected(errorx::New(
        text::Sprintf("cannot scan %s into Optional[%s]", DriverTypeName(v), detail::ElemTypeName<T>())));
  }

  // The element (an integer as int64) or SQL NULL.
  DriverValue Value() const {
    if (!Valid) return std::monostate{};
    return Val;
  }

  std::string MarshalJSON() const {
    if (!Valid) return "null";
    if constexpr (std::is_same_v<T, bool>) return Val ? "true" : "false";
    if constexpr (std::is_same_v<T, int64_t>) return std::to_string(Val);
    if constexpr (std::is_same_v<T, double>) return detail::JSONFloatText(Val);
  }

  // null and "" make it absent; anything else is decoded as T (the
  // decoder's error is returned unchanged).
  Result<void> UnmarshalJSON(std::string_view data) {
    if (data == "null" || data == "\"\"") {
      Valid = false;
      return {};
    }
    auto v = decode(data);
    if (!v) return std::unexpected(std::move(v).error());
    Val = *v;
    Valid = true;
    return {};
  }

 private:
  Result<void> set(T v) {
    Val = v;
    Valid = true;
    return {};
  }
  static Result<T> decode(std::string_view data) {
    if constexpr (std::is_same_v<T, bool>) return detail::JSONBool(data);
    if constexpr (std::is_same_v<T, int64_t>) return detail::JSONInt(data);
    if constexpr (std::is_same_v<T, double>) return detail::JSONFloat(data);
  }
};

}  // namespace vesk::types
