#include "vesk/lib/program_obj.h"

#include <typeinfo>

#include "vesk/binary/binary.h"
#include "vesk/disasm.h"
#include "vesk/io/md5.h"
#include "vesk/lib/bufio.h"
#include "vesk/lib/filesystem.h"
#include "vesk/std/validate.h"
#include "vesk/vm/callables.h"

namespace vesk::lib {

namespace {

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

template <class... A>
std::unexpected<Error> fail(std::string_view format, const A&... args) {
  return std::unexpected(errorx::Errorf(format, args...));
}

// The grant named exactly "trusted" (not merely a permission it implies).
bool grantedTrusted(const vm::VM& vm) {
  for (const std::string& g : vm.GrantedPermissions()) {
    if (g == "trusted") return true;
  }
  return false;
}

Result<void> writeTo(const Program& p, HostWriter& w) {
  WriterAdapter a(w);
  return binary::Write(a, p);
}

}  // namespace

// ---- adapters ----

Result<void> WriterAdapter::Write(std::string_view data) {
  IOResult r = w_.Write(std::span<const char>(data.data(), data.size()));
  if (r.err) return std::unexpected(r.err);
  return {};
}

Result<size_t> ReaderAdapter::Read(std::span<char> buf) {
  IOResult r = r_.Read(buf);
  if (r.err && !errorx::IsKind(r.err, errorx::Kind::EndOfFile)) return std::unexpected(r.err);
  return static_cast<size_t>(std::max<int64_t>(r.n, 0));
}

// ---- type names ----

std::string HostTypeName(const Value& v) {
  HostObject* o = v.hostObject();
  if (!o) return "<nil>";
  // The implementation names scripts have always seen for the library's
  // own objects; any other object prints its script type name.
  static const std::pair<const std::type_info*, std::string_view> kNames[] = {
      {&typeid(ProgramObj), "*lib.program"},       {&typeid(AstProgramObj), "*lib.astProgram"},
      {&typeid(FileSystemObj), "*lib.FileSystemObj"}, {&typeid(FileObj), "*lib.file"},
      {&typeid(FileInfoObj), "*lib.fileInfo"},     {&typeid(Buffer), "*lib.Buffer"},
      {&typeid(ReaderObj), "*lib.reader"},         {&typeid(WriterObj), "*lib.writer"},
      {&typeid(BufWriter), "*lib.bufioWriter"},    {&typeid(BufReader), "*lib.bufioReader"},
      {&typeid(Scanner), "*lib.scanner"},
  };
  for (const auto& [t, name] : kNames) {
    if (*t == typeid(*o)) return std::string(name);
  }
  return o->TypeName();
}

// ---- function info ----

namespace {

// The attribute rules shared by programs and functions: a lookup by name
// and value compares "name ", a bare name the whole string.
Value attributeOf(const std::vector<std::string>& attrs, std::string_view name) {
  for (const std::string& a : attrs) {
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == ' ') {
      return Value::String(a.substr(name.size() + 1));
    }
  }
  return Value();
}

bool hasAttribute(const std::vector<std::string>& attrs, std::string_view name) {
  for (const std::string& a : attrs) {
    if (a == name) return true;
  }
  return false;
}

Value stringArray(const std::vector<std::string>& list) {
  std::vector<Value> elems;
  elems.reserve(list.size());
  for (const std::string& s : list) elems.push_back(Value::String(s));
  return Value::NewArrayValues(std::move(elems));
}

}  // namespace

Value NewFunctionInfoValue(std::shared_ptr<Program> p, int64_t i) {
  std::shared_ptr<vesk::Function> fn = p->Functions[static_cast<size_t>(i)];
  return Value::Object(new FunctionInfoObj(std::move(p), std::move(fn)), ObjectKind::Host);
}

int64_t FindFunction(const Program& p, std::string_view name) {
  for (const auto& f : p.Functions) {
    if (!f) continue;
    std::string_view n = f->Name;
    if (n == name) return f->Index;
    if (n.size() > name.size() && n.ends_with(name) && n[n.size() - name.size() - 1] == '/') return f->Index;
  }
  return -1;
}

Result<Value> FunctionInfoObj::GetField(std::string_view name, vm::VM&) {
  if (name == "name") return Value::String(Fn->Name);
  if (name == "module") return Value::String(Fn->Module);
  if (name == "index") return Value::Int(Fn->Index);
  if (name == "arguments") return Value::Int(Fn->Arguments);
  if (name == "optionalArguments") return Value::Int(Fn->OptionalArguments);
  if (name == "exported") return Value::Bool(Fn->Exported);
  if (name == "func") return Value::Func(Prog.get(), Fn->Index);
  return Value::Undefined();
}

Value FunctionInfoObj::GetMethod(std::string_view name) {
  if (name == "attributes") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      return stringArray(Fn->Attributes);
    });
  }
  if (name == "attribute" || name == "hasAttribute") {
    bool has = name == "hasAttribute";
    return method(this, [this, has](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
      std::string n = args[0].String();
      return has ? Value::Bool(hasAttribute(Fn->Attributes, n)) : attributeOf(Fn->Attributes, n);
    });
  }
  if (name == "string") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
      std::string out;
      FprintFunction(out, "", *Fn, *Prog);
      return Value::String(std::move(out));
    });
  }
  return Value();
}

// ---- program objects ----

Value NewProgramValue(std::shared_ptr<Program> p) { return Value::Object(new ProgramObj(std::move(p)), ObjectKind::Host); }

