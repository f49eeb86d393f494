// The limits checked at batch boundaries: steps, deadlines and halt
// requests, along the Parent chain. A child never has weaker limits than
// its ancestors: its steps are charged to every ancestor that counts them,
// the earliest deadline of the chain applies, and a halt anywhere up the
// chain stops it.
//
// An ancestor may run on another thread: only its atomics and its settings
// (fixed before its runs) are read here, and the error is made by the VM
// that hit the limit.
#include "vesk/num/num.h"
#include "vesk/text/gofmt.h"
#include "vesk/vm/meter.h"
#include "vesk/vm/vm.h"

namespace vesk::vm {

namespace {

using Clock = std::chrono::steady_clock;

bool passed(Clock::time_point deadline, Clock::time_point& now) {
  if (deadline == Clock::time_point{}) return false;
  if (now == Clock::time_point{}) now = Clock::now();
  return now > deadline;
}

}  // namespace

void VM::Halt(std::string_view reason) {
  auto s = std::make_unique<std::string>(reason);
  std::lock_guard lock(haltMu_);
  halted_.store(s.get(), std::memory_order_release);
  // Earlier reasons stay alive: a reader may still hold one.
  haltReasons_.push_back(std::move(s));
}

void VM::Abort(std::string_view reason) {
  auto s = std::make_unique<std::string>(reason);
  std::lock_guard lock(haltMu_);
  aborted_.store(s.get(), std::memory_order_release);
  haltReasons_.push_back(std::move(s));
}

std::string VM::abortText() const {
  for (const VM* v = this; v; v = v->Parent.get()) {
    if (const std::string* why = v->aborted_.load(std::memory_order_acquire)) return "Aborted: " + *why;
  }
  return {};
}

Error VM::abortError() {
  std::string t = abortText();
  return t.empty() ? Error() : newError(std::move(t), true);
}

std::string VM::haltText() const {
  for (const VM* v = this; v; v = v->Parent.get()) {
    if (const std::string* why = v->halted_.load(std::memory_order_acquire)) return "Stopped: " + *why;
  }
  return {};
}

std::string VM::deadlineText() const {
  Clock::time_point now{};
  for (const VM* v = this; v; v = v->Parent.get()) {
    if (passed(v->Deadline, now)) return "Time limit reached";
  }
  return {};
}

std::string VM::chargeSteps(int64_t n) {
  int64_t total = num::WrapAdd(steps_.fetch_add(n, std::memory_order_relaxed), n);
  if (MaxSteps > 0) {
    if (total < 0) return text::Sprintf("Step limit overflow: %d", total);
    if (total > MaxSteps) return text::Sprintf("Step limit reached: %d", MaxSteps);
  }
  if (std::string t = deadlineText(); !t.empty()) return t;
  if (std::string t = haltText(); !t.empty()) return t;
  return chargeAncestorsText(n);
}

std::string VM::chargeAncestorsText(int64_t n) {
  for (VM* v = Parent.get(); v; v = v->Parent.get()) {
    if (v->StatsEnabled) return v->chargeSteps(n);
  }
  return {};
}

Error VM::chargeAncestors(int64_t n) {
  std::string t = chargeAncestorsText(n);
  return t.empty() ? Error() : newError(std::move(t), true);
}

Error VM::atBatchBoundary(int64_t n) {
  // An abort outranks every limit and is checked first.
  if (Error e = abortError()) return e;
  collector_.CollectIfDue();
  if (StatsEnabled) {
    if (Error e = addSteps(n)) return e;
    return meter ? meter->atBoundary(*this) : Error();
  }
  std::string t = haltText();
  if (t.empty()) t = deadlineText();
  if (t.empty() && Parent) t = chargeAncestorsText(n);
  return t.empty() ? Error() : newError(std::move(t), true);
}

Error VM::AddSteps(int64_t n) { return addSteps(n); }

Error VM::Interrupted() {
  std::string t = abortText();
  if (t.empty()) t = haltText();
  if (t.empty()) t = deadlineText();
  return t.empty() ? Error() : newError(std::move(t), true);
}

Error VM::addSteps(int64_t n) {
  std::string t = chargeSteps(n);
  return t.empty() ? Error() : newError(std::move(t), true);
}

}  // namespace vesk::vm
