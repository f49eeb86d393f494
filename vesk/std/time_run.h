// The per-run settings that the time, locale, translation and console rows
// read from the calling VM (its Now, Location, Localizer, Language,
// Translations, TranslationsOf hook, output writer and console switches),
// and the process-wide default zone.
//
// The VM does not carry these settings yet; until it does they live in a
// side table keyed by the VM's address, the one place to redirect at merge.
// A VM's entry is made on first use; ForgetRun drops it (a VM must be
// forgotten before its address can be reused by another VM).
//
// Thread-safety: a VM's settings are read and written only by the thread
// that runs it; the side table itself is guarded by a lock. The default
// zone is swapped in one step under its own lock and may be read anywhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/locale/store.h"
#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

struct RunSettings {
  // Fixed current time; the zero Time means "not set".
  timex::Time Now;
  // The run's zone; null means the process-wide default zone.
  timex::ZonePtr Location;
  // The run's localizer object (a locale.Localizer value), or null.
  Value Localizer;
  std::string Language;
  locale::StorePtr Translations;
  // Given the calling script's file, the store for that code (may be null).
  std::function<locale::StorePtr(std::string_view file)> TranslationsOf;
  // The run's output writer; unset means the process's standard output.
  std::function<Result<void>(std::string_view)> Stdout;
  // console switches.
  bool ConsoleTrace = false;
  bool ConsoleDebug = false;
};

// The settings of vm, made empty on first use.
RunSettings& SettingsOf(vm::VM& vm);
// Drops vm's settings (call when the VM ends).
void ForgetRun(vm::VM& vm);

// The process-wide default zone: the host's local zone ("Local") until
// SetDefaultLocation replaces it.
timex::ZonePtr DefaultLocation();
void SetDefaultLocation(timex::ZonePtr zone);

// The run's zone: its Location, else the default zone. Never null.
timex::ZonePtr RunZone(vm::VM& vm);

// The run's current time: its fixed Now when set (as stored), else the
// live time in the run's zone.
timex::Time RunNow(vm::VM& vm);

// Writes text in one write to the run's output, or to standard output.
Result<void> WriteRunOutput(vm::VM& vm, std::string_view text);

}  // namespace vesk::stdlib
