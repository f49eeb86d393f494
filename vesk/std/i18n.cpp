#include "vesk/std/i18n.h"

#include "vesk/locale/program.h"
#include "vesk/std/errors.h"
#include "vesk/std/locale.h"
#include "vesk/std/shared.h"
#include "vesk/std/time_run.h"
#include "vesk/text/gofmt.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

const locale::StorePtr& storeOf(const Value& self) {
  static const locale::StorePtr none;
  auto* s = dynamic_cast<StoreObj*>(self.ToObjectOrNil());
  return s ? s->Store : none;
}

// text resolved by store (or the program translations), then formatted
// with params when there are any.
Result<std::string> resolve(const locale::TranslationStore* store, bool useStore, std::string_view language,
                            std::string_view text, std::span<const Value> params) {
  std::string out = useStore ? store->Translate(language, text)
                             : locale::T(language.empty() ? std::string_view("en") : language, text);
  if (params.empty()) return out;
  std::vector<text::Arg> list;
  list.reserve(params.size());
  for (const Value& p : params) list.push_back(VOK_TRY(FormatArg(p, false)));
  return text::Sprintf(out, std::span<const text::Arg>(list));
}

Result<void> wantString(const Value& v, std::string_view method, std::string_view arg) {
  if (v.type() != Type::String) return Fail("%s expects string for %s argument, got %s", method, arg, v.TypeName());
  return {};
}

Result<void> wantCount(std::span<Value> args, size_t n, std::string_view method) {
  if (args.size() != n) {
    return Fail(n == 1 ? "%s expects %d argument, got %d" : "%s expects %d arguments, got %d", method, n, args.size());
  }
  return {};
}

// ---- store methods ----

Result<Value> sTranslate(const Value& self, std::span<Value> args, vm::VM& vm) {
  if (args.empty()) return Fail("translate expects at least 1 argument, got %d", args.size());
  const locale::StorePtr& s = storeOf(self);
  std::string text = args[0].String();
  return Value::String(VOK_TRY(resolve(s.get(), true, vm.Language, text, args.subspan(1))));
}

Result<Value> sTranslateTo(const Value& self, std::span<Value> args, vm::VM&) {
  if (args.size() < 2) return Fail("translateTo expects at least 2 arguments, got %d", args.size());
  VOK_CHECK(wantString(args[0], "translateTo", "lang"));
  VOK_CHECK(wantString(args[1], "translateTo", "text"));
  const locale::StorePtr& s = storeOf(self);
  return Value::String(VOK_TRY(resolve(s.get(), true, args[0].Str(), args[1].Str(), args.subspan(2))));
}

Result<Value> sSet(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantCount(args, 3, "set"));
  VOK_CHECK(wantString(args[0], "set", "lang"));
  VOK_CHECK(wantString(args[1], "set", "key"));
  VOK_CHECK(wantString(args[2], "set", "value"));
  storeOf(self)->Set(args[0].Str(), args[1].Str(), args[2].Str());
  return Value::Null();
}

Result<Value> sSetBatch(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantCount(args, 2, "setBatch"));
  VOK_CHECK(wantString(args[0], "setBatch", "lang"));
  const Value& m = args[1];
  if (m.type() == Type::Object) return Fail("invalid conversion from %s", m.TypeName());
  if (m.type() != Type::Map) return Fail("expected object or map for translations, got %s", m.TypeName());
  const MapValue* map = m.mapValue();
  locale::Translation texts;
  for (size_t i = 0; i < map->Keys().size(); i++) texts[map->Keys()[i].String()] = map->Values()[i].String();
  storeOf(self)->SetBatch(args[0].Str(), texts);
  return Value::Null();
}

Result<Value> sGet(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantCount(args, 2, "get"));
  VOK_CHECK(wantString(args[0], "get", "lang"));
  VOK_CHECK(wantString(args[1], "get", "key"));
  return Value::String(storeOf(self)->Get(args[0].Str(), args[1].Str()));
}

Result<Value> sClear(const Value& self, std::span<Value>, vm::VM&) {
  storeOf(self)->Clear();
  return Value::Null();
}

Value stringArray(const std::vector<std::string>& list) {
  std::vector<Value> out;
  out.reserve(list.size());
  for (const std::string& s : list) out.push_back(Value::String(s));
  return Value::NewArrayValues(std::move(out));
}

Result<Value> sLanguages(const Value& self, std::span<Value> args, vm::VM&) {
  if (!args.empty()) return Fail("languages expects 0 arguments, got %d", args.size());
  return stringArray(storeOf(self)->Languages());
}

