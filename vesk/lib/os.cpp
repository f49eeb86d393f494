// The OS table: the process's streams, environment and host facts, child
// processes, and the file shortcuts over the VM's file system. The process
// members need "trusted"; the shortcuts need "fs" only, so sandboxed code
// granted files reaches them and nothing else.
#include "vesk/lib/os.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vesk/lib/filesystem.h"
#include "vesk/lib/process.h"
#include "vesk/std/validate.h"
#include "vesk/vfs/path.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

// The most of a child's output an error text carries.
constexpr size_t kMaxOutputInError = 4096;

NativeFunction row(std::string name, NativeFn fn, int64_t args, std::vector<std::string> perms, bool borrows = true) {
  NativeFunction r = NativeRow(std::move(name), fn, args, borrows);
  r.Permissions = std::move(perms);
  return r;
}

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

// ---- process streams ----

class FdFile final : public vfs::File {
 public:
  FdFile(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~FdFile() override { (void)Close(); }
  Result<void> Close() override {
    if (fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    // The process's own streams stay open for everyone else.
    if (owned_ && ::close(fd) != 0) return std::unexpected(vfs::NewPathError("close", name_, errorx::Errno(errno)));
    return {};
  }
  IOResult Read(std::span<char> buf) override {
    if (fd_ < 0) return {0, closedErr("read")};
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {0, vfs::NewPathError("read", name_, errorx::Errno(errno))};
      if (n == 0 && !buf.empty()) return {0, vfs::ErrEOF};
      return {n, Error()};
    }
  }
  IOResult ReadAt(std::span<char> buf, int64_t off) override {
    if (fd_ < 0) return {0, closedErr("read")};
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), off);
    if (n < 0) return {0, vfs::NewPathError("read", name_, errorx::Errno(errno))};
    if (n == 0 && !buf.empty()) return {0, vfs::ErrEOF};
    return {n, Error()};
  }
  Result<std::vector<vfs::FileInfo>> Readdir(int) override { return std::unexpected(closedErr("readdir")); }
  Result<int64_t> Seek(int64_t off, int whence) override {
    if (fd_ < 0) return std::unexpected(closedErr("seek"));
    off_t r = ::lseek(fd_, off, whence);
    if (r < 0) return std::unexpected(vfs::NewPathError("seek", name_, errorx::Errno(errno)));
    return r;
  }
  Result<vfs::FileInfo> Stat() override { return std::unexpected(closedErr("stat")); }
  Result<void> Sync() override { return {}; }
  IOResult Write(std::span<const char> data) override {
    if (fd_ < 0) return {0, closedErr("write")};
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {static_cast<int64_t>(done), vfs::NewPathError("write", name_, errorx::Errno(errno))};
      done += static_cast<size_t>(n);
    }
    return {static_cast<int64_t>(done), Error()};
  }
  IOResult WriteAt(std::span<const char> data, int64_t off) override {
    if (fd_ < 0) return {0, closedErr("write")};
    ssize_t n = ::pwrite(fd_, data.data(), data.size(), off);
    if (n < 0) return {0, vfs::NewPathError("write", name_, errorx::Errno(errno))};
    return {n, Error()};
  }

 private:
  Error closedErr(std::string_view op) const {
    return vfs::NewPathError(std::string(op), name_, errorx::New("file already closed"));
  }
  int fd_;
  std::string name_;
  bool owned_;
};

Value fdFileValue(int fd, std::string name, bool owned) {
  return Value::Object(new FileObj(std::make_shared<FdFile>(fd, std::move(name), owned)), ObjectKind::Host);
}

// ---- command objects ----

