#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "pkg/models/internal.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/utf8.h"

namespace pkg::models {

using vesk::errorx::Errorf;

namespace {

bool allowsMaxLength(const Field& f) {
  const std::string& t = f.Type;
  return t == "url" || t == "file" || t == "text" || t == "image" || t == "phone" || t == "color" ||
         t == "email" || t == "string" || t == "password" || t == "encrypted" || t == "mediumtext" ||
         (t == "select" && f.DbType == "string");
}

bool allowsMinLengthOrPattern(const std::string& t) {
  return t == "url" || t == "text" || t == "color" || t == "email" || t == "phone" || t == "string" ||
         t == "mediumtext";
}

// Compiled field patterns by text. Bounded: past the limit the oldest entry
// goes (it is compiled again when next needed).
class PatternCache {
 public:
  static constexpr size_t kLimit = 4096;

  std::shared_ptr<const re2::RE2> find(std::string_view p) {
    std::shared_lock lock(mu_);
    auto it = map_.find(std::string(p));
    return it == map_.end() ? nullptr : it->second;
  }
  void store(std::string p, std::shared_ptr<const re2::RE2> re) {
    std::unique_lock lock(mu_);
    auto [it, inserted] = map_.insert_or_assign(p, std::move(re));
    if (!inserted) return;
    order_.push_back(std::move(p));
    while (order_.size() > kLimit) {
      map_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  std::shared_mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>> map_;
  std::deque<std::string> order_;
};

PatternCache& patternCache() {
  static PatternCache* c = new PatternCache();
  return *c;
}

// The fewest digits that read back, in plain decimal notation; whole numbers
// (the usual case) skip the float formatter.
std::string plainNumber(double v) {
  if (v != 0 && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  return vesk::text::FormatFixed(v, -1);
}

}  // namespace

vesk::Result<std::shared_ptr<const re2::RE2>> compilePattern(std::string_view pattern) {
  if (auto re = patternCache().find(pattern)) return re;
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  // Compiled alone, matched whole with FullMatch: alternation cannot escape
  // the anchors and an unbalanced pattern is refused.
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) return std::unexpected(vesk::errorx::New(re->error()));
  patternCache().store(std::string(pattern), re);
  return re;
}

vesk::Result<double> parseBound(std::string_view field, std::string_view bound, std::string_view text) {
  if (text.empty()) return 0.0;
  // Plain decimal text reads the same through from_chars (correctly
  // rounded); anything else takes the full reader.
  if (text[0] != '+' && text[0] != '.' && text.find_first_not_of("0123456789.-eE") == std::string_view::npos) {
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return d;
  }
  auto v = vesk::text::ParseFloat(text, 64);
  if (!v) return std::unexpected(Errorf("field %q: %s=%q is not a number", field, bound, text));
  return *v;
}

vesk::Error checkBounds(const Field& f) {
  if (!f.Min.empty() || !f.Max.empty()) {
    if (!f.IsNumber()) return Errorf("field %q: min/max is a number field's range — a %s field has none", f.Name, f.Type);
    auto lo = parseBound(f.Name, "min", f.Min);
    if (!lo) return lo.error();
    auto hi = parseBound(f.Name, "max", f.Max);
    if (!hi) return hi.error();
    if (!f.Min.empty() && !f.Max.empty() && *lo > *hi) {
      return Errorf("field %q: min %s is above max %s — no value could be written", f.Name, f.Min, f.Max);
    }
  }
  if (f.MinLength < 0 || f.MaxLength < 0) return Errorf("field %q: a length cannot be negative", f.Name);
  if (f.MaxLength > 0 && !allowsMaxLength(f)) {
    return Errorf("field %q: maxLength is a text field's — a %s field has no length", f.Name, f.Type);
  }
  if (f.MinLength > 0) {
    if (!allowsMinLengthOrPattern(f.Type)) {
      return Errorf("field %q: minLength is a text field's — a %s field has no length to check", f.Name, f.Type);
    }
    if (f.MaxLength > 0 && f.MaxLength < f.MinLength) {
      return Errorf("field %q: minLength %d is above maxLength %d — no value could be written", f.Name, f.MinLength,
                    f.MaxLength);
    }
  }
  if (!f.Pattern.empty()) {
    if (!allowsMinLengthOrPattern(f.Type)) {
      return Errorf("field %q: pattern is a text field's — a %s field has no text to match", f.Name, f.Type);
    }
    auto re = compilePattern(f.Pattern);
    if (!re) return Errorf("field %q: pattern: %w", f.Name, re.error());
  }
  return {};
}

namespace {

const char* typeName(const BoundValue& v) {
  switch (v.index()) {
    case 1: return "int64";
    case 2: return "int32";
    case 3: return "float64";
    case 4: return "float32";
    case 5: return "string";
    default: return "";
  }
}

}  // namespace

vesk::Result<BoundsMessage> Field::BoundsProblem(const BoundValue& v) const {
  if (std::holds_alternative<std::monostate>(v)) return BoundsMessage{};
  auto tname = [&]() -> std::string {
    if (auto* o = std::get_if<OtherValue>(&v)) return o->TypeName;
    return typeName(v);
  };
  if (!Min.empty() || !Max.empty()) {
    double n = 0;
    switch (v.index()) {
      case 1: n = static_cast<double>(std::get<int64_t>(v)); break;
      case 2: n = std::get<int32_t>(v); break;
      case 3: n = std::get<double>(v); break;
      case 4: n = std::get<float>(v); break;
      case 5: {
        auto p = vesk::text::ParseFloat(std::get<std::string>(v), 64);
        if (!p) return std::unexpected(Errorf("field %q: %q is not a number", Name, std::get<std::string>(v)));
        n = *p;
        break;
      }
      default:
        return std::unexpected(Errorf("field %q: a %s cannot be written to a number field", Name, tname()));
    }
    if (!Min.empty()) {
      auto lo = parseBound(Name, "min", Min);
      if (!lo) return std::unexpected(lo.error());
      if (n < *lo) {
        return BoundsMessage{"::%s is below its minimum: at least %s, and this one is %s.", {Name, Min, plainNumber(n)}};
      }
    }
    if (!Max.empty()) {
      auto hi = parseBound(Name, "max", Max);
      if (!hi) return std::unexpected(hi.error());
      if (n > *hi) {
        return BoundsMessage{"::%s is above its maximum: at most %s, and this one is %s.", {Name, Max, plainNumber(n)}};
      }
    }
  }
  if (MinLength > 0 || MaxLength > 0 || !Pattern.empty()) {
    const std::string* s = std::get_if<std::string>(&v);
    if (!s) return std::unexpected(Errorf("field %q: a %s cannot be written to a text field", Name, tname()));
    auto count = static_cast<int64_t>(vesk::text::utf8::RuneCount(*s));
    if (MinLength > 0 && count < MinLength) {
      return BoundsMessage{"::%s is too short: at least %d characters, and this one has %d.",
                           {Name, MinLength, count}};
    }
    if (MaxLength > 0 && !Truncate && count > MaxLength) {
      return BoundsMessage{"::%s is too long: at most %d characters, and this one has %d.",
                           {Name, MaxLength, count}};
    }
    if (!Pattern.empty()) {
      auto re = compilePattern(Pattern);
      if (!re) return std::unexpected(Errorf("field %q: pattern: %w", Name, re.error()));
      if (!re2::RE2::FullMatch(*s, **re)) return BoundsMessage{"::%s does not have the format this field takes.", {Name}};
    }
  }
  return BoundsMessage{};
}

}  // namespace pkg::models
