#include "vesk/lib/profiler.h"

#include <algorithm>

#include "vesk/map_value.h"
#include "vesk/std/duration.h"
#include "vesk/std/shared.h"
#include "vesk/std/validate.h"
#include "vesk/text/gofmt.h"
#include "vesk/vm/callables.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

namespace {

using stdlib::Fail;

template <class T>
void cut(std::vector<T>& v, int64_t max) {
  std::sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.SelfTime > b.SelfTime; });
  if (max > 0 && static_cast<size_t>(max) < v.size()) v.resize(static_cast<size_t>(max));
}

// maxItems: absent 50, null 0.
Result<int64_t> maxItems(std::span<Value> args) {
  VOK_CHECK(stdlib::ValidateOptionalArgs(args, {Type::Int}));
  if (args.empty()) return 50;
  if (args[0].type() != Type::Int) return 0;
  return args[0].AsInt();
}

Result<std::shared_ptr<Profiler>> current(vm::VM& vm) {
  auto p = ProfilerOf(vm);
  if (!p) return Fail("there is no profiler in the current context");
  return p;
}

Value frozenMap(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  Value m = Value::NewMap(static_cast<int64_t>(entries.size()));
  for (const auto& [k, v] : entries) m.mapValue()->Set(Value::String(std::string(k)), v);
  m.mapValue()->Freeze();
  return m;
}

Value method(HostObject* self, vm::NativeMethod::Fn fn) {
  return Value::Object(new vm::NativeMethod(std::move(fn), {}, Value::Retained(self, ObjectKind::Host)),
                       ObjectKind::Host);
}

}  // namespace

void Profiler::Reset() {
  std::lock_guard lock(mu_);
  lines_.clear();
  functions_.clear();
  lastFrame_ = 0;
}

void Profiler::Trace(vm::VM& vm, std::chrono::steady_clock::time_point began) {
  if (!Enabled()) return;
  auto spent = std::chrono::steady_clock::now() - began - reentryTime;
  reentryTime = std::chrono::nanoseconds(0);
  int64_t ns = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(), 0);
  vm::LineInfo at = vm.CurrentLine();
  std::lock_guard lock(mu_);
  LineStat& l = lines_[{at.File, at.Line}];
  if (l.Count == 0) l = LineStat{at.File, at.Line, at.Function, 0, 0};
  l.Count++;
  l.SelfTime += ns;
  FunctionStat& f = functions_[at.Function];
  f.Function = at.Function;
  // A deeper frame than the last charge is a new call.
  if (vm.Frames() > lastFrame_) f.Calls++;
  lastFrame_ = vm.Frames();
  f.InclusiveTime += ns;
}

std::vector<LineStat> Profiler::ReportLines(int64_t max) {
  std::vector<LineStat> out;
  {
    std::lock_guard lock(mu_);
    for (const auto& [k, l] : lines_) {
      if (!l.File.empty()) out.push_back(l);
    }
  }
  cut(out, max);
  return out;
}

std::vector<FunctionStat> Profiler::ReportFunctions(int64_t max) {
  std::map<std::string, FunctionStat> merged;
  {
    std::lock_guard lock(mu_);
    for (const auto& [k, l] : lines_) {
      FunctionStat& f = merged[l.Function];
      f.Function = l.Function;
      if (l.File.empty()) f.Calls += l.Count;
      f.SelfTime += l.SelfTime;
    }
    for (const auto& [name, s] : functions_) {
      FunctionStat& f = merged[name];
      f.Function = name;
      f.Calls += s.Calls;
      f.InclusiveTime += s.InclusiveTime;
    }
  }
  std::vector<FunctionStat> out;
  for (auto& [k, f] : merged) out.push_back(std::move(f));
  cut(out, max);
  return out;
}

Result<void> Profiler::PrintLines(int64_t max, vm::Writer& out) {
  std::string s = text::Sprintf("%-40s %-30s %10s %14s\n", "LINE", "FUNCTION", "COUNT", "TIME");
  for (const LineStat& l : ReportLines(max)) {
    s += text::Sprintf("%-40s %-30s %10d %14s\n", l.File + ":" + std::to_string(l.Line), l.Function, l.Count,
                       std::to_string(l.SelfTime) + "ns");
  }
  return out.Write(s);
}

