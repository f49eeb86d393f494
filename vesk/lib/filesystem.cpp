#include "vesk/lib/filesystem.h"

#include <algorithm>

#include "vesk/num/num.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/timex/time.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/path.h"
#include "vesk/vfs/restricted.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

using Args = std::span<Value>;
using Fn = vm::NativeMethod::Fn;

bool notExist(const Error& e) { return errorx::IsKind(e, errorx::Kind::NotExist); }
bool isEOF(const Error& e) { return e && errorx::IsKind(e, errorx::Kind::EndOfFile); }

Error errOpening(std::string_view path, const Error& e) { return errorx::Errorf("error opening '%v': %w", path, e); }

bool isPath(const Value& v) { return v.type() == Type::String || v.type() == Type::Rune; }

int64_t toInt(const Value& v) {
  if (v.type() == Type::Float) return num::GoF64ToI64(v.AsFloat());
  return v.AsInt();
}

Value infoValue(vfs::FileInfo fi) { return Value::Object(new FileInfoObj(std::move(fi)), ObjectKind::Host); }

// A new file object, closed by the VM's global frame unless closed first.
Result<Value> openedFile(vfs::FilePtr f, vm::VM& vm) {
  Value v = Value::Object(new FileObj(std::move(f)), ObjectKind::Host);
  VOK_CHECK(vm.SetGlobalFinalizer(v));
  return v;
}

Result<std::string> readWhole(vfs::FS& fs, std::string_view path, bool ifExists, bool& missing) {
  auto f = fs.Open(path);
  if (!f) {
    if (notExist(f.error())) {
      missing = true;
      if (ifExists) return std::string();
      return std::unexpected(errOpening(path, f.error()));
    }
    return std::unexpected(f.error());
  }
  std::string out;
  char buf[32 << 10];
  for (;;) {
    IOResult r = (*f)->Read(std::span<char>(buf, sizeof buf));
    out.append(buf, static_cast<size_t>(std::max<int64_t>(r.n, 0)));
    if (isEOF(r.err) || (r.n == 0 && !r.err)) break;
    if (r.err) {
      (void)(*f)->Close();
      return std::unexpected(r.err);
    }
  }
  (void)(*f)->Close();  // read-only: nothing can be lost on this close
  return out;
}

// The whole-file reads: readAll, readString and the if-exists forms.
Fn wholeRead(FileSystemObj* self, bool asString, bool ifExists) {
  return [self, asString, ifExists](Args args, vm::VM&) -> Result<Value> {
    if (args.size() != 1) return std::unexpected(errorx::Errorf("expected 1 argument, got %d", static_cast<int64_t>(args.size())));
    if (!isPath(args[0])) {
      return std::unexpected(errorx::Errorf("expected argument to be a string, got %v", TypeString(args[0].type())));
    }
    std::string path = args[0].String();
    bool missing = false;
    std::string data = VOK_TRY(readWhole(*self->FS, path, ifExists, missing));
    if (missing) return Value();
    return asString ? Value::String(std::move(data)) : Value::Bytes(std::move(data));
  };
}

Result<Value> writeFile(vfs::FS& fs, Args args, vm::VM& vm) {
  if (args.size() != 2) return std::unexpected(errorx::Errorf("expected 2 arguments, got %d", static_cast<int64_t>(args.size())));
  if (!isPath(args[0])) {
    return std::unexpected(
        errorx::Errorf("expected argument 1 to be a string, got %d", static_cast<int64_t>(args[0].type())));
  }
  std::string path = args[0].String();
  vfs::FilePtr f = VOK_TRY(fs.OpenForWrite(path));
  FileObj file(f);
  auto w = Write(file, args[1], vm);
  // A failed close may have lost the data: it is reported.
  auto c = f->Close();
  if (!w) return std::unexpected(w.error());
  if (!c) return std::unexpected(c.error());
  return Value();
}

