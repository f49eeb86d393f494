#include "vesk/native.h"

#include <unordered_map>

namespace vesk {

namespace {

struct Registry {
  std::vector<NativeFunction> rows;
  std::unordered_map<std::string, int64_t> byName;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::vector<std::string>& builtinFuncs() {
  static std::vector<std::string> names = {"go",       "defer",      "panic",  "T",      "isNaN",
                                           "parseInt", "parseFloat", "String", "Number", "Error"};
  return names;
}

std::vector<std::string>& builtinProperties() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

int64_t AddNativeFunc(NativeFunction fn) {
  auto& r = registry();
  auto [it, inserted] = r.byName.try_emplace(fn.Name, static_cast<int64_t>(r.rows.size()));
  fn.Index = it->second;
  if (inserted) {
    r.rows.push_back(std::move(fn));
  } else {
    r.rows[static_cast<size_t>(it->second)] = std::move(fn);
  }
  return it->second;
}

const NativeFunction* NativeFuncByName(std::string_view name) {
  auto& r = registry();
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : &r.rows[static_cast<size_t>(it->second)];
}

const NativeFunction* NativeFuncBySlot(int64_t i) {
  auto& r = registry();
  if (i < 0 || static_cast<size_t>(i) >= r.rows.size()) return nullptr;
  return &r.rows[static_cast<size_t>(i)];
}

const std::vector<NativeFunction>& AllNativeFuncs() { return registry().rows; }

const std::vector<std::string>& BuiltinFuncs() { return builtinFuncs(); }
void AddBuiltinFunc(std::string name) { builtinFuncs().push_back(std::move(name)); }

const std::vector<std::string>& BuiltinProperties() { return builtinProperties(); }
void AddBuiltinProperty(std::string name) { builtinProperties().push_back(std::move(name)); }

}  // namespace vesk
