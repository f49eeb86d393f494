#include "vesk/locale/culture.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vesk/jsonx/writer.h"
#include "vesk/locale/patterns.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace vesk::locale {

namespace {

// Decimals beyond this are not written: a culture set up with a huge count
// must not make Format allocate without bound.
constexpr int64_t kMaxDecimals = 100;

struct registry {
  std::shared_mutex mu;
  std::unordered_map<std::string, CulturePtr, StringHash, std::equal_to<>> cultures;
  CulturePtr default_culture;
};

registry& reg() {
  static registry r;
  return r;
}

std::once_flag init_once;

struct builtinRow {
  const char* code;
  const char* name;
  const char* language;
  char32_t thousands, decimal;
  const char* symbol;
  const char* currency_name;
  const char* currency_code;
  bool left;
  int first_day;
};

struct patternRow {
  const char* short_date;
  const char* short_time;
  const char* date_time;
  const char* month_day;
  const char* date_month;
  const char* date_month_time;
  const char* long_date;
};

constexpr patternRow kSpanish = {"d/M/yyyy", "HH:mm", "d/M/yyyy HH:mm", "d/M", "ddd, d \\d\\e MMMM",
                                 "ddd, d \\d\\e MMMM HH:mm", "dddd, d \\d\\e MMMM \\d\\e yyyy"};
constexpr patternRow kMexican = {"dd-MM-yyyy", "HH:mm", "dd-MM-yyyy HH:mm", "dd-MM", "ddd, d \\d\\e MMMM",
                                 "ddd, d \\d\\e MMMM HH:mm", "dddd, d \\d\\e MMMM \\d\\e yyyy"};
constexpr patternRow kAmerican = {"MM-dd-yyyy", "hh:mm PM", "MM-dd-yyyy hh:mm PM", "MM-dd", "ddd, MMMM dd",
                                  "ddd, MMMM dd hh:mm PM", "dddd, MMMM dd yyyy"};
constexpr patternRow kEuropean = {"dd-MM-yyyy", "HH:mm", "dd-MM-yyyy HH:mm", "dd-MM", "ddd, dd MMMM",
                                  "ddd, dd MMMM HH:mm", "dddd, dd MMMM yyyy"};

constexpr const char* kEuro = "\xE2\x82\xAC";
constexpr const char* kShekel = "\xE2\x82\xAA";
constexpr const char* kPound = "\xC2\xA3";

void addBuiltin(const builtinRow& row, const patternRow& p) {
  auto c = std::make_shared<Culture>();
  c->Name = row.name;
  c->Code = row.code;
  c->Language = row.language;
  c->ShortTimePattern = p.short_time;
  c->MonthDayPattern = p.month_day;
  c->DateMonthPattern = p.date_month;
  c->LongDatePattern = p.long_date;
  c->CurrencySymbol = row.symbol;
  c->CurrencyName = row.currency_name;
  c->CurrencyCode = row.currency_code;
  c->LeftSymbol = row.left;
  c->DateMonthTimePattern = p.date_month_time;
  c->DateTimePattern = p.date_time;
  c->LongDateTimePattern = "";
  c->ShortDatePattern = p.short_date;
  c->NumberOfDecimals = 2;
  c->FirstDayOfWeek = row.first_day;
  c->ThousandSeparator = row.thousands;
  c->DecimalSeparator = row.decimal;
  c->prepare();
  std::unique_lock lock(reg().mu);
  reg().cultures.insert_or_assign(c->Code, std::move(c));
}

// initializeCultures: the ten built-ins, then the default culture.
void initializeCultures() {
  addBuiltin({"es-ES", "Spain", "es", '.', ',', kEuro, "Euro", "EUR", false, 1}, kSpanish);
  addBuiltin({"ca-ES", "Spain (Catalan)", "ca", '.', ',', kEuro, "Euro", "EUR", false, 1}, kSpanish);
  addBuiltin({"es-MX", "Mexico", "es", ',', '.', "$", "Peso", "MXN", true, 0}, kMexican);
  addBuiltin({"en-US", "United States", "en", ',', '.', "$", "Dollar", "USD", true, 0}, kAmerican);
  addBuiltin({"en-GB", "United Kingdom", "en", ',', '.', kPound, "Pound", "GBP", true, 1}, kEuropean);
  addBuiltin({"pt-PT", "Portugal", "pt", '.', ',', kEuro, "Euro", "EUR", false, 1}, kEuropean);
  addBuiltin({"fr-FR", "France", "fr", ' ', ',', kEuro, "Euro", "EUR", false, 1}, kEuropean);
  addBuiltin({"de-DE", "Germany", "de", '.', ',', kEuro, "Euro", "EUR", false, 1}, kEuropean);
  addBuiltin({"it-IT", "Italy", "it", '.', ',', kEuro, "Euro", "EUR", false, 1}, kEuropean);
  addBuiltin({"he-IL", "Israel", "he", ',', '.', kShekel, "Shekel", "ILS", true, 0}, kEuropean);
  CulturePtr en;
  {
    std::shared_lock lock(reg().mu);
    en = reg().cultures.at("en-US");
  }
  std::unique_lock lock(reg().mu);
  reg().default_culture = std::move(en);
}

CulturePtr lookup(std::string_view name) {
  registry& r = reg();
  std::shared_lock lock(r.mu);
  auto it = r.cultures.find(name);
  return it == r.cultures.end() ? nullptr : it->second;
}

// The separators as text, as ReplaceAll and the number writer use them.
std::string runeText(char32_t r) { return text::utf8::EncodeRune(r); }

// Groups the digits of an integer text ("-1234567") by threes.
void appendGrouped(std::string& out, std::string_view digits, std::string_view sep) {
  if (!digits.empty() && digits[0] == '-') {
    out += '-';
    digits.remove_prefix(1);
  }
  if (digits.size() < 4) {
    out.append(digits);
    return;
  }
  size_t first = digits.size() % 3;
  if (first == 0) first = 3;
  out.append(digits.substr(0, first));
  for (size_t i = first; i < digits.size(); i += 3) {
    out.append(sep);
    out.append(digits.substr(i, 3));
  }
}

// NaN and the infinities are written as words in place of the number.
const char* nonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return nullptr;
}