Result<Value> appendFile(vfs::FS& fs, Args args, vm::VM& vm) {
  if (args.size() != 2) return std::unexpected(errorx::Errorf("expected 2 arguments, got %d", static_cast<int64_t>(args.size())));
  if (!isPath(args[0])) {
    return std::unexpected(errorx::Errorf("expected argument 1 to be a string, got %s", TypeString(args[0].type())));
  }
  Type t = args[1].type();
  if (t != Type::String && t != Type::Bytes) {
    return std::unexpected(errorx::Errorf("expected argument 2 to be a string or byte array, got %s", TypeString(t)));
  }
  std::string data = args[1].ToBytes();
  if (vm.StatsEnabled) {
    if (Error e = vm.AddMemory(static_cast<int64_t>(data.size()))) return std::unexpected(e);
  }
  VOK_CHECK(fs.AppendPath(args[0].String(), data));
  return Value();
}

Result<Value> readNamesMethod(vfs::FS& fs, Args args) {
  if (args.size() > 2) return std::unexpected(errorx::Errorf("expected 2 arguments max, got %d", static_cast<int64_t>(args.size())));
  std::string path = ".";
  if (!args.empty()) {
    if (!isPath(args[0])) {
      return std::unexpected(errorx::Errorf("expected argument to be a string, got %v", TypeString(args[0].type())));
    }
    path = args[0].String();
  }
  bool recursive = false;
  if (args.size() == 2 && !args[1].IsNil()) {
    if (args[1].type() != Type::Bool) {
      return std::unexpected(errorx::Errorf("expected argument 2 to be a boolean, got %v", TypeString(args[1].type())));
    }
    recursive = args[1].AsBool();
  }
  std::vector<Value> out;
  for (std::string& n : VOK_TRY(ReadNames(fs, path, recursive))) out.push_back(Value::String(std::move(n)));
  return Value::NewArrayValues(std::move(out));
}