std::shared_ptr<Program> ProgramOf(const Value& v) {
  HostObject* o = v.hostObject();
  if (!o || typeid(*o) != typeid(ProgramObj)) return nullptr;
  return static_cast<ProgramObj*>(o)->Prog;
}

Result<Value> ProgramObj::GetField(std::string_view name, vm::VM&) {
  if (name != "constants") return Value::Undefined();
  std::vector<Value> elems(Prog->Constants.begin(), Prog->Constants.end());
  return Value::NewArrayValues(std::move(elems));
}

Value ProgramObj::GetMethod(std::string_view name) {
  if (name == "string") {
    return method(this, [this](std::span<Value>, vm::VM&) -> Result<Value> {
      std::string out;
      Fprint(out, *Prog);
      return Value::String(std::move(out));
    });
  }
  if (name == "write" || name == "toBytes") {
    bool isWrite = name == "write";
    return method(this, [this, isWrite](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {Type::Object}));
      HostWriter* w = AsWriter(args[0]);
      if (!w) {
        if (isWrite) return fail("exepected a Writer, got %s", TypeString(args[0].type()));
        return fail("expected parameter 1 to be io.Writer, got %s", HostTypeName(args[0]));
      }
      VOK_CHECK(writeTo(*Prog, *w));
      return Value::Null();
    });
  }
  if (name == "hash") {
    return method(this, [this](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      // Unmasked, so equal programs hash alike.
      std::string file = VOK_TRY(binary::UnmaskedContent(*Prog));
      auto sum = VOK_TRY(io::SumMD5(file));
      return Value::Bytes(std::string(sum.begin(), sum.end()));
    });
  }
  return programMethod(name);
}

Value ProgramObj::programMethod(std::string_view name) {
  using Fn = Result<Value> (*)(ProgramObj&, std::span<Value>, vm::VM&);
  static const std::pair<std::string_view, Fn> kMethods[] = {
      {"functions",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         if (!args.empty()) return fail("expected no args");
         std::vector<Value> out;
         for (size_t i = 0; i < o.Prog->Functions.size(); i++) {
           out.push_back(NewFunctionInfoValue(o.Prog, static_cast<int64_t>(i)));
         }
         return Value::NewArrayValues(std::move(out));
       }},
      {"findFunction",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         int64_t i = FindFunction(*o.Prog, args[0].String());
         return i < 0 ? Value() : NewFunctionInfoValue(o.Prog, i);
       }},
      {"functionInfo",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         auto [f, ok] = o.Prog->Function(args[0].String());
         return ok ? NewFunctionInfoValue(o.Prog, f->Index) : Value();
       }},
      {"resources",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {}));
         std::vector<Value> out;
         std::lock_guard lock(o.Prog->mu_);
         for (const auto& [k, v] : o.Prog->Resources) out.push_back(Value::String(k));
         return Value::NewArrayValues(std::move(out));
       }},
      {"resource",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         std::lock_guard lock(o.Prog->mu_);
         auto it = o.Prog->Resources.find(args[0].String());
         return it == o.Prog->Resources.end() ? Value() : Value::Bytes(it->second);
       }},
      {"hasResource",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         std::lock_guard lock(o.Prog->mu_);
         // A program that never had a resource answers null.
         if (o.Prog->Resources.empty()) return Value();
         return Value::Bool(o.Prog->Resources.contains(args[0].String()));
       }},
      {"setResource",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::Bytes}));
         std::string key = args[0].String();
         std::string data = args[1].ToBytes();
         std::lock_guard lock(o.Prog->mu_);
         o.Prog->Resources[key] = std::move(data);
         return Value();
       }},
      {"attributes",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {}));
         std::lock_guard lock(o.Prog->mu_);
         return stringArray(o.Prog->Attributes);
       }},
      {"attribute",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         std::lock_guard lock(o.Prog->mu_);
         return attributeOf(o.Prog->Attributes, args[0].String());
       }},
      {"hasAttribute",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         std::lock_guard lock(o.Prog->mu_);
         return Value::Bool(hasAttribute(o.Prog->Attributes, args[0].String()));
       }},
      {"setAttribute",
       [](ProgramObj& o, std::span<Value> args, vm::VM& vm) -> Result<Value> {
         if (!grantedTrusted(vm)) return fail("unauthorized");
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String, Type::String}));
         o.Prog->SetAttribute(args[0].String() + " ", args[1].String());
         return Value();
       }},
      {"permissions",
       [](ProgramObj&, std::span<Value> args, vm::VM& vm) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {}));
         return stringArray(vm.GrantedPermissions());
       }},
      {"hasPermission",
       [](ProgramObj&, std::span<Value> args, vm::VM& vm) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         return Value::Bool(vm.HasPermission(args[0].String()));
       }},
      {"addPermission",
       [](ProgramObj&, std::span<Value> args, vm::VM& vm) -> Result<Value> {
         if (!grantedTrusted(vm)) return fail("unauthorized");
         VOK_CHECK(stdlib::ValidateArgs(args, {Type::String}));
         std::string n = args[0].String();
         vm.Grant({std::string_view(n)});
         return Value();
       }},
      {"strip",
       [](ProgramObj& o, std::span<Value> args, vm::VM&) -> Result<Value> {
         VOK_CHECK(stdlib::ValidateArgs(args, {}));
         std::lock_guard lock(o.Prog->mu_);
         o.Prog->Strip();
         return Value();
       }},
  };
  for (const auto& [n, fn] : kMethods) {
    if (n != name) continue;
    return method(this, [this, fn](std::span<Value> args, vm::VM& vm) { return fn(*this, args, vm); });
  }
  return Value();
}

}  // namespace vesk::lib
