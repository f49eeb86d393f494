// Translations for scripts: T (into the reader's language), Words.ofTheTenant
// (into the tenant's), the I18n namespace over the run's current store, and
// the store object ("TranslationStore"), a reference to one layered
// TranslationStore of vesk/locale. TranslationStoreOf and
// NewTranslationStoreValue let host code take a store out of a value or
// wrap one.
//
// Thread-safety: a store has its own reader-writer lock (vesk/locale), so
// one store may serve runs on many threads; the store object adds none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/errorx/error.h"
#include "vesk/locale/store.h"
#include "vesk/native.h"
#include "vesk/std/register.h"
#include "vesk/value.h"

namespace vesk::vm {
class VM;
}

namespace vesk::stdlib {

class StoreObj final : public HostObject {
 public:
  explicit StoreObj(locale::StorePtr s) : Store(std::move(s)) {}
  std::string TypeName() const override { return "TranslationStore"; }
  uint32_t protocols() const override { return kCallable | kFieldGetter | kFieldSetter; }
  Value GetMethod(std::string_view name) override;
  Result<Value> GetField(std::string_view name, vm::VM& vm) override;
  Result<void> SetField(std::string_view name, const Value& v, vm::VM& vm) override;
  const locale::StorePtr Store;  // never null
};

// The store of a store object; none for any other value.
std::optional<locale::StorePtr> TranslationStoreOf(const Value& v);
// A new store object over store (an empty store when null).
Value NewTranslationStoreValue(locale::StorePtr store);

// Translates the text of args[0] into language through the run's store
// (or its TranslationsOf hook's), else the program translations; further
// arguments fill it as a printf format. name is the row's name for
// messages ("T").
Result<Value> WordedIn(vm::VM& vm, std::string_view language, std::string_view name, std::span<const Value> args);

// Property adapters: layerCount, else null; every assignment is accepted
// and ignored; Method gives the handler of a method, or null.
Value StoreGetField(const StoreObj& s, std::string_view name);
Result<void> StoreSetField(StoreObj& s, std::string_view name, const Value& v);
NativeFn StoreMethod(std::string_view name);

// The T, Words and I18n table.
CoreTable I18nTable();

}  // namespace vesk::stdlib
