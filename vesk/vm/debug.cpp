#include "vesk/vm/debug.h"

#include "vesk/vm/promise.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {
std::atomic<Debugger*> attached{nullptr};
}  // namespace

Debugger* CurrentDebugger() { return attached.load(std::memory_order_acquire); }
void SetDebugger(Debugger* d) { attached.store(d, std::memory_order_release); }

void Debugger::suspendStep(VM& vm, AsyncTask& t) {
  t.step = {};
  StepRequest& s = vm.dbg.step;
  // Stepping over or out of this frame (or of one it called) goes on when
  // the task runs on: the task keeps the request till then.
  if ((s.mode == 1 || s.mode == 2) && s.fp >= vm.FrameIndex()) {
    t.step = s;
    s = {};
    armed(-1);
  }
}

void Debugger::resumeStep(VM& vm, AsyncTask& t) {
  if (!t.step) return;
  StepRequest& s = vm.dbg.step;
  if (!s) armed(1);
  s = StepRequest{1, vm.FrameIndex(), vm.CurrentLine().Line};
  t.step = {};
}

}  // namespace vesk::vm
