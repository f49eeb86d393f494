// The line-and-function profiler behind the Runtime profiler rows and the
// "Profiler" script object. A VM charges it through the vm::Profiler hook;
// several VMs (a parent and its children) may share one.
//
// Thread-safety: updated and read by the tasks of the VMs that share it,
// under its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/value.h"
#include "vesk/vm/debug.h"
#include "vesk/vm/hooks.h"

namespace vesk::lib {

struct LineStat {
  std::string File;
  int64_t Line = 0;
  std::string Function;
  int64_t Count = 0;
  int64_t SelfTime = 0;  // ns
};

struct FunctionStat {
  std::string Function;
  int64_t Calls = 0;
  int64_t SelfTime = 0;       // ns
  int64_t InclusiveTime = 0;  // ns
};

class Profiler final : public vm::Profiler {
 public:
  void Start() { enabled_.store(true); }
  void Stop() { enabled_.store(false); }
  bool Enabled() const { return enabled_.load(); }
  // Empty tables and call stack; the enabled flag stays.
  void Reset();
  void Trace(vm::VM& vm, std::chrono::steady_clock::time_point began) override;
  // Longest self time first; cut to max when max > 0.
  std::vector<LineStat> ReportLines(int64_t max);
  std::vector<FunctionStat> ReportFunctions(int64_t max);
  Result<void> PrintLines(int64_t max, vm::Writer& out);
  Result<void> PrintFunctions(int64_t max, vm::Writer& out);

 private:
  std::atomic<bool> enabled_{false};
  std::mutex mu_;
  std::map<std::pair<std::string, int64_t>, LineStat> lines_;
  std::map<std::string, FunctionStat> functions_;
  int64_t lastFrame_ = 0;
};

// The profiler a VM uses (only this package sets one).
std::shared_ptr<Profiler> ProfilerOf(const vm::VM& vm);

// "Profiler": a handle on one profiler.
class ProfilerObj final : public HostObject {
 public:
  explicit ProfilerObj(std::shared_ptr<Profiler> p) : P(std::move(p)) {}
  std::string TypeName() const override { return "Profiler"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  const std::shared_ptr<Profiler> P;
};

Value NewProfilerValue(std::shared_ptr<Profiler> p);

// The Runtime rows.
Result<Value> StartProfiler(const Value&, std::span<Value>, vm::VM& vm);
Result<Value> StopProfiler(const Value&, std::span<Value>, vm::VM& vm);
Result<Value> ResetProfiler(const Value&, std::span<Value>, vm::VM& vm);
Result<Value> PrintProfilerLines(const Value&, std::span<Value> args, vm::VM& vm);
Result<Value> PrintProfilerFunctions(const Value&, std::span<Value> args, vm::VM& vm);
Result<Value> NewProfiler(const Value&, std::span<Value>, vm::VM& vm);

}  // namespace vesk::lib
