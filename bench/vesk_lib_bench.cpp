// Benchmarks of the script library's machinery: the memory-to-memory copy
// behind IO.copy, starting background tasks on VM clones, the idle pool
// after many sequential tasks, and the watcher's quiet period.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "vesk/compiler.h"
#include "vesk/lib/background.h"
#include "vesk/lib/register.h"
#include "vesk/lib/stream.h"
#include "vesk/lib/terminal.h"
#include "vesk/lib/terminal_table.h"
#include "vesk/lib/watcher.h"
#include "vesk/native.h"
#include "vesk/task/runner.h"
#include "vesk/vm/vm.h"

namespace {

using namespace vesk;

// A reader over a block of memory, read size bytes in all.
class MemReader : public lib::HostReader {
 public:
  MemReader(const std::string& block, int64_t size) : block_(block), left_(size) {}
  lib::IOResult Read(std::span<char> buf) override {
    if (left_ == 0) return {0, vfs::ErrEOF};
    size_t n = std::min({buf.size(), block_.size(), static_cast<size_t>(left_)});
    std::memcpy(buf.data(), block_.data(), n);
    left_ -= static_cast<int64_t>(n);
    return {static_cast<int64_t>(n), Error()};
  }

 private:
  const std::string& block_;
  int64_t left_;
};

class Discard : public lib::HostWriter {
 public:
  lib::IOResult Write(std::span<const char> d) override {
    benchmark::DoNotOptimize(d.data());
    return {static_cast<int64_t>(d.size()), Error()};
  }
};

vm::VMPtr newVM(std::string_view src) {
  lib::RegisterLibraries();
  auto p = CompileStr(src);
  if (!p) abort();
  auto vm = vm::NewVM(std::shared_ptr<Program>(std::move(*p)));
  if (!vm->Initialize()) abort();
  return vm;
}

void BM_IOCopy(benchmark::State& state) {
  auto vm = newVM("function f() {}");
  const std::string block(1 << 20, 'x');
  constexpr int64_t kSize = 64 << 20;
  Discard sink;
  for (auto _ : state) {
    MemReader r(block, kSize);
    auto n = lib::Copy(sink, r, *vm);
    if (!n || *n != kSize) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_IOCopy)->Unit(benchmark::kMillisecond);

void BM_IOCopyIntoBuffer(benchmark::State& state) {
  auto vm = newVM("function f() {}");
  const std::string block(1 << 20, 'x');
  constexpr int64_t kSize = 64 << 20;
  // One buffer, drained after every copy: its storage is reused, so the
  // figure is the copy and not the first touch of fresh pages.
  lib::Buffer dst;
  Discard sink;
  for (auto _ : state) {
    MemReader r(block, kSize);
    auto n = lib::Copy(dst, r, *vm);
    if (!n || *n != kSize) state.SkipWithError("copy failed");
    state.PauseTiming();
    (void)lib::Copy(sink, dst, *vm);  // reads to the end: the buffer empties, its storage stays
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_IOCopyIntoBuffer)->Unit(benchmark::kMillisecond);

// One host row called directly, as the VM calls it.
Result<Value> callRow(std::string_view name, std::span<Value> args, vm::VM& vm) {
  const NativeFunction* row = NativeFuncByName(name);
  if (!row) abort();
  return row->Function(Value(), args, vm);
}

void BM_Filepath(benchmark::State& state, std::string_view fn, int nargs) {
  auto vm = newVM("function f() {}");
  const std::string path = "/srv/tenants/acme/files/reports/2024/../2025/./summary.v2.pdf";  // 60 bytes
  for (auto _ : state) {
    Value args[] = {Value::String(path), Value::String(".md")};
    auto r = callRow(fn, std::span<Value>(args, static_cast<size_t>(nargs)), *vm);
    if (!r) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_Filepath, clean, "Filepath.clean", 1);
BENCHMARK_CAPTURE(BM_Filepath, join, "Filepath.join", 2);
BENCHMARK_CAPTURE(BM_Filepath, joinAbs, "Filepath.joinAbs", 2);
BENCHMARK_CAPTURE(BM_Filepath, ext, "Filepath.ext", 1);
BENCHMARK_CAPTURE(BM_Filepath, base, "Filepath.base", 1);
BENCHMARK_CAPTURE(BM_Filepath, baseWithoutExt, "Filepath.baseWithoutExt", 1);
BENCHMARK_CAPTURE(BM_Filepath, replaceExt, "Filepath.replaceExt", 2);
BENCHMARK_CAPTURE(BM_Filepath, dir, "Filepath.dir", 1);

void BM_AssertEqualArrays(benchmark::State& state) {
  auto vm = newVM("function f() {}");
  std::vector<Value> a, b;
  for (int i = 0; i < 1000; i++) {
    a.push_back(Value::Int(i));
    b.push_back(Value::Float(i));
  }
  Value x = Value::NewArrayValues(a), y = Value::NewArrayValues(b);
  for (auto _ : state) {
    Value args[] = {x, y};
    auto r = callRow("Assert.equal", args, *vm);
    if (!r) state.SkipWithError("not equal");
  }
}
BENCHMARK(BM_AssertEqualArrays)->Unit(benchmark::kMicrosecond);

// IO.copy from a script, buffer to buffer, 32 KiB per iteration.
void BM_IOCopyRow(benchmark::State& state) {
  auto vm = newVM("function f() {}");
  const std::string block(32 << 10, 'x');
  Value src = lib::NewBufferValue(), dst = lib::NewBufferValue();
  auto* s = static_cast<lib::Buffer*>(src.hostObject());
  auto* d = static_cast<lib::Buffer*>(dst.hostObject());
  for (auto _ : state) {
    (void)s->Write(std::span<const char>(block.data(), block.size()));
    Value args[] = {dst, src};
    auto r = callRow("IO.copy", args, *vm);
    if (!r) state.SkipWithError("copy failed");
    char buf[32 << 10];
    (void)d->Read(std::span<char>(buf, sizeof buf));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_IOCopyRow)->Unit(benchmark::kMicrosecond);

// Terminal drawing on a simulation screen of 160x48 cells.
struct TermBench {
  std::shared_ptr<lib::term::SimScreen> screen = std::make_shared<lib::term::SimScreen>(160, 48);
  vm::VMPtr vm = newVM("function f() {}");
  TermBench() {
    auto sc = screen;
    lib::SetScreenFactory([sc] { return sc; });
    if (!callRow("Terminal.init", {}, *vm)) abort();
  }
  ~TermBench() {
    (void)callRow("Terminal.close", {}, *vm);
    lib::SetScreenFactory(nullptr);
  }
};

// A 160x96-pixel frame: 7,680 cells.
void BM_TerminalDrawBuffer(benchmark::State& state) {
  TermBench t;
  std::vector<Value> px;
  for (int i = 0; i < 160 * 96; i++) px.push_back(Value::Int(0x1000000 | (i * 2654435761u & 0xffffff) % 64));
  Value pixels = Value::NewArrayValues(std::move(px));
  for (auto _ : state) {
    Value args[] = {Value::Int(0), Value::Int(0), Value::Int(160), Value::Int(96), pixels};
    if (!callRow("Terminal.drawBuffer", args, *t.vm)) state.SkipWithError("draw failed");
  }
}
BENCHMARK(BM_TerminalDrawBuffer)->Unit(benchmark::kMicrosecond);

void BM_TerminalFillRects(benchmark::State& state) {
  TermBench t;
  std::vector<Value> data;
  for (int i = 0; i < 1000; i++) {
    for (int v : {i % 150, i % 40, 4, 3, i % 200}) data.push_back(Value::Int(v));
  }
  Value rects = Value::NewArrayValues(std::move(data));
  for (auto _ : state) {
    Value args[] = {rects, Value::Int(1000)};
    if (!callRow("Terminal.fillRects", args, *t.vm)) state.SkipWithError("fill failed");
  }
}
BENCHMARK(BM_TerminalFillRects)->Unit(benchmark::kMicrosecond);

// The bytes a flush writes after one changed cell of a full frame.
void BM_TerminalFlushOneCell(benchmark::State& state) {
  std::vector<lib::term::Cell> prev(160 * 48), next = prev;
  std::string out;
  int64_t bytes = 0;
  for (auto _ : state) {
    next[1234].ch = next[1234].ch == U'a' ? U'b' : U'a';
    out.clear();
    lib::term::DiffFrame(prev, next, 160, out);
    bytes = static_cast<int64_t>(out.size());
    prev = next;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TerminalFlushOneCell)->Unit(benchmark::kMicrosecond);

void BM_TaskStart(benchmark::State& state) {
  auto vm = newVM("let n = 0\nfunction f() { n = 1 }");
  auto [fn, ok] = vm->program().Functions.empty() ? std::pair<Function*, bool>{nullptr, false}
                                                    : vm->ProgramPtr()->Function("f");
  if (!ok) abort();
  Value f = Value::Func(&vm->program(), fn->Index);
  for (auto _ : state) {
    Value args[] = {f};
    if (!lib::launchGoroutine(args, *vm)) state.SkipWithError("launch failed");
    task::Background().Wait();
  }
}
BENCHMARK(BM_TaskStart)->Unit(benchmark::kMicrosecond);

void BM_SequentialTasks(benchmark::State& state) {
  task::Runner r(task::Runner::Options{.maxTasks = 10'000, .maxIdle = 16, .idleTimeout = std::chrono::seconds(30)});
  for (auto _ : state) {
    for (int i = 0; i < 10'000; i++) {
      if (!r.Start([] {})) state.SkipWithError("start failed");
      r.Wait();
    }
  }
  state.counters["threads_left"] = static_cast<double>(r.Threads());
  state.counters["idle_pool"] = 16;
}
BENCHMARK(BM_SequentialTasks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WatcherQuietPeriod(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  bool delivered = false;
  std::chrono::steady_clock::time_point at;
  auto d = lib::Debouncer::Make(std::chrono::milliseconds(100), [&](const lib::FsEvent&) {
    std::lock_guard lock(mu);
    delivered = true;
    at = std::chrono::steady_clock::now();
    cv.notify_all();
  });
  double total = 0, worst = 0;
  for (auto _ : state) {
    delivered = false;
    d->Push({"/a", lib::FsWrite});
    auto last = std::chrono::steady_clock::now();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return delivered; });
    double ms = std::chrono::duration<double, std::milli>(at - last).count();
    total += ms;
    worst = std::max(worst, std::abs(ms - 100));
  }
  state.counters["quiet_ms"] = total / static_cast<double>(state.iterations());
  state.counters["worst_deviation_ms"] = worst;
}
BENCHMARK(BM_WatcherQuietPeriod)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

// ---- introspection: defer, Reflect, stack traces, clones, compiling ----

namespace {

using namespace vesk;

constexpr std::string_view kIntrospect = R"(
function withDefer() { defer(noop) }
function noop() {}
function deferLoop(n) { for (let i = 0; i < n; i++) { withDefer() } }
function reflectLoop(n, v) { let k = 0; for (let i = 0; i < n; i++) { if (Reflect.is(v, "int")) { k++ } } return k }
function typeOfLoop(n, v) { let s = ""; for (let i = 0; i < n; i++) { s = Reflect.typeOf(v) } return s }
function emptyLoop(n) { for (let i = 0; i < n; i++) { } }
function deep(d) { if (d > 0) { return deep(d - 1) } return Runtime.stackTrace() }
function traces(n) { let s = ""; for (let i = 0; i < n; i++) { s = deep(19) } return s }
function depthOnly(n) { for (let i = 0; i < n; i++) { deepNoTrace(19) } }
function deepNoTrace(d) { if (d > 0) { return deepNoTrace(d - 1) } return "" }
function clones(v, n) { for (let i = 0; i < n; i++) { v.clone() } }
function compileLoop(code, n) { for (let i = 0; i < n; i++) { Bytecode.compileStr(code) } }
let g = [1, 2, 3]
)";

vm::VMPtr introspectVM() {
  lib::RegisterLibraries();
  auto p = CompileStr(kIntrospect);
  if (!p) std::abort();
  vm::VMPtr v = vm::NewVM(std::shared_ptr<Program>(std::move(*p)));
  v->Grant({"trusted"});
  if (!v->Initialize()) std::abort();
  return v;
}

// Script loops of n; the per-item figure is the loop's time over n, the
// empty loop's time (measured alongside) not taken off.
void runLoop(benchmark::State& state, std::string_view fn, std::vector<Value> extra) {
  vm::VMPtr v = introspectVM();
  const int64_t n = 1000;
  std::vector<Value> args{Value::Int(n)};
  for (Value& e : extra) args.push_back(e);
  for (auto _ : state) {
    auto r = v->RunFunc(fn, args);
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Defer(benchmark::State& state) { runLoop(state, "deferLoop", {}); }
BENCHMARK(BM_Defer);
void BM_ReflectIs(benchmark::State& state) { runLoop(state, "reflectLoop", {Value::Int(5)}); }
BENCHMARK(BM_ReflectIs);
void BM_ReflectTypeOf(benchmark::State& state) { runLoop(state, "typeOfLoop", {Value::Int(5)}); }
BENCHMARK(BM_ReflectTypeOf);
void BM_EmptyLoop(benchmark::State& state) { runLoop(state, "emptyLoop", {}); }
BENCHMARK(BM_EmptyLoop);

void BM_StackTrace20(benchmark::State& state) {
  vm::VMPtr v = introspectVM();
  Value n = Value::Int(100);
  for (auto _ : state) {
    auto r = v->RunFunc("traces", std::span<const Value>(&n, 1));
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StackTrace20);

void BM_Depth20NoTrace(benchmark::State& state) {
  vm::VMPtr v = introspectVM();
  Value n = Value::Int(100);
  for (auto _ : state) {
    auto r = v->RunFunc("depthOnly", std::span<const Value>(&n, 1));
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Depth20NoTrace);

void BM_VMClone(benchmark::State& state) {
  vm::VMPtr v = introspectVM();
  // The handle is made through the Runtime row so the clone path is the
  // script's.
  auto self = v->CallNativeFunc(NativeFuncByName("->Runtime.vm")->Index, Value(), {});
  if (!self) std::abort();
  std::vector<Value> args{*self, Value::Int(100)};
  for (auto _ : state) {
    auto r = v->RunFunc("clones", args);
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_VMClone);

void BM_CompileStr100Lines(benchmark::State& state) {
  vm::VMPtr v = introspectVM();
  std::string code;
  for (int i = 0; i < 25; i++) {
    code += "function f" + std::to_string(i) + "(a, b) {\n";
    code += "  let c = a + b * " + std::to_string(i) + "\n";
    code += "  if (c > 10) { return c - 1 }\n";
    code += "}\n";
  }
  std::vector<Value> args{Value::String(code), Value::Int(1)};
  for (auto _ : state) {
    auto r = v->RunFunc("compileLoop", args);
    if (!r) state.SkipWithError(r.error().Text().c_str());
  }
}
BENCHMARK(BM_CompileStr100Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
