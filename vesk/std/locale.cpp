#include "vesk/std/locale.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <map>

#include "vesk/std/errors.h"
#include "vesk/std/shared.h"
#include "vesk/std/time_run.h"
#include "vesk/std/time_value.h"
#include "vesk/std/validate.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/text/utf8.h"
#include "vesk/timex/zone.h"
#include "vesk/vm/vm.h"

namespace vesk::stdlib {

namespace {

[[gnu::cold]] Error noCulture() { return errorx::New("the localizer has no culture"); }

// Not std::atomic<std::shared_ptr>: libstdc++ 12's load releases its
// internal lock with relaxed order, which TSan reports.
std::mutex defaultMu;
LocalizerPtr& defaultLocalizer() {
  static LocalizerPtr l = [] {
    locale::CulturePtr en = locale::GetCulture("en");
    // A copy: the registered culture stays untouched whatever scripts do.
    return std::make_shared<LocalizerState>(en ? en->Clone() : std::make_shared<locale::Culture>(), false);
  }();
  return l;
}

// The zone a culture's date reader uses: the run's, else the default.
timex::ZonePtr readZone(vm::VM& vm) { return RunZone(vm); }

bool isWhole(double f) { return f >= -9223372036854775808.0 && f < 9223372036854775808.0 && std::trunc(f) == f; }

// A script value as a Format argument.
Result<locale::FormatValue> formatValue(const Value& v) {
  switch (v.type()) {
    case Type::Null:
    case Type::Undefined: return locale::FormatValue();
    case Type::Int: return locale::FormatValue(static_cast<long long>(v.AsInt()));
    case Type::Float: return locale::FormatValue(v.AsFloat());
    case Type::Bool: return locale::FormatValue(v.AsBool());
    case Type::String: return locale::FormatValue(std::string(v.Str()));
    default: break;
  }
  if (const timex::Time* t = TimeOf(v)) return locale::FormatValue(*t);
  return locale::FormatValue(VOK_TRY(FormatArg(v, false)));
}

// ---- culture object ----

Result<Value> cultureClone(const Value& self, std::span<Value> args, vm::VM&) {
  if (!args.empty()) return Fail("expected 0 arguments, got %d", args.size());
  CultureObj* c = CultureOf(self);
  if (!c) return Fail("invalid value type");
  return NewCultureValue(c->Culture->Clone(), false);
}

std::string* textField(locale::Culture& c, std::string_view name) {
  if (name == "name") return &c.Name;
  if (name == "code") return &c.Code;
  if (name == "language") return &c.Language;
  if (name == "currencyCode") return &c.CurrencyCode;
  if (name == "currencyName") return &c.CurrencyName;
  if (name == "currencySymbol") return &c.CurrencySymbol;
  if (name == "shortDatePattern") return &c.ShortDatePattern;
  if (name == "shortTimePattern") return &c.ShortTimePattern;
  if (name == "longDatePattern") return &c.LongDatePattern;
  if (name == "longDateTimePattern") return &c.LongDateTimePattern;
  if (name == "dateTimePattern") return &c.DateTimePattern;
  if (name == "monthDayPattern") return &c.MonthDayPattern;
  if (name == "dateMonthPattern") return &c.DateMonthPattern;
  if (name == "dateMonthTimePattern") return &c.DateMonthTimePattern;
  return nullptr;
}

Result<void> readonlyCheck(const CultureObj& c) {
  if (c.Readonly) return std::unexpected(errorx::New("the object is readonly"));
  return {};
}

// ---- localizer object ----

LocalizerState* stateOf(const Value& self) {
  LocalizerObj* l = LocalizerOf(self);
  return l ? l->State.get() : nullptr;
}

Result<Value> locFormat(const Value& self, std::span<Value> args, vm::VM& vm) {
  if (args.size() != 2 && args.size() != 3) return Fail("expected 2 or 3 arguments, got %d", args.size());
  if (args[0].type() != Type::String) return Fail("expected argument 1 to be a string, got %v", args[0].TypeName());
  if (args.size() == 3 && args[2].type() != Type::String) {
    return Fail("expected argument 3 to be a string, got %v", args[2].TypeName());
  }
  LocalizerState* s = stateOf(self);
  if (!s) return Fail("invalid value type");
  std::string language = args.size() == 3 ? std::string(args[2].Str()) : std::string();
  if (language.empty()) language = vm.Language;
  locale::FormatValue v = VOK_TRY(formatValue(args[1]));
  return Value::String(VOK_TRY(s->Format(language, args[0].Str(), v, vm.Translations.get())));
}

Result<Value> locParseNumber(const Value& self, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgRange(args, {1}));
  const Value& v = args[0];
  if (v.type() == Type::Int || v.type() == Type::Float) return v;
  if (v.type() != Type::String) return Fail("expected string, got %d", static_cast<int>(v.type()));
  LocalizerState* s = stateOf(self);
  if (!s) return Fail("invalid value type");
  return Value::Float(VOK_TRY(s->ParseNumber(v.Str())));
}

Result<Value> locParseDate(const Value& self, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateOptionalArgs(args, {Type::String, Type::String}));
  if (args.empty()) return Fail("expected at least 1 argument, got %d", args.size());
  LocalizerState* s = stateOf(self);
  if (!s) return Fail("invalid value type");
  std::string text = args[0].String();
  std::string format = args.size() == 2 && !args[1].IsNil() ? args[1].String() : std::string();
  return NewTimeValue(VOK_TRY(s->ParseDate(text, format, readZone(vm))));
}

