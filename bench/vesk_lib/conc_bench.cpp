// Benchmarks of the concurrency and process tables: named locks, channel
// hand-offs, select, `go` through its row, idle timers and child processes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "vesk/compiler.h"
#include "vesk/lib/gosync.h"
#include "vesk/lib/process.h"
#include "vesk/lib/register.h"
#include "vesk/task/runner.h"
#include "vesk/task/timer.h"
#include "vesk/vm/vm.h"

namespace {

using namespace vesk;

void BM_LockUncontended(benchmark::State& state) {
  lib::LockTable t;
  int64_t before = task::Background().Live();
  for (auto _ : state) {
    auto r = t.Ref("k");
    if (!r->Lock("", 1'000'000'000)) state.SkipWithError("lock failed");
    (void)r->Unlock("");
    t.Unref("k", r);
  }
  if (task::Background().Live() != before) state.SkipWithError("a task was started");
}
BENCHMARK(BM_LockUncontended);

// Two threads handing one named lock back and forth: each, once it holds
// the lock, waits until the other is on its way into Lock, then releases;
// neither takes it twice in a row. A round is two hand-offs.
void BM_LockHandOff(benchmark::State& state) {
  lib::LockTable t;
  auto r = t.Ref("h");
  std::atomic<bool> stop{false};
  std::atomic<int64_t> wantA{0}, wantB{0}, gotA{0}, gotB{0};
  auto spin = [&](std::atomic<int64_t>& v, int64_t n) {
    while (v.load() < n && !stop.load()) std::this_thread::yield();
  };
  (void)r->Lock("", 10'000'000'000);
  std::thread other([&] {
    for (int64_t n = 1; !stop.load(); n++) {
      spin(gotA, n - 1);
      wantB.store(n);
      (void)r->Lock("", 10'000'000'000);
      gotB.store(n);
      spin(wantA, n);
      (void)r->Unlock("");
    }
  });
  int64_t n = 0;
  for (auto _ : state) {
    n++;
    spin(wantB, n);
    (void)r->Unlock("");
    spin(gotB, n);
    wantA.store(n);
    (void)r->Lock("", 10'000'000'000);
    gotA.store(n);
  }
  stop = true;
  (void)r->Unlock("");
  other.join();
  t.Unref("h", r);
}
BENCHMARK(BM_LockHandOff)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LockSnapshot10k(benchmark::State& state) {
  lib::LockTable t;
  std::vector<std::shared_ptr<lib::LockRecord>> held;
  for (int i = 0; i < 10'000; i++) {
    auto r = t.Ref("key-" + std::to_string(i));
    (void)r->Lock("ctx", 1'000'000'000);
    held.push_back(std::move(r));
  }
  for (auto _ : state) benchmark::DoNotOptimize(t.Snapshot());
}
BENCHMARK(BM_LockSnapshot10k)->Unit(benchmark::kMillisecond);

void BM_ChannelPingPong(benchmark::State& state) {
  auto ping = *lib::Channel::Make(0), pong = *lib::Channel::Make(0);
  std::thread echo([&] {
    for (;;) {
      auto v = ping->Receive();
      if (!v || !v->ok) return;
      (void)pong->Send(std::move(v->value));
    }
  });
  for (auto _ : state) {
    (void)ping->Send(Value::Int(1));
    benchmark::DoNotOptimize(pong->Receive());
  }
  (void)ping->Close();
  echo.join();
}
BENCHMARK(BM_ChannelPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Select8OneReady(benchmark::State& state) {
  std::vector<std::shared_ptr<lib::Channel>> chans;
  for (int i = 0; i < 8; i++) chans.push_back(*lib::Channel::Make(1));
  for (auto _ : state) {
    (void)chans[5]->TrySend(Value::Int(1));
    benchmark::DoNotOptimize(lib::Select(chans, false));
  }
}
BENCHMARK(BM_Select8OneReady);

void BM_GoRow(benchmark::State& state) {
  lib::RegisterLibraries();
  auto p = CompileStr("let n = 0\nfunction f() { n = 1 }\nfunction start() { go(f) }");
  if (!p) abort();
  auto vm = vm::NewVM(std::shared_ptr<Program>(std::move(*p)));
  vm->Grant({"trusted"});
  if (!vm->Initialize()) abort();
  for (auto _ : state) {
    if (!vm->RunFunc("start", {})) state.SkipWithError("go failed");
    task::Background().Wait();
  }
}
BENCHMARK(BM_GoRow)->Unit(benchmark::kMicrosecond);

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Process CPU over half a second of wall time with 1,000 timers armed an
// hour out, as a percentage of one core.
void BM_IdleTimers1000(benchmark::State& state) {
  std::vector<task::TimerService::TimerID> ids;
  for (int i = 0; i < 1000; i++) {
    ids.push_back(*task::Timers().After(std::chrono::hours(1) + std::chrono::milliseconds(i), [] {}));
  }
  double pct = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pct = (cpuSeconds() - c0) / 0.5 * 100;
  }
  for (auto id : ids) task::Timers().Stop(id);
  state.counters["cpu_pct"] = pct;
}
BENCHMARK(BM_IdleTimers1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExecTrue(benchmark::State& state) {
  lib::ProcessSpec spec;
  spec.argv = {"/bin/true"};
  for (auto _ : state) {
    if (!lib::RunProcess(spec)) state.SkipWithError("exec failed");
  }
}
BENCHMARK(BM_ExecTrue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
