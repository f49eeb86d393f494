// The vesk compiler's entry points: a parsed program (or a source text) in,
// one compiled Program out. Faults of the source come back as CompilerError
// (or the parser's ParseError); internal faults as an error whose text
// begins "compiler bug: ". Nothing is thrown out of these calls.
//
// Compiling recurses over the tree, so the work runs on a big-stack thread
// (task::RunOnBigStack). Thread-safety: each call makes its own compiler;
// calls may run in parallel once the host registry is filled.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vesk/ast/ast.h"
#include "vesk/errorx/error.h"
#include "vesk/program.h"
#include "vesk/vfs/fs.h"

namespace vesk {

// A fault of the source: "Compiler error: msg\n -> file:line".
class CompilerError final : public errorx::ErrorNode {
 public:
  CompilerError(std::string message, const ast::Position& pos)
      : message_(std::move(message)), file_(pos.FileName), line_(pos.Line), column_(pos.Column) {}
  std::string Text() const override { return "Compiler error: " + message_ + "\n -> " + Position().String(); }
  std::string_view TypeName() const override { return "*vesk.CompilerError"; }
  const std::string& ErrorMessage() const { return message_; }
  ast::Position Position() const { return ast::Position{file_, line_, column_}; }

 private:
  std::string message_;
  std::string file_;
  int64_t line_, column_;
};

// Parses the program at path through fs (the entry file and every file it
// imports) and compiles it. A parse error is returned unchanged.
Result<std::unique_ptr<Program>> Compile(vfs::FS& fs, std::string_view path);

// Parses and compiles one source text.
Result<std::unique_ptr<Program>> CompileStr(std::string_view source);

// Compiles a parsed program. The compiler writes into the tree (defaults,
// loop marks, generated nodes), so a tree is compiled once.
Result<std::unique_ptr<Program>> CompileParsed(ast::Program& parsed);

// ---- interactive evaluation (compiler_interactive.cpp) ----

// Compiles source onto a copy of program: its statements join the global
// code before that code's final instruction, which is put back after them.
// program itself is never changed; on error the copy is dropped. The copy
// keeps program alive when a shared_ptr owns it.
Result<std::shared_ptr<Program>> appendCompile(Program& program, std::string_view source);

// What VerifyProgram may assume. Compiled: the compiler's own output, with
// its function tree (Parent) known. Loaded: a program read from outside
// (the compiled-program file), where nothing is trusted and the fields the
// file does not keep (Parent) are unknown.
enum class VerifyMode : uint8_t { Compiled, Loaded };

// Checks a finished program's invariants: known opcodes and operand kinds,
// no unresolved operand, every register, constant, function, class, enum,
// host-function slot and file index in range, jumps inside their function,
// positions beside instructions, closure operands inside the cell list
// (when the function tree is known), register and cell counts. Run by
// debug and test builds after every compile and by every program load.
Result<void> VerifyProgram(const Program& p, VerifyMode mode = VerifyMode::Compiled);

}  // namespace vesk