template <bool Layer>
Result<Value> sHasLanguage(const Value& self, std::span<Value> args, vm::VM&) {
  constexpr std::string_view name = Layer ? "hasLanguageLayer" : "hasLanguage";
  VOK_CHECK(wantCount(args, 1, name));
  VOK_CHECK(wantString(args[0], name, "lang"));
  const locale::StorePtr& s = storeOf(self);
  return Value::Bool(Layer ? s->HasLanguageLayer(args[0].Str()) : s->HasLanguage(args[0].Str()));
}

Result<Value> sGetLanguageData(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(wantCount(args, 1, "getLanguageData"));
  VOK_CHECK(wantString(args[0], "getLanguageData", "lang"));
  std::unique_ptr<locale::Translation> data = storeOf(self)->GetLanguageData(args[0].Str());
  if (!data) return Value::Null();
  Value m = Value::NewMap(static_cast<int64_t>(data->size()));
  for (const auto& [k, v] : *data) m.mapValue()->Set(Value::String(k), Value::String(v));
  return m;
}

Result<Value> sExtend(const Value& self, std::span<Value> args, vm::VM&) {
  if (!args.empty()) return Fail("extend expects 0 arguments, got %d", args.size());
  return NewTranslationStoreValue(storeOf(self)->Extend());
}

struct MethodRow {
  std::string_view name;
  NativeFn fn;
};

constexpr MethodRow kMethods[] = {
    {"translate", sTranslate},     {"translateTo", sTranslateTo},
    {"set", sSet},                 {"setBatch", sSetBatch},
    {"get", sGet},                 {"clear", sClear},
    {"languages", sLanguages},     {"hasLanguage", sHasLanguage<false>},
    {"hasLanguageLayer", sHasLanguage<true>}, {"getLanguageData", sGetLanguageData},
    {"extend", sExtend},
};

// ---- rows ----

Result<Value> rowT(const Value&, std::span<Value> args, vm::VM& vm) { return WordedIn(vm, vm.Language, "T", args); }

Result<Value> rowOfTheTenant(const Value&, std::span<Value> args, vm::VM& vm) {
  return WordedIn(vm, LocalizerLanguage(vm), "Words.ofTheTenant", args);
}

Result<Value> createStore(const Value&, std::span<Value>, vm::VM&) {
  return NewTranslationStoreValue(locale::NewTranslationStore());
}

Result<Value> setCurrentStore(const Value&, std::span<Value> args, vm::VM& vm) {
  const Value& v = args[0];
  if (v.IsNil()) {
    vm.Translations = nullptr;
    return Value::Null();
  }
  auto s = TranslationStoreOf(v);
  if (!s) return Fail("expected TranslationStore or null, got %s", v.TypeName());
  vm.Translations = *s;
  return Value::Null();
}

Result<Value> getCurrentStore(const Value&, std::span<Value>, vm::VM& vm) {
  const locale::StorePtr& s = vm.Translations;
  if (!s) return Value::Null();
  return NewTranslationStoreValue(s);
}

// The current store as a store object; made first when makeIt.
Value current(vm::VM& vm, bool makeIt) {
  locale::StorePtr& s = vm.Translations;
  if (!s && makeIt) s = locale::NewTranslationStore();
  return s ? NewTranslationStoreValue(s) : Value::Null();
}

template <NativeFn Method, bool Make>
Result<Value> onCurrent(const Value&, std::span<Value> args, vm::VM& vm) {
  Value self = current(vm, Make);
  if (self.IsNil()) return Value::Null();
  return Method(self, args, vm);
}

Result<Value> i18nGet(const Value& s, std::span<Value> args, vm::VM& vm) {
  if (!vm.Translations) return Value::String("");
  return onCurrent<sGet, false>(s, args, vm);
}

Result<Value> i18nLanguages(const Value& s, std::span<Value> args, vm::VM& vm) {
  if (!vm.Translations) return Value::NewArrayValues({});
  return onCurrent<sLanguages, false>(s, args, vm);
}

Result<Value> i18nHasLanguage(const Value& s, std::span<Value> args, vm::VM& vm) {
  if (!vm.Translations) return Value::Bool(false);
  return onCurrent<sHasLanguage<false>, false>(s, args, vm);
}

constexpr std::string_view kTypeDefs = R"(declare function T(text: string, ...params: any[]): string

declare namespace Words {
    export function ofTheTenant(text: string, ...params: any[]): string
}