// ---- Locale rows ----

Result<Value> currentLocalizer(const Value&, std::span<Value>, vm::VM& vm) {
  // A localizer the script set is answered over the same state; a host's
  // own kind has no script view, like none.
  if (auto s = std::dynamic_pointer_cast<LocalizerState>(vm.Localizer)) {
    return Value::Object(new LocalizerObj(std::move(s)), ObjectKind::Host);
  }
  return NewLocalizerValue(DefaultLocalizer()->Culture(), true);
}

Result<Value> currentLanguage(const Value&, std::span<Value>, vm::VM& vm) {
  return Value::String(vm.Language);
}

Result<Value> defaultLocalizerRow(const Value&, std::span<Value>, vm::VM&) {
  return NewLocalizerValue(DefaultLocalizer()->Culture(), true);
}

Result<Value> setDefaultLocalizer(const Value&, std::span<Value> args, vm::VM&) {
  LocalizerObj* l = LocalizerOf(args[0]);
  if (!l) return Fail("invalid value type");
  SetDefaultLocalizer(l->State);
  return Value::Null();
}

Result<Value> setCurrentLocalizer(const Value&, std::span<Value> args, vm::VM& vm) {
  LocalizerObj* l = LocalizerOf(args[0]);
  if (!l) return Fail("invalid value type");
  vm.Localizer = l->State;
  return Value::Null();
}

Result<Value> setCurrentLanguage(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  vm.Language = args[0].String();
  return Value::Null();
}

Result<Value> newCulture(const Value&, std::span<Value> args, vm::VM&) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  auto c = std::make_shared<locale::Culture>();
  c->Name = args[0].String();
  return NewCultureValue(std::move(c), false);
}

Result<Value> countryName(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgs(args, {Type::String}));
  return Value::String(VOK_TRY(CountryName(args[0].String(), vm.Language)));
}

Result<Value> newLocalizer(const Value&, std::span<Value>, vm::VM&) { return NewLocalizerValue(nullptr, false); }

Result<Value> parseNumber(const Value&, std::span<Value> args, vm::VM& vm) {
  const Value& v = args[0];
  if (v.type() == Type::Int || v.type() == Type::Float) return v;
  if (v.type() != Type::String) return Fail("expected string, got %d", static_cast<int>(v.type()));
  double f = VOK_TRY(RunLocalizer(vm)->ParseNumber(v.Str()));
  if (isWhole(f)) return Value::Int(static_cast<int64_t>(f));
  return Value::Float(f);
}

Result<Value> parseDate(const Value&, std::span<Value> args, vm::VM& vm) {
  VOK_CHECK(ValidateArgRange(args, {1, 2}));
  const Value& v = args[0];
  if (v.type() == Type::Int) return NewTimeValue(timex::UnixIn(v.AsInt(), 0, RunZone(vm)));
  std::string text = v.String();
  std::string format;
  if (args.size() == 2 && !args[1].IsNil()) {
    if (args[1].type() != Type::String) return Fail("invalid value type");
    format = args[1].String();
  }
  if (args.size() == 1 && !text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    auto sec = text::ParseInt(text, 10, 64);
    if (!sec) return std::unexpected(errorx::Errorf("invalid unix time %q: %w", text, sec.error()));
    return NewTimeValue(timex::UnixIn(*sec, 0, RunZone(vm)));
  }
  return NewTimeValue(VOK_TRY(RunLocalizer(vm)->ParseDate(text, format, readZone(vm))));
}

