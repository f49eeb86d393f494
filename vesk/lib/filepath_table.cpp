// The Filepath table (path texts by the host's rules) and the Fileutil
// table (empty-directory test and file copy over a file system).
#include <optional>
#include <string>
#include <vector>

#include "vesk/lib/filepath.h"
#include "vesk/lib/filesystem.h"
#include "vesk/lib/fileutil.h"
#include "vesk/lib/tables.h"
#include "vesk/std/validate.h"
#include "vesk/vfs/path.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {
namespace {

using stdlib::ValidateArgs;

// The text of a value the validator let through as a string.
std::string textOf(const Value& v) {
  if (v.type() == Type::String) return std::string(v.Str());
  if (v.type() == Type::Bytes) return v.ToBytes();
  return v.ToString();
}

Result<Value> cleanFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(VOK_TRY(FilepathClean(textOf(args[0]))));
}

template <bool Abs>
Result<Value> joinFn(const Value&, std::span<Value> args, vm::VM&) {
  std::vector<std::optional<std::string>> parts;
  parts.reserve(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    const Value& a = args[i];
    if (a.type() == Type::Null || a.type() == Type::Undefined) continue;
    if (a.type() != Type::String) {
      return std::unexpected(
          errorx::Errorf("argument %d is not a string (%s)", static_cast<int64_t>(Abs ? i : i + 1), a.TypeName()));
    }
    parts.emplace_back(std::string(a.Str()));
  }
  return Value::String(FilepathJoin(parts, Abs));
}

Result<Value> absFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  if (!vm.FileSystem) return std::unexpected(errorx::New("there is no filesystem"));
  std::string path = textOf(args[0]);
  auto r = vm.FileSystem->Abs(path);
  if (!r) return std::unexpected(errorx::Errorf("abs %s: %w", path, r.error()));
  return Value::String(std::move(*r));
}

Result<Value> extFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(std::string(FilepathExt(textOf(args[0]))));
}

Result<Value> baseFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(vfs::Base(textOf(args[0])));
}

Result<Value> baseWithoutExtFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(FilepathBaseWithoutExt(textOf(args[0])));
}

Result<Value> replaceExtFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String, Type::String}));
  return Value::String(FilepathReplaceExt(textOf(args[0]), textOf(args[1])));
}

Result<Value> dirFn(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(vfs::Dir(textOf(args[0])));
}

// The file system of the optional argument at i, else the VM's own.
Result<vfs::FSPtr> chooseFS(std::span<Value> args, size_t i, vm::VM& vm) {
  if (args.size() > i) {
    const Value& v = args[i];
    HostObject* o = v.hostObject();
    if (!o || typeid(*o) != typeid(FileSystemObj)) {
      return std::unexpected(errorx::Errorf("invalid filesystem argument, got %v", v.String()));
    }
    if (vfs::FSPtr fs = static_cast<FileSystemObj*>(o)->FS) return fs;
  }
  if (!vm.FileSystem) return std::unexpected(errorx::New("no filesystem"));
  return vm.FileSystem;
}

Result<Value> isDirEmptyFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String, Type::Object}));
  VOK_CHECK(stdlib::ValidateArgRange(args, {1, 2}));
  vfs::FSPtr fs = VOK_TRY(chooseFS(args, 1, vm));
  return Value::Bool(VOK_TRY(IsDirEmpty(*fs, textOf(args[0]))));
}

// Whether two paths name one file: opening the destination would empty
// the source before a byte is read.
bool samePath(vfs::FS& fs, const std::string& a, const std::string& b) {
  auto x = fs.Abs(a);
  auto y = fs.Abs(b);
  if (x && y) return vfs::Clean(*x) == vfs::Clean(*y);
  return vfs::Clean(a) == vfs::Clean(b);
}

Result<Value> copyFileFn(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String, Type::String, Type::Object}));
  VOK_CHECK(stdlib::ValidateArgRange(args, {2, 3}));
  std::string src = textOf(args[0]);
  std::string dst = textOf(args[1]);
  vfs::FSPtr fs = VOK_TRY(chooseFS(args, 2, vm));
  if (samePath(*fs, src, dst)) {
    return std::unexpected(errorx::Errorf("copy %s: source and destination are the same file", src));
  }
  VOK_CHECK(CopyFile(*fs, src, dst));
  return Value::Null();
}

constexpr std::string_view kFilepathTypeDefs = R"(declare namespace Filepath {
    /** The shortest equivalent of an absolute path: Filepath.clean("/a/b/../c") is "/a/c". */
    export function clean(path: string): string
    /** The parts joined by the separator and cleaned: Filepath.join("a", "b") is "a/b". */
    export function join(...parts: string[]): string
    /** As join, starting again at the last part that begins with "/": Filepath.joinAbs("a", "/b", "c") is "/b/c". */
    export function joinAbs(...parts: string[]): string
    /** The absolute form of a path in the file system: Filepath.abs("x") is "/work/x" in "/work". */
    export function abs(path: string): string
    /** The extension of the last element: Filepath.ext("/a/b.pdf") is ".pdf". */
    export function ext(path: string): string
    /** The last element: Filepath.base("/a/b.pdf") is "b.pdf". */
    export function base(path: string): string
    /** The last element without its extension: Filepath.baseWithoutExt("/a/b.tar.gz") is "b.tar". */
    export function baseWithoutExt(path: string): string
    /** The path with another extension: Filepath.replaceExt("/a/b.txt", ".md") is "/a/b.md". */
    export function replaceExt(path: string, ext: string): string
    /** All but the last element: Filepath.dir("/a/b.pdf") is "/a". */
    export function dir(path: string): string
}
)";

constexpr std::string_view kFileutilTypeDefs = R"(declare namespace Fileutil {
    export function isDirEmpty(path: string, fs?: IO.FileSystem): boolean
    export function copyFile(src: string, dst: string, fs?: IO.FileSystem): byte[]
}
)";

}  // namespace

LibTable FilepathTable() {
  return LibTable{{
                      NativeRow("Filepath.clean", cleanFn, 1),
                      NativeRow("Filepath.join", joinFn<false>, -1),
                      NativeRow("Filepath.joinAbs", joinFn<true>, -1),
                      NativeRow("Filepath.abs", absFn, 1),
                      NativeRow("Filepath.ext", extFn, 1),
                      NativeRow("Filepath.base", baseFn, 1),
                      NativeRow("Filepath.baseWithoutExt", baseWithoutExtFn, 1),
                      NativeRow("Filepath.replaceExt", replaceExtFn, 2),
                      NativeRow("Filepath.dir", dirFn, 1),
                  },
                  kFilepathTypeDefs};
}

LibTable FileutilTable() {
  return LibTable{{
                      NativeRow("Fileutil.isDirEmpty", isDirEmptyFn, -1),
                      NativeRow("Fileutil.copyFile", copyFileFn, -1),
                  },
                  kFileutilTypeDefs};
}

}  // namespace vesk::lib