class CommandObj final : public HostObject {
 public:
  explicit CommandObj(std::vector<std::string> argv) { spec_.argv = std::move(argv); }
  std::string TypeName() const override { return "os.command"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  void Children(ChildVisitor& v) override {
    v.Visit(stdin_);
    v.Visit(stdout_);
    v.Visit(stderr_);
  }

  Result<Value> GetField(std::string_view name, vm::VM&) override {
    if (name == "dir") return Value::String(spec_.dir);
    if (name == "env") {
      std::vector<Value> out;
      for (const auto& e : spec_.env) out.push_back(Value::String(e));
      return Value::NewArrayValues(std::move(out));
    }
    if (name == "stdin") return stdin_;
    if (name == "stdout") return stdout_;
    if (name == "stderr") return stderr_;
    return Value::Undefined();
  }

  Result<void> SetField(std::string_view name, const Value& v, vm::VM&) override {
    if (name == "dir") {
      if (v.type() != Type::String) return std::unexpected(errorx::New("invalid value type"));
      spec_.dir = std::string(v.Str());
      return {};
    }
    if (name == "env") {
      auto* arr = v.arrayObject();
      if (!arr) return std::unexpected(errorx::New("invalid value type"));
      for (const Value& e : arr->Array) spec_.env.push_back(e.String());
      return {};
    }
    if (name == "stdin" || name == "stdout" || name == "stderr") {
      if (!v.hostObject()) return std::unexpected(errorx::New("invalid value type"));
      if (name == "stdin") {
        if (!AsReader(v)) return std::unexpected(errorx::New("expected a Reader"));
        stdin_ = v;
      } else {
        if (!AsWriter(v)) return std::unexpected(errorx::New("expected a Writer"));
        (name == "stdout" ? stdout_ : stderr_) = v;
      }
      return {};
    }
    return std::unexpected(errorx::New("undefined or readonly property"));
  }

  Value GetMethod(std::string_view name) override {
    if (name == "run") return method(this, [this](std::span<Value>, vm::VM& vm) { return run(vm, nullptr, false); });
    if (name == "output") return method(this, [this](std::span<Value>, vm::VM& vm) { return capture(vm, false); });
    if (name == "combinedOutput") {
      return method(this, [this](std::span<Value>, vm::VM& vm) { return capture(vm, true); });
    }
    if (name == "start") {
      return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
        VOK_CHECK(once());
        // Nobody waits for a started child, so nothing may copy its streams
        // into script objects afterwards.
        if (!stdin_.IsNil() || !stdout_.IsNil() || !stderr_.IsNil()) {
          return std::unexpected(errorx::New("exec: start does not take stream fields; use run"));
        }
        VOK_CHECK(StartProcess(spec_));
        return Value();
      });
    }
    return Value();
  }

 private:
  Result<void> once() {
    if (used_) return std::unexpected(errorx::New("exec: already started"));
    used_ = true;
    return {};
  }

  Result<Value> run(vm::VM& vm, HostWriter* captureTo, bool combined) {
    VOK_CHECK(once());
    ProcessSpec spec = spec_;
    spec.in = stdin_.IsNil() ? nullptr : AsReader(stdin_);
    spec.out = captureTo ? captureTo : (stdout_.IsNil() ? nullptr : AsWriter(stdout_));
    spec.err = combined ? captureTo : (stderr_.IsNil() ? nullptr : AsWriter(stderr_));
    Result<void> r;
    vm.WhileBlocked([&] { r = RunProcess(spec); });
    VOK_CHECK(r);
    return Value();
  }

  Result<Value> capture(vm::VM& vm, bool combined) {
    if (!stdout_.IsNil()) return std::unexpected(errorx::New("exec: Stdout already set"));
    if (combined && !stderr_.IsNil()) return std::unexpected(errorx::New("exec: Stderr already set"));
    StringWriter w;
    auto r = run(vm, &w, combined);
    if (!r) {
      if (!combined) return std::unexpected(r.error());
      std::string shown = w.text.substr(0, kMaxOutputInError);
      return std::unexpected(errorx::Errorf("%s: %w", shown, r.error()));
    }
    return Value::String(std::move(w.text));
  }

  ProcessSpec spec_;
  Value stdin_, stdout_, stderr_;
  bool used_ = false;
};

Result<std::vector<std::string>> argvOf(std::span<Value> args) {
  if (args.empty()) return std::unexpected(errorx::New("expected at least 1 argument"));
  std::vector<std::string> argv;
  for (const Value& a : args) argv.push_back(a.String());
  return argv;
}

// ---- rows ----

Result<Value> osErrNotExist(const Value&, std::span<Value>, vm::VM&) { return Value::String("no such file or directory"); }

Result<Value> osHostName(const Value&, std::span<Value>, vm::VM&) {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::unexpected(errorx::Wrap(errorx::Errno(errno), "hostname"));
  return Value::String(buf);
}

Result<Value> osPathSeparator(const Value&, std::span<Value>, vm::VM&) { return Value::String("/"); }

Result<std::string> accountHome() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0) return std::unexpected(errorx::Wrap(errorx::Errno(rc), "user: lookup"));
  if (!found) return std::unexpected(errorx::Errorf("user: unknown userid %d", static_cast<int64_t>(::getuid())));
  return std::string(pw.pw_dir);
}

