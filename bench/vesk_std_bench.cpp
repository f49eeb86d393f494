// The core built-ins' hot paths: the argument check, push, text search and
// case mapping on 1 MiB texts, JSON reading and writing of a 10 MB mixed
// document, a three-verb sprintf, and a 100,000-element sort with a script
// comparator (its call count and allocations per call).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "alloc_counter.h"
#include "vesk/compiler.h"
#include "vesk/std/json.h"
#include "vesk/std/register.h"
#include "vesk/std/validate.h"
#include "vesk/vm/vm.h"

namespace {

using namespace vesk;
using namespace vesk::stdlib;

std::shared_ptr<Program> compileOrDie(std::string_view src) {
  auto p = CompileStr(src);
  if (!p) {
    std::fprintf(stderr, "compile: %s\n", p.error().Text().c_str());
    std::abort();
  }
  return std::shared_ptr<Program>(std::move(*p));
}

NativeFn rowFn(CoreTable t, std::string_view name) {
  for (const auto& r : t.rows) {
    if (r.Name == name) return r.Function;
  }
  std::abort();
}

struct Fixture {
  std::shared_ptr<Program> prog = compileOrDie(
      "let calls = 0\nfunction cmp(a, b) { calls++; return a - b }\nfunction getCalls() { return calls }\n");
  vm::VM vm{prog};
  Fixture() { (void)vm.Initialize(); }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

void BM_ValidateArgs3(benchmark::State& state) {
  const Value args[] = {Value::String("x"), Value::Int(1), Value::Float(2)};
  int64_t before = benchalloc::allocs.load();
  for (auto _ : state) {
    auto r = ValidateArgs(args, {Type::String, Type::Int, Type::Float});
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] = static_cast<double>(benchalloc::allocs.load() - before);
}
BENCHMARK(BM_ValidateArgs3);

void BM_Push10M(benchmark::State& state) {
  NativeFn push = rowFn(ArrayTable(), "Array.prototype.push");
  for (auto _ : state) {
    Value a = Value::NewArrayValues({});
    Value arg[1] = {Value::Int(1)};
    for (int i = 0; i < 10'000'000; i++) {
      auto r = push(a, std::span<Value>(arg), fx().vm);
      benchmark::DoNotOptimize(r);
    }
  }
}
BENCHMARK(BM_Push10M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same through the row's fast path, which the VM takes for a standard
// row with one argument when it keeps no memory meter.
void BM_Push10MDirect(benchmark::State& state) {
  DirectFn direct = nullptr;
  for (const auto& r : ArrayTable().rows) {
    if (r.Name == "Array.prototype.push") direct = r.Direct;
  }
  for (auto _ : state) {
    Value a = Value::NewArrayValues({});
    Value arg = Value::Int(1), out;
    for (int i = 0; i < 10'000'000; i++) benchmark::DoNotOptimize(direct(a, arg, out));
  }
}
BENCHMARK(BM_Push10MDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same from a compiled script: a method call on an array value, which
// reaches the row through the VM's call path.
void BM_Push10MScript(benchmark::State& state) {
  RegisterCore();
  auto prog = compileOrDie(
      "function fill() { let a = []; for (let i = 0; i < 10000000; i++) { a.push(i) } return a.length }\n");
  vm::VM vm{prog};
  if (!vm.Initialize()) std::abort();
  for (auto _ : state) {
    auto r = vm.RunFunc("fill");
    if (!r || r->AsInt() != 10'000'000) state.SkipWithError(r ? "wrong length" : r.error().Text().c_str());
  }
}
BENCHMARK(BM_Push10MScript)->Unit(benchmark::kMillisecond)->Iterations(3);

// The row and script calls again, into an array whose storage is already
// there (emptied between rounds, capacity kept): the calls without the
// growth and first-touch page faults of 240 MB of new storage that a fresh
// array of 10 M elements costs.
void BM_Push10MWarm(benchmark::State& state) {
  NativeFn push = rowFn(ArrayTable(), "Array.prototype.push");
  Value a = Value::NewArrayValues({});
  a.arrayObject()->Array.resize(10'000'000);  // touches the storage once
  for (auto _ : state) {
    a.arrayObject()->Array.clear();
    Value arg[1] = {Value::Int(1)};
    for (int i = 0; i < 10'000'000; i++) {
      auto r = push(a, std::span<Value>(arg), fx().vm);
      benchmark::DoNotOptimize(r);
    }
  }
}
BENCHMARK(BM_Push10MWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Push10MScriptWarm(benchmark::State& state) {
  RegisterCore();
  auto prog = compileOrDie("function fill(a) { for (let i = 0; i < 10000000; i++) { a.push(i) } return a.length }\n");
  vm::VM vm{prog};
  if (!vm.Initialize()) std::abort();
  Value a = Value::NewArrayValues({});
  a.arrayObject()->Array.resize(10'000'000);  // touches the storage once
  for (auto _ : state) {
    a.arrayObject()->Array.clear();
    auto r = vm.RunFunc("fill", std::span<const Value>(&a, 1));
    if (!r || r->AsInt() != 10'000'000) state.SkipWithError(r ? "wrong length" : r.error().Text().c_str());
  }
}
BENCHMARK(BM_Push10MScriptWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string mib(bool ascii) {
  std::string s;
  while (s.size() < (1 << 20)) s += ascii ? "lorem ipsum dolor sit amet " : "Lörem ípsum dolor sït ämet ";
  return s;
}

void BM_IndexOfNearEnd(benchmark::State& state) {
  NativeFn indexOf = rowFn(StringTable(), "String.prototype.indexOf");
  Value text = Value::String(mib(true) + "needle");
  Value arg[1] = {Value::String("needle")};
  for (auto _ : state) benchmark::DoNotOptimize(indexOf(text, std::span<Value>(arg), fx().vm));
}
BENCHMARK(BM_IndexOfNearEnd)->Unit(benchmark::kMicrosecond);

void BM_CharAtNearEndNonASCII(benchmark::State& state) {
  NativeFn charAt = rowFn(StringTable(), "String.prototype.charAt");
  std::string s = mib(false);
  Value text = Value::String(s);
  Value arg[1] = {Value::Int(static_cast<int64_t>(s.size() * 9 / 10))};
  for (auto _ : state) benchmark::DoNotOptimize(charAt(text, std::span<Value>(arg), fx().vm));
}
BENCHMARK(BM_CharAtNearEndNonASCII)->Unit(benchmark::kMicrosecond);

void BM_ToLowerMixed(benchmark::State& state) {
  NativeFn lower = rowFn(StringTable(), "String.prototype.toLowerCase");
  std::string s = mib(false);
  Value text = Value::String(s);
  for (auto _ : state) benchmark::DoNotOptimize(lower(text, {}, fx().vm));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ToLowerMixed)->Unit(benchmark::kMillisecond);

// About 10 MB of objects, arrays, escaped strings, ints and floats.
const std::string& document() {
  static const std::string doc = [] {
    std::string d = "[";
    for (int i = 0; d.size() < 10'000'000; i++) {
      if (i) d += ',';
      d += R"({"id":)" + std::to_string(i) + R"(,"name":"Ïtem \"q\"\n\t)" + std::to_string(i) +
           R"(","price":)" + std::to_string(i) + R"(.25,"tags":["a","bb","ccc"],"ok":true,"none":null,"ratio":1.5e-3})";
    }
    return d + "]";
  }();
  return doc;
}

void BM_JSONParse(benchmark::State& state) {
  const std::string& d = document();
  for (auto _ : state) benchmark::DoNotOptimize(Unmarshal(d));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_JSONParse)->Unit(benchmark::kMillisecond);

void BM_JSONStringify(benchmark::State& state) {
  Value v = *Unmarshal(document());
  size_t n = JSONOf(v)->size();
  for (auto _ : state) benchmark::DoNotOptimize(JSONOf(v));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_JSONStringify)->Unit(benchmark::kMillisecond);

void BM_JsonMarshal(benchmark::State& state) {
  Value v = *Unmarshal(document());
  size_t n = MarshalExport(v, false, false, fx().vm)->size();
  for (auto _ : state) benchmark::DoNotOptimize(MarshalExport(v, false, false, fx().vm));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_JsonMarshal)->Unit(benchmark::kMillisecond);

void BM_Sprintf3(benchmark::State& state) {
  NativeFn sprintf = rowFn(FmtTable(), "Fmt.sprintf");
  Value args[4] = {Value::String("%s %d %v"), Value::String("name"), Value::Int(42), Value::Float(3.25)};
  for (auto _ : state) benchmark::DoNotOptimize(sprintf(Value(), std::span<Value>(args), fx().vm));
}
BENCHMARK(BM_Sprintf3);

void BM_Sort100k(benchmark::State& state) {
  NativeFn sort = rowFn(ArrayTable(), "Array.prototype.sort");
  Value cmp;
  const auto& fns = fx().prog->Functions;
  for (size_t i = 0; i < fns.size(); i++) {
    if (fns[i] && fns[i]->Name == "cmp") cmp = Value::Func(fx().prog.get(), static_cast<int64_t>(i));
  }
  const int n = 100'000;
  int64_t calls = 0, allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Value> v;
    for (int i = 0; i < n; i++) v.push_back(Value::Int((i * 7919) % n));
    Value a = Value::NewArrayValues(std::move(v));
    Value arg[1] = {cmp};
    int64_t before = fx().vm.RunFunc("getCalls")->AsInt();
    int64_t allocsBefore = benchalloc::allocs.load();
    state.ResumeTiming();
    auto r = sort(a, std::span<Value>(arg), fx().vm);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    allocs = benchalloc::allocs.load() - allocsBefore;
    calls = fx().vm.RunFunc("getCalls")->AsInt() - before;
    state.ResumeTiming();
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["bound"] = 100'000.0 * 17;
  state.counters["allocs_per_call"] = static_cast<double>(allocs) / static_cast<double>(calls ? calls : 1);
}
BENCHMARK(BM_Sort100k)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// ---- time, durations, translations and console (timetables) ----
// Time.date in a named zone, a field read, toString, addMonths, Time.parse
// of RFC 3339 and of a text no layout reads, ParseDurationValue, T with and
// without parameters through a two-store chain, console.log of three values
// into a memory writer (its write count).
#include "vesk/std/console.h"
#include "vesk/std/duration.h"
#include "vesk/std/i18n.h"
#include "vesk/std/time.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/timex/zone.h"

namespace {

using namespace vesk;
using namespace vesk::stdlib;

struct TimeBenchVM {
  TimeBenchVM() : vm(std::make_shared<Program>()) { vm.Location = *timex::LoadLocation("Europe/Madrid"); }
  const NativeFunction& row(CoreTable t, std::string_view name) {
    for (const NativeFunction& r : t.rows) {
      if (r.Name == name) return r;
    }
    std::abort();
  }
  vm::VM vm;
};

void BM_TimeDate(benchmark::State& state) {
  TimeBenchVM b;
  const NativeFunction& r = b.row(TimeTable(), "Time.date");
  std::vector<Value> args = {Value::Int(2024), Value::Int(3), Value::Int(5), Value::Int(9), Value::Int(7),
                             Value::Int(2)};
  for (auto _ : state) benchmark::DoNotOptimize(r.Function(Value(), args, b.vm));
}
BENCHMARK(BM_TimeDate);

void BM_TimeFieldRead(benchmark::State& state) {
  Value t = NewTimeValue(BuildTime(2024, 3, 5, 9, 7, 2, 0, *timex::LoadLocation("Europe/Madrid")));
  const auto& o = *static_cast<TimeObj*>(t.hostObject());
  for (auto _ : state) benchmark::DoNotOptimize(TimeGetField(o, "hour"));
}
BENCHMARK(BM_TimeFieldRead);

void BM_TimeToString(benchmark::State& state) {
  timex::Time t = BuildTime(2024, 3, 5, 9, 7, 2, 0, *timex::LoadLocation("Europe/Madrid"));
  for (auto _ : state) benchmark::DoNotOptimize(TimeText(t));
}
BENCHMARK(BM_TimeToString);

void BM_TimeAddMonths(benchmark::State& state) {
  TimeBenchVM b;
  Value t = NewTimeValue(BuildTime(2024, 1, 31, 9, 7, 2, 0, *timex::LoadLocation("Europe/Madrid")));
  NativeFn add = TimeMethod("addMonths");
  std::vector<Value> args = {Value::Int(1)};
  for (auto _ : state) benchmark::DoNotOptimize(add(t, args, b.vm));
}
BENCHMARK(BM_TimeAddMonths);

void BM_TimeParse(benchmark::State& state) {
  timex::ZonePtr z = *timex::LoadLocation("Europe/Madrid");
  std::string_view text = state.range(0) ? "2024-03-05T09:07:02+01:00" : "not a date at all";
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateIn(text, {}, z));
}
BENCHMARK(BM_TimeParse)->Arg(1)->Arg(0);

void BM_ParseDurationValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDurationValue("1h 20m"));
}
BENCHMARK(BM_ParseDurationValue);

void BM_T(benchmark::State& state) {
  TimeBenchVM b;
  locale::StorePtr parent = locale::NewTranslationStore();
  parent->Set("es", "Hello %s, you have %d", "Hola %s, tienes %d");
  locale::StorePtr child = parent->Extend();
  child->Set("es", "Other", "Otro");
  b.vm.Translations = child;
  b.vm.Language = "es";
  const NativeFunction& r = b.row(I18nTable(), "T");
  std::vector<Value> args = {Value::String("Hello %s, you have %d")};
  if (state.range(0)) {
    args.push_back(Value::String("Ann"));
    args.push_back(Value::Int(3));
  }
  for (auto _ : state) benchmark::DoNotOptimize(r.Function(Value(), args, b.vm));
}
BENCHMARK(BM_T)->Arg(0)->Arg(2);

void BM_ConsoleLog(benchmark::State& state) {
  TimeBenchVM b;
  struct Sink final : vm::Writer {
    Result<void> Write(std::string_view t) override {
      writes++;
      text.assign(t);
      return {};
    }
    int64_t writes = 0;
    std::string text;
  };
  auto sink = std::make_shared<Sink>();
  b.vm.Stdout = sink;
  std::vector<Value> args = {Value::String("total"), Value::Int(42), Value::Bool(true)};
  int64_t calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(consoleLog(Value(), args, b.vm));
    calls++;
  }
  state.counters["writes_per_call"] = static_cast<double>(sink->writes) / static_cast<double>(calls ? calls : 1);
}
BENCHMARK(BM_ConsoleLog);

}  // namespace
