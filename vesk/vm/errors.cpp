#include "vesk/vm/errors.h"

#include <atomic>
#include <cstdio>

#include "vesk/errorx/stack.h"
#include "vesk/jsonx/writer.h"
#include "vesk/text/gofmt.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

// ---- the record ----

VMError::VMError(std::string message, std::vector<std::string> trace, bool uncatchable)
    : Message(std::move(message)), HasTraceLines(true), Uncatchable(uncatchable) {
  TraceLines.reserve(trace.size());
  for (auto& t : trace) TraceLines.push_back(TraceLine{std::move(t), "", 0});
}

std::string VMError::Text() const {
  std::string out;
  // The chain is walked here, not recursively: a long chain of wraps must
  // not grow the native stack.
  for (const VMError* e = this; e != nullptr;) {
    out += e->Message;
    if (!e->Details.empty()) {
      out += "\nDETAILS: ";
      std::string_view d = e->Details;
      for (;;) {
        size_t nl = d.find('\n');
        out += "\n ";
        out += d.substr(0, nl);
        if (nl == std::string_view::npos) break;
        d.remove_prefix(nl + 1);
      }
    }
    if (!e->TraceLines.empty()) {
      out += '\n';
      for (const auto& t : e->TraceLines) {
        if (t.Function.empty() || t.Line == 0) continue;
        out += " -> ";
        out += t.String();
        out += '\n';
      }
    }
    // HostStack stays out of the text: it is for the log.
    if (!e->Wrapped) break;
    out += '\n';
    const VMError* next = AsVMError(e->Wrapped);
    if (next == nullptr) {
      out += e->Wrapped.Text();
      break;
    }
    e = next;
  }
  return out;
}

std::string VMError::Stack() const {
  std::string out;
  for (const auto& t : TraceLines) {
    if (t.Function.empty() && t.File.empty() && t.Line == 0) continue;
    out += " -> ";
    out += t.String();
    out += '\n';
  }
  return out;
}

const VMError* AsVMError(const Error& err) { return dynamic_cast<const VMError*>(err.node()); }

Error VMError::HostError() const {
  for (const VMError* e = this; e != nullptr; e = AsVMError(e->Wrapped)) {
    if (e->hostError) return e->hostError;
  }
  return Error();
}

bool hostErrorIs(const Error& err, std::string_view t) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (e.Text() == t) return true;
  }
  return false;
}

bool VMError::MatchString(std::string_view t) const {
  for (const VMError* e = this; e != nullptr; e = AsVMError(e->Wrapped)) {
    if (hostErrorIs(e->hostError, t)) return true;
  }
  return false;
}

bool IsUncatchable(const Error& err) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (const VMError* v = AsVMError(e); v && v->Uncatchable) return true;
  }
  return false;
}

// ---- script faces ----

Result<Value> VMError::GetField(std::string_view name) const {
  if (name == "message") return Value::String(Message);
  if (name == "details") return Value::String(Details);
  if (name == "name") return Value::String(Name.empty() ? "Error" : Name);
  if (name == "kind") return Value::String(Kind);
  if (name == "code") return Value::Int(Code);
  if (name == "pc") return Value::Int(pc);
  if (name == "data") {
    if (!Data.has_value()) return Value::Null();
    if (const Value* v = std::any_cast<Value>(&Data)) return *v;
    return std::unexpected(errorx::New("the data of this error is not a value a script reads"));
  }
  if (name == "stackTrace") return Value::String(Stack());
  return Value::Undefined();
}

Result<void> VMError::SetField(std::string_view name, const Value& v) const {
  if (name == "name") {
    if (v.type() != Type::String) {
      return std::unexpected(errorx::Errorf("the name of an error is a string, got %s", v.TypeName()));
    }
    Name = std::string(v.Str());
    return {};
  }
  if (name == "details") {
    if (v.type() != Type::String) return std::unexpected(errorx::Errorf("expetected string, got %s", v.TypeName()));
    Details = std::string(v.Str());
    return {};
  }
  return std::unexpected(errorx::Errorf("readonly or invalid property: %s", name));
}

Value VMError::GetMethod(std::string_view name, const Error& self) const {
  if (name == "is") {
    // The method holds the error, not this record: the error value may
    // outlive the object it was read from.
    return Value::Object(new NativeMethod(
                             [self](std::span<Value> args, VM&) -> Result<Value> {
                               if (args.size() != 1) {
                                 return std::unexpected(
                                     errorx::Errorf("expected 1 argument, got %d", static_cast<int64_t>(args.size())));
                               }
                               if (args[0].type() != Type::String) {
                                 return std::unexpected(
                                     errorx::Errorf("expected a string, got %s", args[0].TypeName()));
                               }
                               const VMError* e = AsVMError(self);
                               return Value::Bool(e != nullptr && e->MatchString(args[0].Str()));
                             },
                             {}),
                         ObjectKind::Host);
  }
  if (name == "string") {
    return Value::Object(
        new NativeMethod([self](std::span<Value>, VM&) -> Result<Value> { return Value::String(self.Text()); }, {}),
        ObjectKind::Host);
  }
  return Value();
}