Result<Value> format(const Value&, std::span<Value> args, vm::VM& vm) {
  if (args[0].type() != Type::String) return Fail("expected argument 1 to be a string, got %v", args[0].TypeName());
  locale::FormatValue v = VOK_TRY(formatValue(args[1]));
  return Value::String(VOK_TRY(FormatByRun(vm, args[0].Str(), v, args[1])));
}

constexpr std::string_view kTypeDefs = R"(declare namespace Locale {
    export const currentLocalizer: Localizer
    export const currentLanguage: string
    export const defaultLocalizer: Localizer
    export function setDefaultLocalizer(c: Localizer): void
    export function setCurrentLocalizer(c: Localizer): void
    export function setCurrentLanguage(language: string): void
    export function newCulture(name: string): Culture
    export function countryName(code: string): string
    export function newLocalizer(): Localizer
    export function parseNumber(v: string): number
    export function parseDate(v: string, format?: string): Time.DateTime
    export function format(format: string, v: any): string

    export interface Culture {
        name: string
        code: string
        language: string
        locked: boolean
        numberOfDecimals: number
        decimalSeparator: string
        thousandSeparator: string
        currencySymbol: string
        currencyName: string
        currencyCode: string
        leftSymbol?: boolean
        dateMonthTimePattern: string
        dateTimePattern: string
        shortDatePattern: string
        monthDayPattern: string
        longDatePattern: string
        dateMonthPattern: string
        shortTimePattern: string
        longDateTimePattern: string
        firstDayOfWeek: number
        clone(): Culture
    }

    export interface Localizer {
        culture: Culture
        format(format: string, v: any, language?: string): string
        parseNumber(v: string): number
        parseDate(value: string, format?: string): Time.DateTime
    }
}
)";

const std::vector<NativeFunction>& rows() {
  static const std::vector<NativeFunction> t = {
      row("->Locale.currentLocalizer", currentLocalizer, 0),
      row("->Locale.currentLanguage", currentLanguage, 0),
      row("->Locale.defaultLocalizer", defaultLocalizerRow, 0),
      rowNeeding("Locale.setDefaultLocalizer", setDefaultLocalizer, 1, {"trusted"}),
      rowNeeding("Locale.setCurrentLocalizer", setCurrentLocalizer, 1, {"trusted"}),
      row("Locale.setCurrentLanguage", setCurrentLanguage, 1),
      row("Locale.newCulture", newCulture, 1),
      row("Locale.countryName", countryName, 1),
      row("Locale.newLocalizer", newLocalizer, 0),
      row("Locale.parseNumber", parseNumber, 1),
      row("Locale.parseDate", parseDate, -1),
      row("Locale.format", format, 2),
  };
  return t;
}

// ---- country names ----

bool allOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Alpha-3 codes to alpha-2, from ICU's own list of countries.
const std::map<std::string, std::string>& alpha3() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> out;
    for (const char* const* c = uloc_getISOCountries(); c && *c; ++c) {
      std::string loc = std::string("und_") + *c;
      const char* three = uloc_getISO3Country(loc.c_str());
      if (three && *three) out.emplace(three, *c);
    }
    return out;
  }();
  return m;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

Result<std::string> LocalizerState::Format(std::string_view language, std::string_view format,
                                           const locale::FormatValue& v, const locale::TranslationStore* store) const {
  std::shared_ptr<locale::Culture> c = Culture();
  if (!c) return std::unexpected(noCulture());
  // A script may set any number of decimals; the text stays bounded.
  if (c->NumberOfDecimals > 100 || c->NumberOfDecimals < -100) {
    locale::Culture capped = *c;
    capped.NumberOfDecimals = c->NumberOfDecimals > 0 ? 100 : -100;
    return capped.Format(format, v, language, store);
  }
  return c->Format(format, v, language, store);
}

std::string LocalizerState::Format(std::string_view language, std::string_view format, const Value& value,
                                   const locale::TranslationStore* translations) {
  auto v = formatValue(value);
  if (!v) return v.error().Text();
  auto out = Format(language, format, *v, translations);
  return out ? std::move(*out) : out.error().Text();
}

Result<double> LocalizerState::ParseNumber(std::string_view text) {
  std::shared_ptr<locale::Culture> c = Culture();
  if (!c) return std::unexpected(noCulture());
  return c->ParseNumber(text);
}

Result<timex::Time> LocalizerState::ParseDate(std::string_view text, std::string_view format,
                                              timex::ZonePtr zone) {
  std::shared_ptr<locale::Culture> c = Culture();
  if (!c) return std::unexpected(noCulture());
  return c->ParseDate(text, format, std::move(zone));
}

