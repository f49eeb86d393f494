#include "vesk/testutil_test.h"

#include <mutex>

#include "vesk/text/unicode.h"

namespace vesk::testing {

void RegisterTestHosts() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto name : {"Math.max", "Math.min", "->Math.PI", "->console", "Map", "Promise", "Set", 
                      "Http.get", "Http.Client"}) {
      NativeFunction f;
      f.Name = name;
      AddNativeFunc(std::move(f));
    }
    for (auto name : {"Promise", "Map", "Set"}) AddBuiltinFunc(name);
  });
}

Result<std::unique_ptr<Program>> CompileChecked(std::string_view source) {
  RegisterTestHosts();
  auto p = CompileStr(source);
  if (!p) return p;
  VOK_CHECK(VerifyProgram(**p));
  return p;
}

const Function* Find(const Program& p, std::string_view name) {
  for (const auto& f : p.Functions) {
    if (f->Name == name) return f.get();
  }
  return nullptr;
}

std::string Compact(const Function& f) {
  std::string out;
  for (const auto& in : f.Instructions) {
    if (!out.empty()) out += '\n';
    bool blank = false;
    for (char c : in.String()) {
      if (c == ' ') {
        blank = true;
        continue;
      }
      if (blank && !out.empty() && out.back() != '\n') out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

std::string Listing(std::string_view source, std::string_view name) {
  auto p = CompileChecked(source);
  if (!p) return "ERR: " + p.error().Text();
  const Function* f = Find(**p, name);
  if (!f) return "ERR: no function " + std::string(name);
  return Compact(*f);
}

std::string CompileErrorMessage(std::string_view source) {
  auto p = CompileChecked(source);
  if (p) return "";
  if (auto* ce = errorx::As<CompilerError>(p.error())) return ce->ErrorMessage();
  return p.error().Text();
}

}  // namespace vesk::testing
