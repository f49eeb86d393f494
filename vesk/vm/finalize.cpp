#include "vesk/vm/finalize.h"

namespace vesk::vm {

Result<void> FinalizerList::Add(const Value& obj) {
  if (dynamic_cast<Finalizable*>(obj.hostObject()) == nullptr) {
    return std::unexpected(errorx::Errorf("%s is not finalizable", obj.TypeName()));
  }
  items_.push_back(obj);
  return {};
}

Error FinalizerList::CloseAll() {
  std::vector<Value> items = std::move(items_);
  items_.clear();
  Error first;
  for (const Value& v : items) {
    auto* f = dynamic_cast<Finalizable*>(v.hostObject());
    if (f == nullptr) continue;
    Error e = f->Close();
    if (e && !first) first = std::move(e);
  }
  return first;
}

}  // namespace vesk::vm

// ---- the VM's side ----

#include "vesk/vm/vm.h"

namespace vesk::vm {

Result<void> VM::SetFinalizer(const Value& obj) { return cur_->finalizables.Add(obj); }

Result<void> VM::SetGlobalFinalizer(const Value& obj) { return callStack_[0]->finalizables.Add(obj); }

Error VM::FinalizeGlobals() {
  // Tasks still waiting can never resume now: their objects close first.
  finalizeSuspended();
  Error e = callStack_[0]->finalizables.CloseAll();
  return e;
}

void VM::runFinalizables(Frame& f) {
  if (f.finalizables.empty()) return;
  Error e = f.finalizables.CloseAll();
  if (e && !error_) error_ = std::move(e);
}

void VM::onError(int64_t k) {
  int64_t top = std::min<int64_t>(fp_, static_cast<int64_t>(callStack_.size()) - 1);
  for (int64_t i = top; i >= k && i > 0; i--) {
    if (Frame* f = callStack_[static_cast<size_t>(i)].get()) {
      // The run's error stays: a failed close does not replace it.
      if (!f->finalizables.empty()) (void)f->finalizables.CloseAll();
    }
  }
}

}  // namespace vesk::vm