Value NewCultureValue(std::shared_ptr<locale::Culture> c, bool readonly) {
  if (!c) c = std::make_shared<locale::Culture>();
  return Value::Object(new CultureObj(std::move(c), readonly), ObjectKind::Host);
}

Value NewLocalizerValue(std::shared_ptr<locale::Culture> c, bool readonly) {
  return Value::Object(new LocalizerObj(std::make_shared<LocalizerState>(std::move(c), readonly)), ObjectKind::Host);
}

Value NewReadOnlyLocalizerValue(locale::CulturePtr c) {
  // Read-only all the way down: no script path writes through it.
  return NewLocalizerValue(std::const_pointer_cast<locale::Culture>(std::move(c)), true);
}

CultureObj* CultureOf(const Value& v) { return dynamic_cast<CultureObj*>(v.ToObjectOrNil()); }
LocalizerObj* LocalizerOf(const Value& v) { return dynamic_cast<LocalizerObj*>(v.ToObjectOrNil()); }

LocalizerPtr DefaultLocalizer() {
  std::lock_guard lock(defaultMu);
  return defaultLocalizer();
}

void SetDefaultLocalizer(LocalizerPtr l) {
  if (!l) return;
  std::lock_guard lock(defaultMu);
  defaultLocalizer().swap(l);
}

std::shared_ptr<vm::Localizer> RunLocalizer(vm::VM& vm) {
  if (vm.Localizer) return vm.Localizer;
  return DefaultLocalizer();
}

Result<std::string> FormatByRun(vm::VM& vm, std::string_view format, const locale::FormatValue& v,
                                const Value& value) {
  std::shared_ptr<vm::Localizer> l = RunLocalizer(vm);
  // Ours keeps its errors; the hook answers text only.
  if (auto* s = dynamic_cast<LocalizerState*>(l.get())) return s->Format(vm.Language, format, v, vm.Translations.get());
  return l->Format(vm.Language, format, value, vm.Translations.get());
}

Result<std::string> FormatByDefault(vm::VM& vm, std::string_view format, const locale::FormatValue& v) {
  return DefaultLocalizer()->Format(vm.Language, format, v, vm.Translations.get());
}

std::string LocalizerLanguage(vm::VM& vm) {
  if (auto* l = dynamic_cast<LocalizerState*>(vm.Localizer.get())) {
    if (auto c = l->Culture(); c && !c->Language.empty()) return c->Language;
  }
  return "en";
}

Result<std::string> CountryName(std::string_view code, std::string_view language) {
  std::string_view trimmed = text::TrimSpace(code);
  std::string region;
  if (trimmed.size() == 2 && allOf(trimmed, isLetter)) {
    region = upper(trimmed);
  } else if (trimmed.size() == 3 && allOf(trimmed, isLetter)) {
    auto it = alpha3().find(upper(trimmed));
    if (it == alpha3().end()) return std::string(code);
    region = it->second;
  } else if (trimmed.size() == 3 && allOf(trimmed, isDigit)) {
    region = std::string(trimmed);
  } else {
    return std::string(code);
  }

  std::string tag = language.empty() ? std::string("en") : std::string(language);
  char loc[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), loc, sizeof(loc) - 1, &parsed, &status);
  if (U_FAILURE(status) || parsed != static_cast<int32_t>(tag.size()) || status == U_STRING_NOT_TERMINATED_WARNING) {
    Error cause = errorx::New("language: tag is not well-formed");
    return std::unexpected(errorx::Errorf("Locale.countryName: language %q: %w", std::string(language), cause));
  }

  std::string regionLocale = "und_" + region;
  UChar buf[256];
  status = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayCountry(regionLocale.c_str(), loc, buf, 256, &status);
  // Only root data (or none) means no language close enough.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0 || n >= 256) return std::string(code);
  char out[1024];
  int32_t len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof(out), &len, buf, n, &status);
  if (U_FAILURE(status) || len <= 0 || len >= static_cast<int32_t>(sizeof(out))) return std::string(code);
  std::string name(out, static_cast<size_t>(len));
  if (name == region) return std::string(code);
  return name;
}