// Truncation toward zero, clamped to the int64 range (no undefined cast).
int64_t truncClamp(double v) {
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

void InitializeCultures() { std::call_once(init_once, initializeCultures); }

void RegisterCulture(CulturePtr culture) {
  InitializeCultures();
  if (!culture) return;
  std::unique_lock lock(reg().mu);
  reg().cultures.insert_or_assign(culture->Code, std::move(culture));
}

CulturePtr GetCulture(std::string_view name) {
  InitializeCultures();
  if (auto c = lookup(name)) return c;
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"es", "es-ES"}, {"ca", "ca-ES"}, {"en", "en-US"}, {"he", "he-IL"}};
  for (const auto& [alias, code] : kAliases) {
    if (alias == name) return lookup(code);
  }
  return nullptr;
}

std::shared_ptr<Culture> NewCulture(std::string_view name) {
  auto c = std::make_shared<Culture>();
  c->Name = name;
  return c;
}

CulturePtr DefaultCulture() {
  InitializeCultures();
  std::shared_lock lock(reg().mu);
  return reg().default_culture;
}

void Culture::prepare() {
  auto p = std::make_shared<detail::CulturePatterns>();
  const std::string* named[] = {&ShortDatePattern, &ShortTimePattern,    &DateTimePattern,  &LongDatePattern,
                                &LongDateTimePattern, &MonthDayPattern, &DateMonthPattern, &DateMonthTimePattern};
  for (size_t i = 0; i < p->named.size(); i++) {
    p->named[i].pattern = *named[i];
    p->named[i].parts = detail::CutForWriting(*named[i]);
  }
  p->short_date = ShortDatePattern;
  p->date_time = DateTimePattern;
  p->short_time = ShortTimePattern;
  for (const auto& c : detail::ExpandFormats({ShortDatePattern, DateTimePattern, ShortTimePattern})) {
    p->candidates.push_back(detail::CutForReading(c));
  }
  patterns_ = std::move(p);
}

std::string Culture::MarshalJSON() const {
  // json.Marshal escapes <, > and & in the texts; so do we.
  jsonx::Writer w({.indent = "", .escape_html = true});
  w.BeginObject();
  w.Key("name").String(Name);
  w.Key("code").String(Code);
  w.Key("language").String(Language);
  w.Key("shortTimePattern").String(ShortTimePattern);
  w.Key("monthDayPattern").String(MonthDayPattern);
  w.Key("dateMonthPattern").String(DateMonthPattern);
  w.Key("longDatePattern").String(LongDatePattern);
  w.Key("currencySymbol").String(CurrencySymbol);
  w.Key("currencyName").String(CurrencyName);
  w.Key("currencyCode").String(CurrencyCode);
  w.Key("leftSymbol").Bool(LeftSymbol);
  w.Key("dateMonthTimePattern").String(DateMonthTimePattern);
  w.Key("dateTimePattern").String(DateTimePattern);
  w.Key("longDateTimePattern").String(LongDateTimePattern);
  w.Key("shortDatePattern").String(ShortDatePattern);
  w.Key("numberOfDecimals").Int(NumberOfDecimals);
  w.Key("firstDayOfWeek").Int(FirstDayOfWeek);
  w.Key("thousandSeparator").String(runeText(ThousandSeparator));
  w.Key("decimalSeparator").String(runeText(DecimalSeparator));
  w.EndObject();
  return w.Finish().value_or(std::string());  // nothing here can fail: no floats
}

