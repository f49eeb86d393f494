// Writing a time by a culture's named format or a pattern.
#include <charconv>

#include "vesk/locale/culture.h"
#include "vesk/locale/patterns.h"
#include "vesk/locale/program.h"
#include "vesk/text/utf8.h"

namespace vesk::locale {

namespace {

using detail::Part;
using detail::Parts;
using detail::Tok;

constexpr std::string_view kMonthKeys[] = {
    "in a date::January", "in a date::February", "in a date::March",     "in a date::April",
    "in a date::May",     "in a date::June",     "in a date::July",      "in a date::August",
    "in a date::September", "in a date::October", "in a date::November", "in a date::December",
};
constexpr std::string_view kWeekdayKeys[] = {
    "in a date::Sunday",   "in a date::Monday", "in a date::Tuesday", "in a date::Wednesday",
    "in a date::Thursday", "in a date::Friday", "in a date::Saturday",
};
constexpr std::string_view kShortWeekdayKeys[] = {
    "in a date::Sun", "in a date::Mon", "in a date::Tue", "in a date::Wed",
    "in a date::Thu", "in a date::Fri", "in a date::Sat",
};
constexpr size_t kKeyPrefix = sizeof("in a date::") - 1;

// The named formats, in the order of CulturePatterns::named.
constexpr std::string_view kNamed[] = {"date",     "time",     "dateTime", "longDate",
                                       "longDateTime", "monthDay", "dayMonth", "dayMonthTime"};

// The first n characters (code points) of s.
std::string firstChars(std::string s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); k++) {
    size_t len = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : static_cast<size_t>(text::utf8::DecodeRune(std::string_view(s).substr(i)).size);
    i += len;
  }
  s.resize(i);
  return s;
}

struct namer {
  std::string_view language;
  const TranslationStore* store;

  // translateName
  std::string operator()(std::string_view key) const {
    if (store) return store->Translate(language, key);
    return translate(language.empty() ? std::string_view("en") : language, key);
  }
};

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendTwo(std::string& out, int v) {
  if (v >= 0 && v < 10) out += '0';
  appendInt(out, v);
}

void writePart(std::string& out, const Part& part, const timex::Civil& f, const namer& name) {
  switch (part.tok) {
    case Tok::Literal:
    case Tok::Word: out += part.text; return;
    case Tok::d: appendInt(out, f.day); return;
    case Tok::dd: appendTwo(out, f.day); return;
    case Tok::ddd: {
      // shortWeekDay: the short key, else the full name cut to three
      std::string_view key = kShortWeekdayKeys[f.weekday];
      std::string t = name(key);
      if (t == key.substr(kKeyPrefix)) t = firstChars(name(kWeekdayKeys[f.weekday]), 3);
      out += t;
      return;
    }
    case Tok::dddd: out += name(kWeekdayKeys[f.weekday]); return;
    case Tok::M: appendInt(out, f.month); return;
    case Tok::MM: appendTwo(out, f.month); return;
    case Tok::MMM: out += firstChars(name(kMonthKeys[f.month - 1]), 3); return;
    case Tok::MMMM: out += name(kMonthKeys[f.month - 1]); return;
    case Tok::yy: {
      std::string y;
      appendInt(y, f.year);
      out += y.size() > 2 ? y.substr(y.size() - 2) : y;
      return;
    }
    case Tok::yyyy: appendInt(out, f.year); return;
    case Tok::H: appendInt(out, f.hour); return;
    case Tok::HH: appendTwo(out, f.hour); return;
    case Tok::h:
    case Tok::hh: {
      int h = f.hour % 12 == 0 ? 12 : f.hour % 12;
      if (part.tok == Tok::h) {
        appendInt(out, h);
      } else {
        appendTwo(out, h);
      }
      return;
    }
    case Tok::m: appendInt(out, f.minute); return;
    case Tok::mm: appendTwo(out, f.minute); return;
    case Tok::s: appendInt(out, f.second); return;
    case Tok::ss: appendTwo(out, f.second); return;
    case Tok::PM: out += f.hour >= 12 ? "PM" : "AM"; return;
    case Tok::w: appendInt(out, f.weekday); return;
    default: out += part.text; return;  // reading-only tokens never come from the writing cut
  }
}

}  // namespace

std::string Culture::formatDate(std::string_view format, const timex::Time& t, std::string_view language,
                                const TranslationStore* store) const {
  const std::string* fields[] = {&ShortDatePattern, &ShortTimePattern,    &DateTimePattern,  &LongDatePattern,
                                 &LongDateTimePattern, &MonthDayPattern, &DateMonthPattern, &DateMonthTimePattern};
  std::string_view pattern = format;
  const Parts* parts = nullptr;
  for (size_t i = 0; i < std::size(kNamed); i++) {
    if (format != kNamed[i]) continue;
    pattern = *fields[i];
    if (patterns_ && patterns_->named[i].pattern == pattern) parts = &patterns_->named[i].parts;
    break;
  }
  Parts cut;
  if (!parts) {
    cut = detail::CutForWriting(pattern);
    parts = &cut;
  }

  // A date shown in another language than the culture's loses its words
  // (the Spanish "de") and the doubled blank they leave.
  bool drop_words = false;
  if (!language.empty()) {
    std::string_view primary = language.substr(0, language.find('-'));
    drop_words = primary != Language;
  }

  timex::Civil f = t.Fields();
  namer name{language, store};
  std::string out;
  const Part* last = nullptr;
  for (const Part& part : *parts) {
    if (drop_words) {
      if (part.tok == Tok::Word) continue;
      bool blank = part.tok == Tok::Literal && part.text == " ";
      if (blank && last && last->tok == Tok::Literal && last->text == " ") continue;
    }
    writePart(out, part, f, name);
    last = &part;
  }
  return out;
}

}  // namespace vesk::locale