Value CultureGetField(const CultureObj& o, std::string_view name) {
  locale::Culture& c = *o.Culture;
  if (std::string* s = textField(c, name)) return Value::String(*s);
  if (name == "readonly") return Value::Bool(o.Readonly);
  if (name == "leftSymbol") return Value::Bool(c.LeftSymbol);
  if (name == "firstDayOfWeek") return Value::Int(c.FirstDayOfWeek);
  if (name == "numberOfDecimals") return Value::Int(c.NumberOfDecimals);
  if (name == "decimalSeparator" || name == "thousandSeparator") {
    char32_t r = name[0] == 'd' ? c.DecimalSeparator : c.ThousandSeparator;
    return Value::String(text::utf8::EncodeRune(r));
  }
  return Value::Undefined();
}

Result<void> CultureSetField(CultureObj& o, std::string_view name, const Value& v) {
  locale::Culture& c = *o.Culture;
  Type t = v.type();
  if (name == "leftSymbol") {
    VOK_CHECK(readonlyCheck(o));
    if (t != Type::Null && t != Type::Undefined && t != Type::Bool) return Fail("expected bool, got %s", v.TypeName());
    c.LeftSymbol = t == Type::Bool && v.AsBool();
    return {};
  }
  if (name == "readonly") {
    if (t != Type::Null && t != Type::Undefined && t != Type::Bool) return Fail("expected bool, got %s", v.TypeName());
    VOK_CHECK(readonlyCheck(o));
    o.Readonly = t == Type::Bool && v.AsBool();
    return {};
  }
  if (std::string* s = textField(c, name)) {
    if (t != Type::String) return Fail("invalid value type");
    VOK_CHECK(readonlyCheck(o));
    *s = v.String();
    return {};
  }
  if (name == "firstDayOfWeek" || name == "numberOfDecimals") {
    if (t != Type::Int) return Fail("invalid value type");
    VOK_CHECK(readonlyCheck(o));
    if (name[0] == 'f') {
      c.FirstDayOfWeek = static_cast<int>(v.AsInt());
    } else {
      c.NumberOfDecimals = v.AsInt();
    }
    return {};
  }
  if (name == "decimalSeparator" || name == "thousandSeparator") {
    char32_t r = 0;
    if (t == Type::Rune) {
      r = static_cast<char32_t>(v.AsInt());
    } else if (t == Type::String) {
      if (v.Str().size() != 1) return Fail("invalid conversion from %s", v.TypeName());
      r = static_cast<unsigned char>(v.Str()[0]);
    } else {
      return Fail("invalid value type");
    }
    VOK_CHECK(readonlyCheck(o));
    (name[0] == 'd' ? c.DecimalSeparator : c.ThousandSeparator) = r;
    return {};
  }
  return Fail("undefined");
}

NativeFn CultureMethod(std::string_view name) { return name == "clone" ? cultureClone : nullptr; }

Result<Value> LocalizerGetField(const LocalizerObj& l, std::string_view name) {
  if (name != "culture") return Value::Undefined();
  std::shared_ptr<locale::Culture> c = l.State->Culture();
  if (!c) return std::unexpected(noCulture());
  return NewCultureValue(std::move(c), l.State->Readonly);
}

Result<void> LocalizerSetField(LocalizerObj& l, std::string_view name, const Value& v) {
  if (name != "culture") return Fail("undefined or readonly property");
  CultureObj* c = CultureOf(v);
  if (!c) return Fail("invalid value type");
  if (l.State->Readonly) return Fail("the object is readonly");
  l.State->SetCulture(c->Culture);
  return {};
}

NativeFn LocalizerMethod(std::string_view name) {
  if (name == "format") return locFormat;
  if (name == "parseNumber") return locParseNumber;
  if (name == "parseDate") return locParseDate;
  return nullptr;
}

Value CultureObj::GetMethod(std::string_view name) {
  return BindMethod(CultureMethod(name), NewCultureValue(Culture, Readonly));
}
Result<Value> CultureObj::GetField(std::string_view name, vm::VM&) { return CultureGetField(*this, name); }
Result<void> CultureObj::SetField(std::string_view name, const Value& v, vm::VM&) {
  return CultureSetField(*this, name, v);
}

Value LocalizerObj::GetMethod(std::string_view name) {
  return BindMethod(LocalizerMethod(name), Value::Object(new LocalizerObj(State), ObjectKind::Host));
}
Result<Value> LocalizerObj::GetField(std::string_view name, vm::VM&) { return LocalizerGetField(*this, name); }
Result<void> LocalizerObj::SetField(std::string_view name, const Value& v, vm::VM&) {
  return LocalizerSetField(*this, name, v);
}

CoreTable LocaleTable() { return {rows(), kTypeDefs}; }

}  // namespace vesk::stdlib
