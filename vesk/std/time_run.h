// What the time, locale, translation and console rows read around the
// calling VM: the process-wide default zone, the run's zone and current
// time (from the VM's Location and Now), its console switches (kept in the
// VM's user data) and the method values of the host objects of these
// tables.
//
// Thread-safety: a VM's fields are read and written only by the thread
// that runs it. The default zone is swapped in one step under its own lock
// and may be read anywhere. Console switches are shared by a VM and its
// clones (one user-data store) and are atomic.
#pragma once

#include <atomic>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/native.h"
#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

// The process-wide default zone: the host's local zone ("Local") until
// SetDefaultLocation replaces it.
timex::ZonePtr DefaultLocation();
void SetDefaultLocation(timex::ZonePtr zone);

// The run's zone: its Location, else the default zone. Never null.
timex::ZonePtr RunZone(vm::VM& vm);

// The run's current time: its fixed Now when set (as stored), else the
// live time in the run's zone.
timex::Time RunNow(vm::VM& vm);


// The console.debug and console.trace switches of a run.
struct ConsoleSwitches {
  std::atomic<bool> Trace{false};
  std::atomic<bool> Debug{false};
};
// The switches of vm, made off on first use.
ConsoleSwitches& ConsoleSwitchesOf(vm::VM& vm);

// A callable value that runs fn with self as its receiver (the method value
// a host object's GetMethod answers); null for a null fn.
Value BindMethod(NativeFn fn, Value self);

}  // namespace vesk::stdlib