declare namespace I18n {
    export function createStore(): I18n.TranslationStore
    export function setCurrentStore(store: I18n.TranslationStore | null): void
    export function getCurrentStore(): I18n.TranslationStore | null
    export function set(lang: string, key: string, value: string): void
    export function setBatch(lang: string, translations: { [key: string]: string }): void
    export function get(lang: string, key: string): string
    export function clear(): void
    export function languages(): string[]
    export function hasLanguage(lang: string): boolean
    export function getLanguageData(lang: string): { [key: string]: string } | null

    export class TranslationStore {
        readonly layerCount: number
        translate(text: string, ...params: any[]): string
        translateTo(lang: string, text: string, ...params: any[]): string
        set(lang: string, key: string, value: string): void
        setBatch(lang: string, translations: { [key: string]: string }): void
        get(lang: string, key: string): string
        clear(): void
        languages(): string[]
        hasLanguage(lang: string): boolean
        hasLanguageLayer(lang: string): boolean
        getLanguageData(lang: string): { [key: string]: string } | null
        extend(): I18n.TranslationStore
    }
}
)";

const std::vector<NativeFunction>& rows() {
  static const std::vector<NativeFunction> t = [] {
    std::vector<NativeFunction> r = {
        row("T", rowT, -1),
        row("Words.ofTheTenant", rowOfTheTenant, -1),
        row("I18n.createStore", createStore, 0),
        row("I18n.setCurrentStore", setCurrentStore, 1),
        row("I18n.getCurrentStore", getCurrentStore, 0),
        row("I18n.set", onCurrent<sSet, true>, 3),
        row("I18n.setBatch", onCurrent<sSetBatch, true>, 2),
        row("I18n.get", i18nGet, 2),
        row("I18n.clear", onCurrent<sClear, false>, 0),
        row("I18n.languages", i18nLanguages, 0),
        row("I18n.hasLanguage", i18nHasLanguage, 1),
        row("I18n.getLanguageData", onCurrent<sGetLanguageData, false>, 1),
    };
    // T and Words keep their arguments only while they format.
    return r;
  }();
  return t;
}

}  // namespace

std::optional<locale::StorePtr> TranslationStoreOf(const Value& v) {
  auto* s = dynamic_cast<StoreObj*>(v.ToObjectOrNil());
  if (!s) return std::nullopt;
  return s->Store;
}

Value NewTranslationStoreValue(locale::StorePtr store) {
  if (!store) store = locale::NewTranslationStore();
  return Value::Object(new StoreObj(std::move(store)), ObjectKind::Host);
}

Result<Value> WordedIn(vm::VM& vm, std::string_view language, std::string_view name, std::span<const Value> args) {
  if (args.empty()) return Fail("%s(text, ...params): text is required", name);
  const Value& first = args[0];
  switch (first.type()) {
    case Type::Null:
    case Type::Undefined: return Value::String("");
    case Type::Int:
    case Type::Float:
    case Type::Bool: return Value::String(first.String());
    case Type::String:
      if (first.Str().empty()) return first;
      break;
    default: return Fail("%s(text, ...params): expected a string as first argument, got %s", name, first.TypeName());
  }
  locale::StorePtr store = vm.Translations;
  if (vm.TranslationsOf) store = vm.TranslationsOf(vm.CallerFile(0));
  return Value::String(VOK_TRY(resolve(store.get(), store != nullptr, language, first.Str(), args.subspan(1))));
}

Value StoreGetField(const StoreObj& s, std::string_view name) {
  if (name != "layerCount") return Value::Null();
  int64_t depth = 0;
  for (const locale::TranslationStore* p = s.Store.get(); p; p = p->GetParent().get()) depth++;
  return Value::Int(depth);
}

Result<void> StoreSetField(StoreObj&, std::string_view, const Value&) { return {}; }

Value StoreObj::GetMethod(std::string_view name) {
  return BindMethod(StoreMethod(name), Value::Object(new StoreObj(Store), ObjectKind::Host));
}
Result<Value> StoreObj::GetField(std::string_view name, vm::VM&) { return StoreGetField(*this, name); }
Result<void> StoreObj::SetField(std::string_view name, const Value& v, vm::VM&) { return StoreSetField(*this, name, v); }

NativeFn StoreMethod(std::string_view name) {
  for (const MethodRow& r : kMethods) {
    if (r.name == name) return r.fn;
  }
  return nullptr;
}

CoreTable I18nTable() { return {rows(), kTypeDefs}; }

}  // namespace vesk::stdlib