Result<void> Profiler::PrintFunctions(int64_t max, vm::Writer& out) {
  std::string s = text::Sprintf("%-30s %10s %14s %14s\n", "FUNCTION", "CALLS", "TIME", "INCLUSIVE");
  for (const FunctionStat& f : ReportFunctions(max)) {
    s += text::Sprintf("%-30s %10d %14s %14s\n", f.Function, f.Calls, std::to_string(f.SelfTime) + "ns",
                       std::to_string(f.InclusiveTime) + "ns");
  }
  return out.Write(s);
}

std::shared_ptr<Profiler> ProfilerOf(const vm::VM& vm) { return std::static_pointer_cast<Profiler>(vm.Profiler); }

Value NewProfilerValue(std::shared_ptr<Profiler> p) { return Value::Object(new ProfilerObj(std::move(p)), ObjectKind::Host); }

Result<Value> ProfilerObj::GetField(std::string_view name, vm::VM&) {
  if (name == "enabled") return Value::Bool(P->Enabled());
  return Value();
}

Value ProfilerObj::GetMethod(std::string_view name) {
  std::shared_ptr<Profiler> p = P;
  if (name == "start" || name == "stop" || name == "reset") {
    bool on = name == "start";
    return method(this, [p, on](std::span<Value> args, vm::VM&) -> Result<Value> {
      VOK_CHECK(stdlib::ValidateArgs(args, {}));
      on ? p->Start() : p->Stop();
      return Value();
    });
  }
  if (name == "reportLines") {
    return method(this, [p](std::span<Value> args, vm::VM&) -> Result<Value> {
      int64_t max = VOK_TRY(maxItems(args));
      std::vector<Value> out;
      for (const LineStat& l : p->ReportLines(max)) {
        out.push_back(frozenMap({{"line", Value::String(l.File + ":" + std::to_string(l.Line))},
                                 {"function", Value::String(l.Function)},
                                 {"count", Value::Int(l.Count)},
                                 {"totalTime", stdlib::NewDurationValue(l.SelfTime)}}));
      }
      return Value::NewArrayValues(std::move(out));
    });
  }
  if (name == "reportFuctions") {
    return method(this, [p](std::span<Value> args, vm::VM&) -> Result<Value> {
      int64_t max = VOK_TRY(maxItems(args));
      std::vector<Value> out;
      for (const FunctionStat& f : p->ReportFunctions(max)) {
        out.push_back(frozenMap({{"function", Value::String(f.Function)},
                                 {"calls", Value::Int(f.Calls)},
                                 {"totalTime", stdlib::NewDurationValue(f.SelfTime)},
                                 {"inclusiveTime", stdlib::NewDurationValue(f.InclusiveTime)}}));
      }
      return Value::NewArrayValues(std::move(out));
    });
  }
  if (name == "printLines" || name == "printFuctions") {
    bool lines = name == "printLines";
    return method(this, [p, lines](std::span<Value> args, vm::VM& vm) -> Result<Value> {
      int64_t max = VOK_TRY(maxItems(args));
      VOK_CHECK(lines ? p->PrintLines(max, vm.GetStdout()) : p->PrintFunctions(max, vm.GetStdout()));
      return Value();
    });
  }
  return Value();
}

Result<Value> StartProfiler(const Value&, std::span<Value>, vm::VM& vm) {
  if (!vm.Profiler) vm.Profiler = std::make_shared<Profiler>();
  ProfilerOf(vm)->Start();
  return Value();
}

Result<Value> StopProfiler(const Value&, std::span<Value>, vm::VM& vm) {
  VOK_TRY(current(vm))->Stop();
  return Value();
}

Result<Value> ResetProfiler(const Value&, std::span<Value>, vm::VM& vm) {
  VOK_TRY(current(vm))->Reset();
  return Value();
}

Result<Value> PrintProfilerLines(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t max = VOK_TRY(maxItems(args));
  VOK_CHECK(VOK_TRY(current(vm))->PrintLines(max, vm.GetStdout()));
  return Value();
}

Result<Value> PrintProfilerFunctions(const Value&, std::span<Value> args, vm::VM& vm) {
  int64_t max = VOK_TRY(maxItems(args));
  VOK_CHECK(VOK_TRY(current(vm))->PrintFunctions(max, vm.GetStdout()));
  return Value();
}

Result<Value> NewProfiler(const Value&, std::span<Value>, vm::VM&) { return NewProfilerValue(std::make_shared<Profiler>()); }

}  // namespace vesk::lib
