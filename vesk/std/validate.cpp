#include "vesk/std/validate.h"

#include <cmath>
#include <string_view>

#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace detail {

Error countError(size_t want, size_t got) {
  return errorx::Errorf("expected %d arguments, got %d", static_cast<int64_t>(want), static_cast<int64_t>(got));
}

Error typeError(size_t number, Type wanted, const Value& got) {
  return errorx::Errorf("expected argument %d to be %v, got %s", static_cast<int64_t>(number), TypeString(wanted),
                        got.TypeName());
}

}  // namespace detail

namespace {

[[gnu::cold]] Error maxError(size_t want, size_t got) {
  return errorx::Errorf("expected %d arguments max, got %d", static_cast<int64_t>(want), static_cast<int64_t>(got));
}

[[gnu::cold]] Error rangeError(std::initializer_list<int> counts, size_t got) {
  std::string list;
  size_t i = 0, n = counts.size();
  for (int c : counts) {
    if (i > 0) list += i + 1 == n ? " or " : ", ";
    list += text::Itoa(c);
    i++;
  }
  return errorx::Errorf("expected %s arguments, got %d", list, static_cast<int64_t>(got));
}

// The permission names of an attribute list: the words after "permissions ".
template <class F>
bool eachRequested(const std::vector<std::string>& attrs, F&& f) {
  constexpr std::string_view kPrefix = "permissions ";
  for (const std::string& a : attrs) {
    if (!std::string_view(a).starts_with(kPrefix)) continue;
    std::string_view rest = std::string_view(a).substr(kPrefix.size());
    while (!rest.empty()) {
      size_t sp = rest.find(' ');
      std::string_view word = rest.substr(0, sp);
      if (!word.empty() && !f(word)) return false;
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
  }
  return true;
}

}  // namespace

Result<void> ValidateOptionalArgs(std::span<const Value> args, std::initializer_list<Type> types) {
  if (args.size() > types.size()) return std::unexpected(maxError(types.size(), args.size()));
  size_t i = 0;
  for (Type t : types) {
    if (i >= args.size()) break;
    Type at = args[i].type();
    if (at != Type::Null && at != Type::Undefined && !ValidateType(t, at)) {
      return std::unexpected(detail::typeError(i, t, args[i]));
    }
    i++;
  }
  return {};
}

Result<void> ValidateArgRange(std::span<const Value> args, std::initializer_list<int> counts) {
  for (int c : counts) {
    if (static_cast<size_t>(c) == args.size() && c >= 0) return {};
  }
  return std::unexpected(rangeError(counts, args.size()));
}

Result<void> ValidatePermissions(const Program& p, const vm::VM& vm) {
  const std::vector<std::string>& granted = vm.GrantedPermissions();
  bool trusted = false;
  for (const std::string& g : granted) trusted = trusted || g == "trusted";
  if (trusted) return {};
  std::string missing;
  auto check = [&](std::string_view name) {
    for (const std::string& g : granted) {
      if (g == name) return true;
    }
    missing = std::string(name);
    return false;
  };
  bool ok = eachRequested(p.Attributes, check);
  for (size_t i = 0; ok && i < p.Functions.size(); i++) {
    if (p.Functions[i]) ok = eachRequested(p.Functions[i]->Attributes, check);
  }
  if (ok) return {};
  return std::unexpected(errorx::Errorf("can't compile code with %s permission", missing));
}

namespace {

// The shared first step of the count and end windows.
Result<int64_t> windowStart(int64_t size, std::span<const Value> args) {
  if (args.size() > 2) return std::unexpected(errorx::Errorf("expected 0, 1 or 2 params, got %d", args.size()));
  if (args.empty()) return 0;
  int64_t start = args[0].ToInt();
  if (start < 0) return std::unexpected(errorx::Errorf("index out of range: %d. Size is %d", start, size));
  return start > size ? size : start;
}

// A JavaScript slice index: truncated, negative from the end, clamped to
// [0, size]; defined for NaN and the infinities (NaN reads 0).
int64_t jsIndex(const Value& v, int64_t size) {
  if (v.type() == Type::Int) {
    int64_t i = v.AsInt();
    if (i < 0) {
      i = i < -size ? 0 : i + size;
    }
    return i > size ? size : i;
  }
  double x = std::trunc(v.AsFloat());
  if (std::isnan(x)) return 0;
  if (x < 0) x += static_cast<double>(size);
  if (x <= 0) return 0;
  if (x >= static_cast<double>(size)) return size;
  return static_cast<int64_t>(x);
}

}  // namespace

Result<Window> ResolveCountWindow(int64_t size, std::span<const Value> args) {
  int64_t start = VOK_TRY(windowStart(size, args));
  if (args.size() < 2) return Window{start, size};
  int64_t count = args[1].ToInt();
  if (count < 0) return std::unexpected(errorx::Errorf("index out of range: count %d. Size is %d", count, size));
  return Window{start, count > size - start ? size : start + count};
}

Result<Window> ResolveEndWindow(int64_t size, std::span<const Value> args) {
  int64_t start = VOK_TRY(windowStart(size, args));
  if (args.size() < 2) return Window{start, size};
  int64_t end = args[1].ToInt();
  if (end < 0) return std::unexpected(errorx::Errorf("index out of range: %d. Size is %d", end, size));
  if (end > size) end = size;
  if (end < start) end = start;
  return Window{start, end};
}

Result<Window> ResolveJSWindow(int64_t size, std::span<const Value> args) {
  if (args.size() > 2) return std::unexpected(errorx::Errorf("expected 0, 1 or 2 params, got %d", args.size()));
  Window w{0, size};
  for (size_t i = 0; i < args.size(); i++) {
    const Value& v = args[i];
    if (v.type() == Type::Undefined) continue;
    if (v.type() != Type::Int && v.type() != Type::Float) {
      return std::unexpected(errorx::Errorf("expected a number, got %s", v.TypeName()));
    }
    (i == 0 ? w.start : w.end) = jsIndex(v, size);
  }
  if (w.end < w.start) w.end = w.start;
  return w;
}

}  // namespace vesk::stdlib
