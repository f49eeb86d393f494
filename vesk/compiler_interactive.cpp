// Appending a shell line to a live program: the line is compiled onto a
// copy, so a line that fails to compile leaves the running program as it
// was.
#include "vesk/compiler_impl.h"
#include "vesk/parser/parser.h"

namespace vesk {

Result<std::shared_ptr<Program>> appendCompile(Program& program, std::string_view source) {
  auto parsed = parser::ParseStr(source);
  if (!parsed) return std::unexpected(parsed.error());
  std::shared_ptr<Program> copy = program.Copy();
  if (copy->Functions.empty() || !copy->Functions[0]) return std::unexpected(errorx::New("program has no global code"));
  Status st = guardCompile([&]() -> Status {
    Builder global(copy->Functions[0].get(), copy.get());
    auto [last, pos] = global.Pop();
    // A fresh compiler over the copy: its function records, the built-in
    // names, and the global code as the current function.
    auto c = NewCompiler();
    c->adoptProgram(std::unique_ptr<Program>(copy.get()));
    // The copy belongs to its shared_ptr: take it back however this ends.
    struct GiveBack {
      compiler& c;
      ~GiveBack() { (void)c.takeProgram().release(); }
    } giveBack{*c};
    c->imports = &(*parsed)->File->Imports;
    VOK_CHECK(c->compileGlobalStmts((*parsed)->File->Stms));
    VOK_CHECK(c->fixUnresolved());
    VOK_CHECK(copy->validateExportAliases());
    copy->Functions[0]->Instructions.push_back(last);
    copy->Functions[0]->Positions.push_back(pos);
#ifndef NDEBUG
    VOK_CHECK(VerifyProgram(*copy));
#endif
    return {};
  });
  if (!st) return std::unexpected(st.error());
  // Lookups are rebuilt for the new functions on first use.
  copy->funcMap = nullptr;
  return copy;
}

}  // namespace vesk