Result<Value> osUserHomeDir(const Value&, std::span<Value>, vm::VM&) {
  std::string home = GetEnv("HOME");
  if (home.empty()) {
    auto h = accountHome();
    if (!h || h->empty()) return std::unexpected(errorx::New("unauthorized"));
    home = *h;
  }
  return Value::String(home);
}

Result<Value> osStdout(const Value&, std::span<Value>, vm::VM&) { return fdFileValue(1, "/dev/stdout", false); }
Result<Value> osStdin(const Value&, std::span<Value>, vm::VM&) { return fdFileValue(0, "/dev/stdin", false); }
Result<Value> osStderr(const Value&, std::span<Value>, vm::VM&) { return fdFileValue(2, "/dev/stderr", false); }

Result<Value> osMapPath(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  std::string p(args[0].Str());
  if (p.empty() || p[0] != '~') return Value::String(p);
  std::string home = VOK_TRY(accountHome());
  return Value::String(vfs::Join(home, std::string_view(p).substr(1)));
}

Result<Value> osExit(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Int}));
  int64_t code = args.empty() || args[0].IsNil() ? 0 : args[0].ToInt();
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(code));
}

Result<Value> osExec(const Value&, std::span<Value> args, vm::VM& vm) {
  ProcessSpec spec;
  spec.argv = VOK_TRY(argvOf(args));
  Result<void> r;
  vm.WhileBlocked([&] { r = RunProcess(spec); });
  VOK_CHECK(r);
  return Value();
}

Result<Value> osNewCommand(const Value&, std::span<Value> args, vm::VM&) {
  auto argv = VOK_TRY(argvOf(args));
  return Value::Object(new CommandObj(std::move(argv)), ObjectKind::Host);
}

// A file shortcut: the same-named operation of the VM's file system object.
template <const char* Name>
Result<Value> shortcut(const Value&, std::span<Value> args, vm::VM& vm) {
  if (!vm.FileSystem) return std::unexpected(errorx::New("there is no filesystem"));
  Value fs = NewFileSystemValue(vm.FileSystem);
  Value m = fs.hostObject()->GetMethod(Name);
  auto* nm = static_cast<vm::NativeMethod*>(m.hostObject());
  if (!nm) return std::unexpected(errorx::Errorf("%s is not a method of os.FileSystem", std::string(Name)));
  return nm->Func(args, vm);
}

Result<Value> osReadLine(const Value&, std::span<Value>, vm::VM& vm) {
  Result<std::string> line = std::unexpected(Error());
  vm.WhileBlocked([&] { line = ReadStdinLine(); });
  VOK_CHECK(line);
  return Value::String(std::move(*line));
}

Result<Value> osFileSystem(const Value&, std::span<Value>, vm::VM& vm) {
  if (!vm.FileSystem) return Value();
  return NewFileSystemValue(vm.FileSystem);
}

Result<Value> osGetEnv(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
  return Value::String(GetEnv(std::string(args[0].Str())));
}

Result<Value> osSetEnv(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String}));
  VOK_CHECK(SetEnv(std::string(args[0].Str()), std::string(args[1].Str())));
  return Value();
}

Result<Value> osNewFile(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int, Type::String}));
  int64_t fd = args[0].type() == Type::Float ? static_cast<int64_t>(args[0].AsFloat()) : args[0].ToInt();
  std::string name = args[1].String();
  auto f = std::make_shared<FdFile>(fd < 0 || fd > INT32_MAX ? -1 : static_cast<int>(fd), name, true);
  Value v = Value::Object(new FileObj(std::move(f)), ObjectKind::Host);
  VOK_CHECK(vm.SetGlobalFinalizer(v));
  return v;
}

Result<Value> osDevNull(const Value&, std::span<Value>, vm::VM&) { return Value::String("/dev/null"); }

constexpr char kGetWd[] = "getWd", kOpen[] = "open", kOpenIfExists[] = "openIfExists", kOpenForWrite[] = "openForWrite",
               kOpenForAppend[] = "openForAppend", kChdir[] = "chdir", kExists[] = "exists", kRename[] = "rename",
               kRemoveAll[] = "removeAll", kReadAll[] = "readAll", kReadAllIfExists[] = "readAllIfExists",
               kReadString[] = "readString", kReadStringIfExists[] = "readStringIfExists", kWrite[] = "write",
               kAppend[] = "append", kMkdir[] = "mkdir", kStat[] = "stat", kReadDir[] = "readDir",
               kReadNames[] = "readNames";