Value method(HostObject* self, Fn fn, std::vector<std::string> perms = {}) {
  return Value::Object(new vm::NativeMethod(std::move(fn), std::move(perms), Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

std::vector<std::string> fsCap() { return {"fs"}; }

}  // namespace

Result<std::vector<std::string>> ReadNames(vfs::FS& fs, std::string_view path, bool recursive) {
  std::vector<std::string> names;
  std::vector<std::string> todo{std::string(path)};
  while (!todo.empty()) {
    std::string dir = std::move(todo.back());
    todo.pop_back();
    auto entries = vfs::ReadDir(fs, dir);
    if (!entries) {
      if (notExist(entries.error())) return std::unexpected(errOpening(dir, entries.error()));
      return std::unexpected(entries.error());
    }
    for (const vfs::FileInfo& e : *entries) {
      std::string name = vfs::JoinList({dir, e.name});
      // Entries are not followed through links: a link is listed, never walked.
      if (recursive && e.is_dir && !e.IsSymlink()) todo.push_back(name);
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- FileSystemObj ----

Value FileSystemObj::GetMethod(std::string_view name) {
  vfs::FS& fs = *FS;
  auto oneString = [](Args args) { return stdlib::ValidateArgs(args, {Type::String}); };
  if (name == "getWd") {
    return method(this, [&fs](Args, vm::VM&) -> Result<Value> { return Value::String(VOK_TRY(fs.Getwd())); }, fsCap());
  }
  if (name == "abs") {
    return method(this, [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(oneString(args));
      std::string p = args[0].String();
      auto r = fs.Abs(p);
      if (!r) return std::unexpected(notExist(r.error()) ? errOpening(p, r.error()) : r.error());
      return Value::String(std::move(*r));
    });
  }
  if (name == "chdir") {
    return method(
        this,
        [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
          VOK_CHECK(oneString(args));
          std::string p = args[0].String();
          auto r = fs.Chdir(p);
          if (!r) return std::unexpected(notExist(r.error()) ? errOpening(p, r.error()) : r.error());
          return Value();
        },
        {"trusted"});
  }
  if (name == "exists") {
    return method(this, [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(oneString(args));
      return Value::Bool(fs.Stat(args[0].String()).has_value());
    }, fsCap());
  }
  if (name == "stat") {
    return method(this, [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(oneString(args));
      auto fi = fs.Stat(args[0].String());
      if (!fi) return notExist(fi.error()) ? Result<Value>(Value()) : std::unexpected(fi.error());
      return infoValue(std::move(*fi));
    }, fsCap());
  }
  if (name == "mkdir") {
    return method(this, [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(oneString(args));
      VOK_CHECK(fs.MkdirAll(args[0].String()));
      return Value();
    }, fsCap());
  }
  if (name == "rename") {
    return method(this, [&fs](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String}));
      std::string from = args[0].String(), to = args[1].String();
      auto r = fs.Rename(from, to);
      if (!r) {
        if (notExist(r.error())) return std::unexpected(errorx::Errorf("rename %v to %v: %w", from, to, r.error()));
        return std::unexpected(r.error());
      }
      return Value();
    }, fsCap());
  }
  if (name == "removeAll") {
    return method(this, [&fs, oneString](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(oneString(args));
      VOK_CHECK(fs.RemoveAll(args[0].String()));
      return Value();
    }, fsCap());
  }
  if (name == "open" || name == "openIfExists") {
    bool ifExists = name == "openIfExists";
    return method(this, [&fs, oneString, ifExists](Args args, vm::VM& vm) -> Result<Value> {
      VOK_CHECK(oneString(args));
      std::string p = args[0].String();
      auto f = fs.Open(p);
      if (!f) {
        if (!notExist(f.error())) return std::unexpected(f.error());
        if (ifExists) return Value();
        return std::unexpected(errOpening(p, f.error()));
      }
      return openedFile(std::move(*f), vm);
    }, fsCap());
  }
  if (name == "openForWrite" || name == "openForAppend") {
    bool append = name == "openForAppend";
    return method(this, [&fs, oneString, append](Args args, vm::VM& vm) -> Result<Value> {
      VOK_CHECK(oneString(args));
      std::string p = args[0].String();
      vfs::FilePtr f = VOK_TRY(append ? fs.OpenForAppend(p) : fs.OpenForWrite(p));
      return openedFile(std::move(f), vm);
    }, fsCap());
  }
  if (name == "readAll") return method(this, wholeRead(this, false, false), fsCap());
  if (name == "readString") return method(this, wholeRead(this, true, false), fsCap());
  if (name == "readAllIfExists") return method(this, wholeRead(this, false, true), fsCap());
  if (name == "readStringIfExists") return method(this, wholeRead(this, true, true), fsCap());
  if (name == "write") {
    return method(this, [&fs](Args args, vm::VM& vm) { return writeFile(fs, args, vm); }, fsCap());
  }
  if (name == "append") {
    return method(this, [&fs](Args args, vm::VM& vm) { return appendFile(fs, args, vm); }, fsCap());
  }
  if (name == "readDir") {
    return method(this, [&fs](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::String}));
      std::string p = args.empty() || args[0].IsNil() ? "." : args[0].String();
      auto entries = vfs::ReadDir(fs, p);
      if (!entries) return std::unexpected(notExist(entries.error()) ? errOpening(p, entries.error()) : entries.error());
      std::vector<Value> out;
      for (vfs::FileInfo& e : *entries) out.push_back(infoValue(std::move(e)));
      return Value::NewArrayValues(std::move(out));
    }, fsCap());
  }
  if (name == "readNames") {
    return method(this, [&fs](Args args, vm::VM&) { return readNamesMethod(fs, args); }, fsCap());
  }
  if (name == "addToAllowed" || name == "addToForbidden") {
    bool allow = name == "addToAllowed";
    // Widening what a restricted layer lets through is a trusted act;
    // narrowing it stays open.
    std::vector<std::string> perms;
    if (allow) perms.push_back("trusted");
    return method(
        this,
        [this, oneString, allow](Args args, vm::VM&) -> Result<Value> {
          VOK_CHECK(oneString(args));
          auto* r = dynamic_cast<vfs::RestrictedFS*>(FS.get());
          if (!r) return std::unexpected(errorx::New("invalid method"));
          std::string p = args[0].String();
          VOK_CHECK(allow ? r->AddToAllowed(p) : r->AddToForbidden(p));
          return Value();
        },
        std::move(perms));
  }
  return Value();
}

