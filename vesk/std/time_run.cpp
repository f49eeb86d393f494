#include "vesk/std/time_run.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace vesk::stdlib {

namespace {

struct RunTable {
  std::mutex mu;
  std::unordered_map<const vm::VM*, std::unique_ptr<RunSettings>> runs;
};

RunTable& runs() {
  static RunTable* t = new RunTable;  // outlives every VM, also at exit
  return *t;
}

// Not std::atomic<std::shared_ptr>: libstdc++ 12's load releases its
// internal lock with relaxed order, which TSan reports.
std::mutex defaultMu;
timex::ZonePtr& defaultZone() {
  static timex::ZonePtr z = timex::Local();
  return z;
}

}  // namespace

RunSettings& SettingsOf(vm::VM& vm) {
  RunTable& t = runs();
  std::lock_guard lock(t.mu);
  auto& slot = t.runs[&vm];
  if (!slot) slot = std::make_unique<RunSettings>();
  return *slot;  // the entry never moves: it is held by pointer
}

void ForgetRun(vm::VM& vm) {
  std::unique_ptr<RunSettings> old;
  RunTable& t = runs();
  {
    std::lock_guard lock(t.mu);
    auto it = t.runs.find(&vm);
    if (it == t.runs.end()) return;
    old = std::move(it->second);
    t.runs.erase(it);
  }
}

timex::ZonePtr DefaultLocation() {
  std::lock_guard lock(defaultMu);
  return defaultZone();
}

void SetDefaultLocation(timex::ZonePtr zone) {
  if (!zone) zone = timex::UTC();
  std::lock_guard lock(defaultMu);
  defaultZone().swap(zone);
}

timex::ZonePtr RunZone(vm::VM& vm) {
  const RunSettings& s = SettingsOf(vm);
  if (s.Location) return s.Location;
  return DefaultLocation();
}

timex::Time RunNow(vm::VM& vm) {
  const RunSettings& s = SettingsOf(vm);
  if (!s.Now.IsZero()) return s.Now;
  return timex::Now().In(RunZone(vm));
}

Result<void> WriteRunOutput(vm::VM& vm, std::string_view text) {
  const RunSettings& s = SettingsOf(vm);
  if (s.Stdout) return s.Stdout(text);
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errorx::Wrap(errorx::Errno(errno), "write /dev/stdout"));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace vesk::stdlib
