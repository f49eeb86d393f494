// Go-compatible printf formatting: Sprintf over a small variant of argument
// kinds, with Go's verbs (%v %+v %#v %s %d %q %T %x %X %c %e %E %f %F %g %G
// %t %w %b %o %O %U %p %%), flags (+ - # 0 space), width and precision (also
// * and [n]), and error markers (%!d(string=x), %!v(MISSING),
// %!(EXTRA type=value), %!(BADWIDTH), %!(BADPREC), %!(NOVERB),
// %!v(BADINDEX)). Also strconv's quoting. Runtime formats from scripts and
// translations go through here and never through the C printf family.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::text {

// A host value that prints itself: errors, durations, times, script values.
// %v and %s print String(); %T prints TypeName().
class Formattable {
 public:
  virtual ~Formattable() = default;
  virtual std::string String() const = 0;
  virtual std::string_view TypeName() const = 0;
};

// Raw bytes ([]uint8 in %T); %v prints [49 50], %s and %q the bytes as text.
struct Bytes {
  std::string data;
};

// One printf argument. Holds its data by value so it can outlive the call
// (user errors keep their arguments until they are rendered).
class Arg {
 public:
  enum class Kind : uint8_t { Nil, Bool, Int, Uint, Float, String, Bytes, Rune, List, Map, Object };

  Arg() = default;  // nil: prints <nil>
  Arg(std::nullptr_t) {}
  Arg(bool b) : kind_(Kind::Bool), i_(b) {}
  Arg(int v) : kind_(Kind::Int), i_(v), type_("int") {}
  Arg(long v) : kind_(Kind::Int), i_(v), type_("int64") {}
  Arg(long long v) : kind_(Kind::Int), i_(v), type_("int64") {}
  Arg(unsigned v) : kind_(Kind::Uint), u_(v), type_("uint") {}
  Arg(unsigned long v) : kind_(Kind::Uint), u_(v), type_("uint64") {}
  Arg(unsigned long long v) : kind_(Kind::Uint), u_(v), type_("uint64") {}
  Arg(char32_t r) : kind_(Kind::Rune), i_(static_cast<int64_t>(r)), type_("int32") {}  // a rune
  Arg(double v) : kind_(Kind::Float), f_(v), type_("float64") {}
  Arg(float v) : kind_(Kind::Float), f_(v), type_("float32"), f32_(true) {}
  Arg(const char* s) : kind_(Kind::String), s_(s ? s : "") {}
  Arg(std::string_view s) : kind_(Kind::String), s_(s) {}
  Arg(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  Arg(Bytes b) : kind_(Kind::Bytes), s_(std::move(b.data)) {}
  Arg(std::vector<Arg> list) : kind_(Kind::List), list_(std::make_shared<std::vector<Arg>>(std::move(list))) {}
  Arg(std::shared_ptr<const Formattable> obj) : kind_(obj ? Kind::Object : Kind::Nil), obj_(std::move(obj)) {}

  // A rune (char32_t): %c and %q print the character, %v and %d the number.
  static Arg Rune(char32_t r) {
    Arg a;
    a.kind_ = Kind::Rune;
    a.i_ = static_cast<int64_t>(r);
    a.type_ = "int32";
    return a;
  }
  // A map: %v prints map[k:v ...] with keys sorted.
  static Arg Map(std::vector<std::pair<Arg, Arg>> entries) {
    Arg a;
    a.kind_ = Kind::Map;
    a.map_ = std::make_shared<std::vector<std::pair<Arg, Arg>>>(std::move(entries));
    return a;
  }
  // Overrides the Go type name shown by %T and the %!verb(type=value) markers.
  Arg&& WithType(std::string_view type) && {
    type_ = type;
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  bool AsBool() const { return i_ != 0; }
  int64_t AsInt() const { return i_; }
  uint64_t AsUint() const { return u_; }
  double AsFloat() const { return f_; }
  bool IsFloat32() const { return f32_; }  // formats with float32 digits
  const std::string& AsString() const { return s_; }  // String and Bytes
  const std::vector<Arg>& AsList() const { return *list_; }
  const std::vector<std::pair<Arg, Arg>>& AsMap() const { return *map_; }
  const Formattable* AsObject() const { return obj_.get(); }

  // The Go type name: int, int64, float64, string, []uint8, []interface {},
  // map[string]interface {}, <nil>, or the object's TypeName().
  std::string_view TypeName() const;

 private:
  Kind kind_ = Kind::Nil;
  union {
    int64_t i_ = 0;
    uint64_t u_;
    double f_;
  };
  std::string_view type_;  // static storage only
  bool f32_ = false;
  std::string s_;
  std::shared_ptr<std::vector<Arg>> list_;
  std::shared_ptr<std::vector<std::pair<Arg, Arg>>> map_;
  std::shared_ptr<const Formattable> obj_;
};

// Formats like Go's fmt.Sprintf. Widths and precisions above kMaxWidth are
// cut to it, so no format can make a huge allocation. %w prints like %v.
inline constexpr int kMaxWidth = 1000;
std::string Sprintf(std::string_view format, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  const Arg list[] = {Arg(args)..., Arg()};
  return Sprintf(format, std::span<const Arg>(list, sizeof...(A)));
}

// The %v form of one value (fmt.Sprint of a single argument).
std::string Sprint(const Arg& arg);

// strconv.Quote: a double-quoted Go string literal. Printable runes
// (unicode.h IsPrint) stay, \a \b \f \n \r \t \v \\ \" are escaped, other control
// bytes and invalid bytes become \xNN, other runes \uXXXX or \UXXXXXXXX.
std::string Quote(std::string_view s);
void AppendQuote(std::string& out, std::string_view s);
// Like Quote, but every non-ASCII rune escaped.
std::string QuoteToASCII(std::string_view s);
// A single-quoted rune literal ('a', '\n'); an invalid rune is U+FFFD.
std::string QuoteRune(char32_t r);
std::string QuoteRuneToASCII(char32_t r);
// True when s can be a raw `...` literal unchanged (no controls except tab,
// no backquote, no invalid UTF-8, no BOM).
bool CanBackquote(std::string_view s);

}  // namespace vesk::text