Result<std::string> VMError::MarshalJSON() const {
  jsonx::Writer w(jsonx::WriteOptions{.indent = {}, .escape_html = true});
  w.BeginObject();
  w.Key("Message").String(Message);
  w.Key("Details").String(Details);
  w.Key("Kind").String(Kind);
  w.Key("TraceLines");
  if (!HasTraceLines) {
    w.Null();
  } else {
    w.BeginArray();
    for (const auto& t : TraceLines) {
      w.BeginObject();
      w.Key("Function").String(t.Function);
      w.Key("File").String(t.File);
      w.Key("Line").Int(t.Line);
      w.EndObject();
    }
    w.EndArray();
  }
  w.Key("Code").Int(Code);
  w.EndObject();
  return w.Finish();
}

Result<Value> errorField(const Error& err, std::string_view name) {
  const VMError* e = AsVMError(err);
  if (e == nullptr) return Value::Undefined();
  Value v = VOK_TRY(e->GetField(name));
  if (v.type() != Type::Undefined) return v;
  Value m = e->GetMethod(name, err);
  if (m.type() == Type::Object) return m;
  return Value::Undefined();
}

Result<void> setErrorField(const Error& err, std::string_view name, const Value& v) {
  const VMError* e = AsVMError(err);
  if (e == nullptr) return std::unexpected(errorx::Errorf("readonly or invalid property: %s", name));
  return e->SetField(name, v);
}

// ---- constructors without a VM ----