constexpr std::string_view kOSDefs = R"(declare namespace OS {
  const ErrNotExist: string
  const DevNull: string
  const userHomeDir: string
  const pathSeparator: string
  const stdin: io.Reader
  const stdout: io.Writer
  const stderr: io.Writer
  const fileSystem: io.FileSystem
  interface Command {
    dir: string
    env: string[]
    stdin: io.Reader
    stdout: io.Writer
    stderr: io.Writer
    run(): void
    start(): void
    output(): string
    combinedOutput(): string
  }
  function hostName(): string
  function mapPath(path: string): string
  function exit(code?: number): void
  function exec(name: string, ...params: any[]): string
  function newCommand(name: string, ...params: any[]): Command
  function getWd(): string
  function open(path: string): io.File
  function openIfExists(path: string): io.File
  function openForWrite(path: string): io.File
  function openForAppend(path: string): io.File
  function chdir(dir: string): void
  function exists(path: string): boolean
  function rename(source: string, dest: string): void
  function removeAll(path: string): void
  function readAll(path: string): byte[]
  function readAllIfExists(path: string): byte[]
  function readString(path: string): string
  function readStringIfExists(path: string): string
  function write(path: string, data: string | byte[] | io.Reader): void
  function append(path: string, data: string | byte[]): void
  function mkdir(path: string): void
  function stat(path: string): io.FileInfo
  function readDir(path?: string): io.FileInfo[]
  function readNames(path: string, recursive?: boolean): string[]
  function readLine(): string
  function getEnv(key: string): string
  function setEnv(key: string, value: string): void
  function newFile(fd: number, name: string): io.File
}
)";

}  // namespace

LibTable OSTable() {
  const std::vector<std::string> none, trusted{"trusted"}, fs{"fs"};
  return {{
              row("->OS.ErrNotExist", osErrNotExist, 0, none),
              row("OS.hostName", osHostName, 0, trusted),
              row("->OS.pathSeparator", osPathSeparator, 0, none),
              row("->OS.userHomeDir", osUserHomeDir, 0, trusted),
              row("->OS.stdout", osStdout, 0, trusted),
              row("->OS.stdin", osStdin, 0, trusted),
              row("->OS.stderr", osStderr, 0, trusted),
              row("OS.mapPath", osMapPath, 1, trusted),
              row("OS.exit", osExit, -1, trusted),
              row("OS.exec", osExec, -1, trusted),
              row("OS.newCommand", osNewCommand, -1, trusted),
              row("OS.getWd", shortcut<kGetWd>, -1, fs, false),
              row("OS.open", shortcut<kOpen>, -1, fs, false),
              row("OS.openIfExists", shortcut<kOpenIfExists>, -1, fs, false),
              row("OS.openForWrite", shortcut<kOpenForWrite>, -1, fs, false),
              row("OS.openForAppend", shortcut<kOpenForAppend>, -1, fs, false),
              row("OS.chdir", shortcut<kChdir>, -1, fs, false),
              row("OS.exists", shortcut<kExists>, -1, fs, false),
              row("OS.rename", shortcut<kRename>, -1, fs, false),
              row("OS.removeAll", shortcut<kRemoveAll>, -1, fs, false),
              row("OS.readAll", shortcut<kReadAll>, -1, fs, false),
              row("OS.readAllIfExists", shortcut<kReadAllIfExists>, -1, fs, false),
              row("OS.readString", shortcut<kReadString>, -1, fs, false),
              row("OS.readStringIfExists", shortcut<kReadStringIfExists>, -1, fs, false),
              row("OS.write", shortcut<kWrite>, -1, fs, false),
              row("OS.append", shortcut<kAppend>, -1, fs, false),
              row("OS.mkdir", shortcut<kMkdir>, -1, fs, false),
              row("OS.stat", shortcut<kStat>, -1, fs, false),
              row("OS.readDir", shortcut<kReadDir>, -1, fs, false),
              row("OS.readNames", shortcut<kReadNames>, -1, fs, false),
              row("OS.readLine", osReadLine, 0, trusted),
              row("->OS.fileSystem", osFileSystem, 0, none),
              row("OS.getEnv", osGetEnv, 1, trusted),
              row("OS.setEnv", osSetEnv, 2, trusted),
              row("OS.newFile", osNewFile, 2, trusted),
              row("->OS.DevNull", osDevNull, 0, none),
          },
          kOSDefs};
}

}  // namespace vesk::lib
