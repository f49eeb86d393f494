#include "vesk/types/dbtime.h"

#include "vesk/timex/layout.h"
#include "vesk/timex/zone.h"

namespace vesk::types {
namespace {

// The wall-clock fields of t relabelled to zone.
timex::Time relabel(const timex::Time& t, const timex::ZonePtr& zone) {
  timex::Civil c = t.Fields();
  return timex::Date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, zone);
}

Result<timex::Time> parseDB(std::string_view text) {
  if (auto t = timex::Parse(timex::kDateTime, text)) return t;
  return timex::Parse(timex::kDateOnly, text);
}

}  // namespace

Result<void> DBTime::Scan(const DriverValue& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    return std::unexpected(errorx::New("DBTime.Scan: got NULL for non-nullable field"));
  }
  if (auto* t = std::get_if<timex::Time>(&v)) {
    static_cast<timex::Time&>(*this) = *t;
    return {};
  }
  const std::string* text = std::get_if<std::string>(&v);
  const char* from = "string";
  if (auto* b = std::get_if<Bytes>(&v)) {
    text = &b->data;
    from = "[]byte";
  }
  if (!text) {
    return std::unexpected(
        errorx::New(text::Sprintf("DBTime.Scan: cannot scan %s into DBTime", DriverTypeName(v))));
  }
  auto t = parseDB(*text);
  if (!t) {
    return std::unexpected(
        errorx::Wrap(std::move(t).error(), text::Sprintf("failed to parse DBTime from %s: %s", from, *text)));
  }
  static_cast<timex::Time&>(*this) = std::move(*t);
  return {};
}

DriverValue DBTime::Value() const { return Format(timex::kDateTime); }

std::string DBTime::MarshalJSON() const {
  std::string out = "\"";
  relabel(*this, timex::Local()).AppendFormat(out, timex::kRFC3339);
  out.push_back('"');
  return out;
}

Result<void> DBTime::UnmarshalJSON(std::string_view data) {
  if (data.size() < 2) return std::unexpected(errorx::New("invalid JSON time"));
  std::string_view inner = data.substr(1, data.size() - 2);  // the quotes are not checked
  auto t = timex::Parse(timex::kRFC3339, inner);
  if (!t) {
    return std::unexpected(
        errorx::Wrap(std::move(t).error(), text::Sprintf("failed to parse DBTime from JSON: %s", inner)));
  }
  static_cast<timex::Time&>(*this) = relabel(t->In(timex::Local()), timex::UTC());
  return {};
}

}  // namespace vesk::types
