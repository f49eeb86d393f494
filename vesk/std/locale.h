// The Locale namespace and its two host objects: the culture object
// ("locale.Culture", a view of one Culture of vesk/locale with a read-only
// flag) and the localizer ("locale.Localizer", a reference to a Culture,
// possibly none, with a read-only flag), which is also the run's Localizer
// hook: Format, ParseNumber and ParseDate forward to its culture. The
// process-wide default localizer starts over a copy of en-US.
//
// Field and method access goes through the adapters below, which the
// objects answer through the host-object protocol.
//
// Thread-safety: cultures carry no lock; scripts write only cultures of
// their own, and hosts share theirs through read-only localizers. The
// default localizer is swapped in one step under its own lock. A
// localizer's culture reference is guarded by a small lock of its own so a
// default localizer may be read from many runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/locale/culture.h"
#include "vesk/native.h"
#include "vesk/std/register.h"
#include "vesk/value.h"
#include "vesk/vm/hooks.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

class CultureObj final : public HostObject {
 public:
  CultureObj(std::shared_ptr<locale::Culture> c, bool readonly) : Culture(std::move(c)), Readonly(readonly) {}
  std::string TypeName() const override { return "locale.Culture"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, vm::VM& vm) override;
  const std::shared_ptr<locale::Culture> Culture;  // never null
  bool Readonly;  // once true, stays true
};

// The state of a localizer and the VM's Localizer hook; shared by the
// object, the VMs that hold it and, when it is the default localizer, by
// the process.
class LocalizerState final : public vm::Localizer {
 public:
  LocalizerState(std::shared_ptr<locale::Culture> c, bool readonly) : culture_(std::move(c)), Readonly(readonly) {}
  std::shared_ptr<locale::Culture> Culture() const {
    std::lock_guard lock(mu_);
    return culture_;
  }
  void SetCulture(std::shared_ptr<locale::Culture> c) {
    std::lock_guard lock(mu_);
    culture_ = std::move(c);
  }
  // Forwards of the Localizer hook; a localizer without a culture fails
  // with "the localizer has no culture".
  Result<std::string> Format(std::string_view language, std::string_view format, const locale::FormatValue& v,
                             const locale::TranslationStore* store) const;
  Result<double> ParseNumber(std::string_view text) override;
  Result<timex::Time> ParseDate(std::string_view text, std::string_view format, timex::ZonePtr zone) override;
  // The hook's Format: value as a script value; a failure gives its text.
  std::string Format(std::string_view language, std::string_view format, const Value& value,
                     const locale::TranslationStore* translations) override;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<locale::Culture> culture_;

 public:
  const bool Readonly;
};
using LocalizerPtr = std::shared_ptr<LocalizerState>;

class LocalizerObj final : public HostObject {
 public:
  explicit LocalizerObj(LocalizerPtr s) : State(std::move(s)) {}
  std::string TypeName() const override { return "locale.Localizer"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, vm::VM& vm) override;
  const LocalizerPtr State;  // never null
};

Value NewCultureValue(std::shared_ptr<locale::Culture> c, bool readonly);
// A localizer over culture (null: none).
Value NewLocalizerValue(std::shared_ptr<locale::Culture> c, bool readonly);
// A read-only localizer over a host culture, for a run's Localizer.
Value NewReadOnlyLocalizerValue(locale::CulturePtr c);

CultureObj* CultureOf(const Value& v);
LocalizerObj* LocalizerOf(const Value& v);

// The process-wide default localizer.
LocalizerPtr DefaultLocalizer();
void SetDefaultLocalizer(LocalizerPtr l);

// The run's localizer: its Localizer when set, else the default.
std::shared_ptr<vm::Localizer> RunLocalizer(vm::VM& vm);

// Formats v by the run's localizer, in the run's language and with its
// translations (TimeObj.format); a host localizer of another kind gets
// value, the script value v stands for.
Result<std::string> FormatByRun(vm::VM& vm, std::string_view format, const locale::FormatValue& v,
                                const Value& value);
// The same by the default localizer (console).
Result<std::string> FormatByDefault(vm::VM& vm, std::string_view format, const locale::FormatValue& v);

// The language of the culture behind the run's own Localizer, else "en"
// (Words.ofTheTenant).
std::string LocalizerLanguage(vm::VM& vm);

// The name of a country (ISO 3166 alpha-2, alpha-3 or UN M.49 code, any
// case) in language (BCP 47; empty: English); the code unchanged when it is
// no region code or no name is known. Errors: "Locale.countryName:
// language %q: %w".
Result<std::string> CountryName(std::string_view code, std::string_view language);

// Property adapters. SetField gives "invalid value type", "the object is
// readonly", "expected bool, got %s", "undefined" and "undefined or
// readonly property" as the Part's rules order them.
Value CultureGetField(const CultureObj& c, std::string_view name);
Result<void> CultureSetField(CultureObj& c, std::string_view name, const Value& v);
NativeFn CultureMethod(std::string_view name);
Result<Value> LocalizerGetField(const LocalizerObj& l, std::string_view name);
Result<void> LocalizerSetField(LocalizerObj& l, std::string_view name, const Value& v);
NativeFn LocalizerMethod(std::string_view name);

// The Locale table.
CoreTable LocaleTable();

}  // namespace vesk::stdlib