void FileSystemObj::WalkMemory(vm::MemoryVisitor& v) {
  if (vfs::MemoryHolder* h = FS->AsMemoryHolder()) {
    h->VisitHeld([&v](const void* obj, int64_t n) { (void)v.VisitAllocation(obj, n); });
  }
}

// ---- FileObj ----

Result<void> FileObj::CloseStream() {
  if (closed_) return {};
  closed_ = true;
  return f_->Close();
}

void FileObj::WalkMemory(vm::MemoryVisitor& v) {
  if (auto* h = dynamic_cast<vfs::MemoryHolder*>(f_.get())) {
    h->VisitHeld([&v](const void* obj, int64_t n) { (void)v.VisitAllocation(obj, n); });
  }
}

Value FileObj::GetMethod(std::string_view name) {
  if (name == "read") {
    return method(this, [this](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::Bytes}));
      IOResult r;
      if (BytesRep* b = args[0].bytesRep()) {
        r = Read(std::span<char>(b->data.data(), b->data.size()));
      } else {
        std::string scratch = args[0].ToBytes();
        r = Read(std::span<char>(scratch.data(), scratch.size()));
      }
      if (r.err && !isEOF(r.err)) return std::unexpected(r.err);
      return Value::Int(r.n);
    }, fsCap());
  }
  if (name == "write") {
    return method(this, [this](Args args, vm::VM& vm) -> Result<Value> {
      if (args.size() != 1) return std::unexpected(errorx::New("expected 1 parameter"));
      VOK_CHECK(lib::Write(*this, args[0], vm));
      return Value();
    }, fsCap());
  }
  if (name == "writeAt") {
    return method(this, [this](Args args, vm::VM& vm) -> Result<Value> {
      if (args.size() != 2) return std::unexpected(errorx::New("expected 2 parameters"));
      if (args[1].type() != Type::Int) return std::unexpected(errorx::New("expected parameter 2 to be int"));
      VOK_CHECK(lib::WriteAt(*this, args[0], args[1].AsInt(), vm));
      return Value();
    }, fsCap());
  }
  if (name == "seek") {
    return method(this, [this](Args args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::Int, Type::Int}));
      int64_t at = VOK_TRY(f_->Seek(toInt(args[0]), static_cast<int>(toInt(args[1]))));
      return Value::Int(at);
    });
  }
  if (name == "close") {
    return method(this, [this](Args args, vm::VM&) -> Result<Value> {
      if (!args.empty()) return std::unexpected(errorx::New("no parameters expected"));
      // A close that fails may have lost written data: it is reported.
      VOK_CHECK(CloseStream());
      return Value();
    });
  }
  return Value();
}

// ---- FileInfoObj ----

Result<Value> FileInfoObj::GetField(std::string_view name, vm::VM&) {
  if (name == "name") return Value::String(Info.name);
  if (name == "size") return Value::Int(Info.size);
  if (name == "isDir") return Value::Bool(Info.is_dir);
  if (name == "modTime") {
    int64_t ns = Info.mod_time_ns;
    int64_t sec = ns / 1'000'000'000, rem = ns % 1'000'000'000;
    if (rem < 0) rem += 1'000'000'000, sec--;
    return stdlib::NewTimeValue(timex::Unix(sec, rem));
  }
  return Value::Undefined();
}

Value NewFileSystemValue(vfs::FSPtr fs) { return Value::Object(new FileSystemObj(std::move(fs)), ObjectKind::Host); }

vfs::FSPtr FileSystemOf(const Value& v) {
  HostObject* o = v.hostObject();
  if (!o || typeid(*o) != typeid(FileSystemObj)) return nullptr;
  return static_cast<FileSystemObj*>(o)->FS;
}

}  // namespace vesk::lib
