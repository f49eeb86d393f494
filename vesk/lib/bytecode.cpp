#include "vesk/lib/bytecode.h"

#include "vesk/binary/binary.h"
#include "vesk/compiler.h"
#include "vesk/lib/bufio.h"
#include "vesk/lib/filesystem.h"
#include "vesk/lib/program_obj.h"
#include "vesk/parser/config.h"
#include "vesk/parser/parser.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"
#include "vesk/text/base64.h"
#include "vesk/vfs/path.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

namespace {

using stdlib::Args;
using stdlib::Fail;

// The path and file system of compile, hash and load.
struct Source {
  std::string path;
  vfs::FSPtr fs;
};

Result<Source> sourceArgs(Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String, Type::Object}));
  if (args.empty() || args[0].type() == Type::Null || args[0].type() == Type::Undefined) {
    return Fail("expected the path of the program");
  }
  Source s{args[0].String(), nullptr};
  if (args.size() > 1) {
    s.fs = FileSystemOf(args[1]);
    if (!s.fs) return Fail("expected a filesystem, got %v", args[1].String());
  } else {
    s.fs = vm.FileSystem;
    if (!s.fs) return Fail("there is no file system in the current context");
  }
  return s;
}

// The program object of a program the caller may run.
Result<Value> permitted(std::shared_ptr<Program> p, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidatePermissions(*p, vm));
  return NewProgramValue(std::move(p));
}

binary::ReadOptions chargedTo(vm::VM& vm) {
  binary::ReadOptions o;
  o.charge = [&vm](int64_t bytes) -> Error {
    auto r = stdlib::ChargeMemory(vm, bytes);
    return r ? Error() : r.error();
  };
  return o;
}

Result<Value> compile(const Value&, Args args, vm::VM& vm) {
  Source s = VOK_TRY(sourceArgs(args, vm));
  auto p = Compile(*s.fs, s.path);
  if (!p) return Fail("compiling %s: %w", s.path, p.error());
  return permitted(std::shared_ptr<Program>(std::move(*p)), vm);
}

Result<Value> compileStr(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  auto p = CompileStr(args[0].String());
  if (!p) return std::unexpected(errorx::New(p.error().Text()));
  return permitted(std::shared_ptr<Program>(std::move(*p)), vm);
}

Result<Value> hash(const Value&, Args args, vm::VM& vm) {
  Source s = VOK_TRY(sourceArgs(args, vm));
  auto h = parser::Hash(*s.fs, s.path);
  if (!h) return Fail("compiling %s: %w", s.path, h.error());
  return Value::String(text::base64::StdEncoding.EncodeToString(std::string_view(reinterpret_cast<const char*>(h->data()), h->size())));
}

Result<Value> parseStr(const Value&, Args args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  auto p = parser::ParseStr(args[0].String());
  if (!p) return std::unexpected(errorx::New(p.error().Text()));
  return Value::Object(new AstProgramObj(std::move(*p)), ObjectKind::Host);
}

Result<Value> loadProgram(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Bytes}));
  std::string data = args[0].ToBytes();
  auto p = VOK_TRY(binary::Load(data, chargedTo(vm)));
  return permitted(std::move(p), vm);
}

// The last element of path without its extension ("reports/q1.bin" gives
// q1; the dot of "dir.old/app" is no extension).
std::string programName(std::string_view path) {
  std::string base = vfs::Base(path);
  std::string_view ext = vfs::Ext(path);
  if (!ext.empty() && base.ends_with(ext)) base.resize(base.size() - ext.size());
  return base;
}

Result<Value> load(const Value&, Args args, vm::VM& vm) {
  Source s = VOK_TRY(sourceArgs(args, vm));
  vfs::FilePtr f = VOK_TRY(s.fs->Open(s.path));
  struct FileReader final : HostReader {
    explicit FileReader(vfs::File& f) : f(f) {}
    IOResult Read(std::span<char> buf) override { return f.Read(buf); }
    vfs::File& f;
  } fr(*f);
  ReaderAdapter r(fr);
  auto p = binary::Read(r, chargedTo(vm));
  (void)f->Close();  // a read-only file: nothing to lose
  if (!p) return std::unexpected(p.error());
  (*p)->Name = programName(s.path);
  return permitted(std::move(*p), vm);
}

Result<Value> readProgram(const Value&, Args args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Object}));
  HostReader* hr = AsReader(args[0]);
  if (!hr) return Fail("expected parameter 1 to be io.Reader, got %s", HostTypeName(args[0]));
  Value keep = args[0];
  ReaderAdapter r(*hr);
  auto p = VOK_TRY(binary::Read(r, chargedTo(vm)));
  return permitted(std::move(p), vm);
}

Result<Value> writeProgram(const Value&, Args args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Object, Type::Object}));
  HostWriter* hw = AsWriter(args[0]);
  if (!hw) return Fail("expected parameter 1 to be io.Writer, got %s", HostTypeName(args[0]));
  std::shared_ptr<Program> p = ProgramOf(args[1]);
  if (!p) return Fail("expected parameter 2 to be a program, got %s", HostTypeName(args[1]));
  Value keep = args[0];
  WriterAdapter w(*hw);
  VOK_CHECK(binary::Write(w, *p));
  return Value::Null();
}

constexpr std::string_view kTypeDefs = R"(declare namespace Ast {
    export interface Program {
        string(): string
    }
}

declare namespace Bytecode {
    export function compile(path: string, fileSystem?: IO.FileSystem): Runtime.Program
    export function compileStr(code: string): Runtime.Program
    export function hash(path: string, fileSystem?: IO.FileSystem): string
    export function parseStr(code: string): Ast.Program
    export function loadProgram(b: byte[]): Runtime.Program
    export function load(path: string, fs?: IO.FileSystem): Runtime.Program
    export function readProgram(r: IO.Reader): Runtime.Program
    export function writeProgram(w: IO.Writer, p: Runtime.Program): void
}
)";

}  // namespace

LibTable BytecodeTable() {
  return LibTable{{
                      stdlib::row("Bytecode.compile", compile, -1),
                      stdlib::row("Bytecode.compileStr", compileStr, 1),
                      stdlib::row("Bytecode.hash", hash, -1),
                      stdlib::row("Bytecode.parseStr", parseStr, -1),
                      stdlib::row("Bytecode.loadProgram", loadProgram, 1),
                      stdlib::row("Bytecode.load", load, -1),
                      stdlib::row("Bytecode.readProgram", readProgram, 1),
                      stdlib::row("Bytecode.writeProgram", writeProgram, 2),
                  },
                  kTypeDefs};
}

}  // namespace vesk::lib