std::string Culture::Format(std::string_view format, const FormatValue& value, std::string_view language,
                            const TranslationStore* store) const {
  const auto& v = value.value();
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (const double* num = std::get_if<double>(&v)) return formatNum(format, *num);
  if (const timex::Time* t = std::get_if<timex::Time>(&v)) return formatDate(format, *t, language, store);
  const text::Arg& arg = std::get<text::Arg>(v);
  if (arg.kind() == text::Arg::Kind::Nil) return {};
  if (format.find('%') != std::string_view::npos) return text::Sprintf(format, arg);
  return text::Sprint(arg);
}

std::string Culture::formatNum(std::string_view format, double v) const {
  if (format.size() != 1 || (format[0] != 'i' && format[0] != 'f' && format[0] != 'c' && format[0] != 'C')) {
    return text::Sprintf("[invalid '%s']", format);
  }
  char kind = format[0];
  std::string thousands = runeText(ThousandSeparator);

  // "i", or "f" without decimals
  auto integer = [&](double x, std::string& out) {
    if (const char* word = nonFinite(x)) {
      out += word;
      return;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, truncClamp(x));
    appendGrouped(out, std::string_view(buf, static_cast<size_t>(r.ptr - buf)), thousands);
  };
  auto fixed = [&](double x, std::string& out) {
    if (NumberOfDecimals <= 0) return integer(x, out);
    if (const char* word = nonFinite(x)) {
      out += word;
      return;
    }
    int decimals = static_cast<int>(std::min(NumberOfDecimals, kMaxDecimals));
    // exact decimal rounding of the binary value, ties to even
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    size_t dot = s.find('.');
    appendGrouped(out, s.substr(0, dot), thousands);
    if (dot != std::string_view::npos) {
      text::utf8::AppendRune(out, DecimalSeparator);
      out.append(s.substr(dot + 1));
    }
  };

  std::string out;
  if (kind == 'i') {
    integer(v, out);
    return out;
  }
  if (kind == 'f') {
    fixed(v, out);
    return out;
  }
  // "c" and "C": the amount, then the symbol on its side
  bool negative = !std::isnan(v) && v < 0 && !std::isinf(v);
  std::string amount;
  fixed(LeftSymbol && negative ? -v : v, amount);
  if (kind == 'C') {
    std::string zero = runeText(DecimalSeparator) + "00";
    if (amount.size() >= zero.size() && amount.ends_with(zero)) amount.resize(amount.size() - zero.size());
  }
  if (LeftSymbol) {
    if (negative) out += '-';
    out += CurrencySymbol;
    out += amount;
  } else {
    out += amount;
    out += "\xC2\xA0";  // no-break space
    out += CurrencySymbol;
  }
  return out;
}

Result<double> Culture::ParseNumber(std::string_view text) const {
  std::string s;
  s.reserve(text.size());
  std::string thousands = runeText(ThousandSeparator);
  std::string decimal = runeText(DecimalSeparator);
  for (size_t i = 0; i < text.size();) {
    if (!thousands.empty() && text.substr(i).starts_with(thousands)) {
      i += thousands.size();
      continue;
    }
    s += text[i++];
  }
  if (decimal != ".") {
    std::string t;
    t.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      if (!decimal.empty() && std::string_view(s).substr(i).starts_with(decimal)) {
        t += '.';
        i += decimal.size();
        continue;
      }
      t += s[i++];
    }
    s = std::move(t);
  }
  return text::ParseFloat(s, 64);
}

Result<int64_t> Culture::ParseInt(std::string_view text) const {
  std::string s;
  s.reserve(text.size());
  std::string thousands = runeText(ThousandSeparator);
  for (size_t i = 0; i < text.size();) {
    if (!thousands.empty() && text.substr(i).starts_with(thousands)) {
      i += thousands.size();
      continue;
    }
    s += text[i++];
  }
  if (size_t cut = s.find(runeText(DecimalSeparator)); cut != std::string::npos) s.resize(cut);
  return text::ParseInt(s, 10, 64);
}

}  // namespace vesk::locale