namespace {

std::string fill(std::string_view format, std::span<const text::Arg> args) {
  // Never printf: script texts reach here as formats.
  if (args.empty()) return std::string(format);
  return text::Sprintf(format, args);
}

void stderrLog(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::atomic<HostStackLog> hostStackLog{stderrLog};

}  // namespace

void SetHostStackLog(HostStackLog log) { hostStackLog.store(log); }
bool HostStackLogged() { return hostStackLog.load() != nullptr; }
void LogHostStack(std::string_view text) {
  if (HostStackLog log = hostStackLog.load()) log(text);
}

std::string Stacktrace() {
  // The capture and this function are left out: the caller's caller is the
  // first frame shown (for a fault, the loop that met it).
  return errorx::CaptureStackTrace(2);
}

Error NewCodeError(int64_t code, std::string_view format, std::span<const text::Arg> args) {
  auto e = std::make_shared<VMError>();
  e->Message = fill(format, args);
  e->Code = code;
  // The capture, this function and its template front are left out.
  e->HostStack = errorx::CaptureStackTrace(2);
  return Error(std::move(e));
}

Error Wrap(int64_t code, std::string message, const Error& err) {
  if (AsVMError(err) != nullptr) {
    auto e = std::make_shared<VMError>();
    e->Code = code;
    e->Message = std::move(message);
    e->Wrapped = err;
    return Error(std::move(e));
  }
  return errorx::Errorf("%s: %w", message, err);
}

// ---- the VM's side ----

std::vector<TraceLine> VM::stackTrace() const {
  std::vector<TraceLine> lines;
  const Program& prog = *program_;
  int64_t top = std::min<int64_t>(fp_, static_cast<int64_t>(callStack_.size()) - 1);
  for (int64_t i = top; i >= 0; i--) {
    const Frame* f = callStack_[static_cast<size_t>(i)].get();
    if (!f || f->funcIndex < 0 || static_cast<size_t>(f->funcIndex) >= prog.Functions.size()) continue;
    const Function* fn = prog.Functions[static_cast<size_t>(f->funcIndex)].get();
    if (!fn || (fn->IsGlobal && initialized_)) continue;
    // Callers' pc points past their call.
    int64_t pc = f->pc;
    if (i != top && pc > 0) pc--;
    TraceLine t = prog.ToTraceLine(*fn, pc);
    if (!lines.empty() && lines.back().SameLine(t)) continue;
    lines.push_back(std::move(t));
    appendAsyncTrace(*f, lines);
  }
  return lines;
}

std::vector<TraceLine> VM::addFullStackTrace(std::vector<TraceLine> lines) const {
  auto own = stackTrace();
  lines.insert(lines.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return lines;
}

std::vector<std::string> VM::Stacktrace() const {
  std::vector<std::string> out;
  for (const auto& t : addFullStackTrace({})) out.push_back(t.String());
  return out;
}

std::string VM::StacktraceLine() const {
  const Frame* f = cur_;
  if (!f || f->funcIndex < 0 || static_cast<size_t>(f->funcIndex) >= program_->Functions.size()) return {};
  const Function* fn = program_->Functions[static_cast<size_t>(f->funcIndex)].get();
  if (!fn || (fn->IsGlobal && initialized_)) return {};
  return program_->ToTraceLine(*fn, f->pc).String();
}

std::string VM::CallerFile(int64_t n) const {
  int64_t top = std::min<int64_t>(fp_, static_cast<int64_t>(callStack_.size()) - 1);
  for (int64_t i = top; i >= 0; i--) {
    const Frame* f = callStack_[static_cast<size_t>(i)].get();
    if (!f || f->funcIndex < 0 || static_cast<size_t>(f->funcIndex) >= program_->Functions.size()) continue;
    const Function* fn = program_->Functions[static_cast<size_t>(f->funcIndex)].get();
    if (!fn || (fn->IsGlobal && initialized_)) continue;
    if (n-- > 0) continue;
    int64_t pc = f->pc;
    if (i != top && pc > 0) pc--;
    return program_->ToTraceLine(*fn, pc).File;
  }
  return {};
}

void VM::fillSite(VMError& e) const {
  e.TraceLines = addFullStackTrace({});
  e.HasTraceLines = true;
  const Frame* f = cur_;
  if (!f || f->funcIndex < 0 || static_cast<size_t>(f->funcIndex) >= program_->Functions.size()) return;
  const Function* fn = program_->Functions[static_cast<size_t>(f->funcIndex)].get();
  if (!fn) return;
  e.CurrentFuction = fn;
  e.CurrentLine = program_->ToTraceLine(*fn, f->pc);
  if (f->pc >= 0 && static_cast<size_t>(f->pc) < fn->Instructions.size()) {
    e.instruction = &fn->Instructions[static_cast<size_t>(f->pc)];
  }
}

Error VM::NewError(std::string_view format, std::span<const text::Arg> args) {
  auto e = std::make_shared<VMError>();
  e->Message = fill(format, args);
  fillSite(*e);
  return Error(std::move(e));
}

Error VM::NewCodeError(int64_t code, std::string_view format, std::span<const text::Arg> args) {
  auto e = std::make_shared<VMError>();
  e->Message = fill(format, args);
  e->Code = code;
  fillSite(*e);
  return Error(std::move(e));
}

Error VM::WrapError(const Error& err) {
  if (const VMError* v = AsVMError(err)) {
    v->IsRethrow = false;
    return err;
  }
  auto e = std::make_shared<VMError>();
  const ErrorMessenger* messenger = dynamic_cast<const ErrorMessenger*>(err.node());
  const auto* script = dynamic_cast<const errorx::ScriptError*>(err.node());
  if (messenger != nullptr) {
    e->Message = messenger->ErrorMessage();
  } else if (script != nullptr) {
    e->Message = script->ErrorMessage();
  } else {
    e->Message = err.Text();
    e->hostError = err;
  }
  for (Error c = err; c; c = c.Unwrap()) {
    if (auto code = c.node()->ErrorCode()) {
      e->Code = *code;
      break;
    }
  }
  e->Uncatchable = IsUncatchable(err);
  fillSite(*e);
  return Error(std::move(e));
}

Error VM::newError(std::string message, bool uncatchable) {
  auto e = std::make_shared<VMError>();
  e->Message = std::move(message);
  e->Uncatchable = uncatchable;
  fillSite(*e);
  return Error(std::move(e));
}

Error VM::recover(std::string_view what) {
  std::string text = text::Sprintf("PANIC: [%d] %s", cur_ ? cur_->pc : 0, what);
  auto trace = Stacktrace();
  if (trace.empty()) text += "\n [TS] -> ";
  for (const auto& line : trace) text += "\n [TS] -> " + line;
  // The host side of the fault goes to the log only.
  if (HostStackLogged()) {
    std::string host = vm::Stacktrace();
    if (!host.empty()) LogHostStack(text + "\n [host]\n" + host);
  }
  auto e = std::make_shared<VMError>();
  e->Message = std::move(text);
  if (cur_ && cur_->funcIndex >= 0 && static_cast<size_t>(cur_->funcIndex) < program_->Functions.size()) {
    const Function* fn = program_->Functions[static_cast<size_t>(cur_->funcIndex)].get();
    if (fn && cur_->pc >= 0 && static_cast<size_t>(cur_->pc) < fn->Instructions.size()) {
      e->instruction = &fn->Instructions[static_cast<size_t>(cur_->pc)];
    }
  }
  return Error(std::move(e));
}

}  // namespace vesk::vm
