#include "vesk/vm/debug.h"

namespace vesk::vm {

namespace {
std::atomic<Debugger*> attached{nullptr};
}  // namespace

Debugger* CurrentDebugger() { return attached.load(std::memory_order_acquire); }
void SetDebugger(Debugger* d) { attached.store(d, std::memory_order_release); }

}  // namespace vesk::vm
