#include "pkg/dbx/table.h"

#include <charconv>
#include <cmath>

#include "vesk/jsonx/writer.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/numfmt.h"
#include "vesk/text/unicode.h"
#include "vesk/timex/layout.h"
#include "vesk/timex/time.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;
using vesk::timex::Time;
using vesk::timex::ZonePtr;

namespace {

constexpr std::string_view kNames[] = {"String", "Int", "Decimal", "Bool", "Time", "Date", "DateTime", "Blob", "Unknown"};

struct TypeEntry {
  std::string_view name;
  ColType type;
};
constexpr TypeEntry kTypes[] = {
    {"", ColType::Unknown},          {"null", ColType::Unknown},         {"int", ColType::Int},
    {"integer", ColType::Int},       {"bigint", ColType::Int},           {"unsigned int", ColType::Int},
    {"unsigned bigint", ColType::Int}, {"year", ColType::Int},           {"string", ColType::String},
    {"text", ColType::String},       {"varchar", ColType::String},       {"nvarchar", ColType::String},
    {"char", ColType::String},       {"mediumtext", ColType::String},    {"longtext", ColType::String},
    {"enum", ColType::String},       {"float", ColType::Decimal},        {"real", ColType::Decimal},
    {"decimal", ColType::Decimal},   {"double", ColType::Decimal},       {"bool", ColType::Bool},
    {"boolean", ColType::Bool},      {"bit", ColType::Bool},             {"tinyint", ColType::Bool},
    {"time", ColType::Time},         {"date", ColType::Date},            {"datetime", ColType::DateTime},
    {"blob", ColType::Blob},
};

bool validType(ColType t) { return static_cast<int>(t) >= 0 && static_cast<int>(t) <= 8; }

std::string bytesOf(const Value& v) {
  if (v.kind() == sqx::ValueKind::Bytes) return std::get<sqx::ByteString>(v.data).data;
  return std::get<std::string>(v.data);
}

Value textForm(const Value& v) {
  using K = sqx::ValueKind;
  switch (v.kind()) {
    case K::Bytes: return Value(std::get<sqx::ByteString>(v.data).data);
    case K::Text: return v;
    case K::Int: return Value(vesk::text::FormatInt(std::get<int64_t>(v.data)));
    case K::Uint: return Value(vesk::text::FormatUint(std::get<uint64_t>(v.data)));
    case K::Double: return Value(vesk::text::FormatG(std::get<double>(v.data)));
    case K::Float: return Value(vesk::text::FormatFloat(std::get<float>(v.data), 'g', -1, 32));
    case K::Bool: return Value(std::string(std::get<bool>(v.data) ? "true" : "false"));
    case K::Time: return Value(std::get<Time>(v.data).String());
    case K::Duration: return Value(vesk::timex::FormatDuration(std::get<std::chrono::nanoseconds>(v.data)));
    default: return Value(std::string(TypeNameOf(v)));  // no engine delivers these
  }
}

Error cantConvert(const Value& v, std::string_view to) {
  return Errorf("can't convert type %s to %s", TypeNameOf(v), to);
}

// The same wall clock in another zone.
Time relabel(const Time& t, const ZonePtr& zone) {
  auto f = t.Fields();
  return vesk::timex::Date(f.year, f.month, f.day, f.hour, f.minute, f.second, f.nanosecond, zone);
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Error notDatetime(std::string_view text) { return Errorf("not a datetime: %q", text); }

}  // namespace

std::string ColTypeString(ColType t) {
  if (!validType(t)) return vesk::text::Sprintf("ColType(%d)", static_cast<int>(t));
  return std::string(kNames[static_cast<int>(t)]);
}

std::string ColTypeJSON(ColType t) { return vesk::jsonx::Quote(vesk::text::ToLower(ColTypeString(t))); }

Result<ColType> getType(std::string_view typeName) {
  std::string name = vesk::text::ToLower(typeName.substr(0, typeName.find('(')));
  for (auto& e : kTypes) {
    if (e.name == name) return e.type;
  }
  return std::unexpected(Errorf("unknown column type %q", typeName.substr(0, typeName.find('('))));
}

const std::vector<Column>& Row::Columns() const { return table->Columns; }
int Row::ColumnIndex(std::string_view name) const { return table->ColumnIndex(name); }

std::pair<Value, bool> Row::ValueOf(std::string_view name) const {
  int i = table->ColumnIndex(name);
  if (i < 0 || static_cast<size_t>(i) >= Values.size()) return {Value(), false};
  return {Values[static_cast<size_t>(i)], true};
}

void Table::buildIndex() {
  index_.clear();
  for (size_t i = 0; i < Columns.size(); i++) index_[vesk::text::ToLower(Columns[i].Name)] = static_cast<int>(i);
  indexed_ = true;
}

int Table::ColumnIndex(std::string_view name) {
  if (!indexed_) buildIndex();
  auto it = index_.find(vesk::text::ToLower(name));
  return it == index_.end() ? -1 : it->second;
}

Row& Table::NewRow() {
  if (!Rows) Rows.emplace();
  Rows->push_back(Row{this, std::vector<Value>(Columns.size())});
  return Rows->back();
}

namespace {

void writeCell(vesk::jsonx::Writer& w, const Value& v) {
  using K = sqx::ValueKind;
  switch (v.kind()) {
    case K::Null: w.Null(); break;
    case K::Bool: w.Bool(std::get<bool>(v.data)); break;
    case K::Int: w.Int(std::get<int64_t>(v.data)); break;
    case K::Uint: w.Uint(std::get<uint64_t>(v.data)); break;
    case K::Double: w.Float(std::get<double>(v.data)); break;
    case K::Float: w.Float(static_cast<double>(std::get<float>(v.data))); break;
    case K::Text: w.String(std::get<std::string>(v.data)); break;
    case K::Bytes: w.String(std::get<sqx::ByteString>(v.data).data); break;
    case K::Time: w.String(std::get<Time>(v.data).Format(vesk::timex::kRFC3339Nano)); break;
    case K::Duration: w.Int(std::get<std::chrono::nanoseconds>(v.data).count()); break;
    default: w.Null(); break;
  }
}

}  // namespace

Result<std::string> Table::MarshalJSON() const {
  vesk::jsonx::Writer w;
  w.BeginObject().Key("columns").BeginArray();
  for (auto& c : Columns) {
    w.BeginObject().Key("name").String(c.Name).Key("type").String(vesk::text::ToLower(ColTypeString(c.Type))).EndObject();
  }
  w.EndArray().Key("rows");
  if (!Rows) {
    w.Null();
  } else {
    w.BeginArray();
    for (auto& r : *Rows) {
      w.BeginArray();
      for (auto& v : r.Values) writeCell(w, v);
      w.EndArray();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Finish();
}

Result<std::vector<Column>> getColumns(const Rows& rows) {
  std::vector<Column> out;
  for (auto& d : rows.Columns()) {
    ColType t = VOK_TRY(getType(d.DatabaseType));
    out.push_back(Column{d.ScanType, d.Name, t});
  }
  return out;
}

Result<TableRead> ToTableLimit(Rows& rows, int limit, const ZonePtr& zone) {
  auto table = std::make_shared<Table>();
  table->Columns = VOK_TRY(getColumns(rows));
  table->Rows.emplace();
  table->Rows->reserve(limit >= 1 && limit <= 9999 ? static_cast<size_t>(limit) : 100);
  table->ColumnIndex("");
  bool more = false;
  for (;;) {
    bool next = rows.Next();
    if (!next) break;
    if (limit > 0 && table->Rows->size() >= static_cast<size_t>(limit)) {
      more = true;
      break;
    }
    Row& row = table->NewRow();
    const auto& cells = rows.Values();
    for (size_t i = 0; i < table->Columns.size() && i < cells.size(); i++) {
      auto v = Convert(cells[i], table->Columns[i].Type, zone);
      if (!v) return std::unexpected(Errorf("error converting %s: %v", table->Columns[i].Name, v.error()));
      row.Values[i] = std::move(*v);
    }
  }
  if (rows.Err()) return std::unexpected(rows.Err());
  return TableRead{std::move(table), more};
}

Result<TablePtr> ToTable(Rows& rows, const ZonePtr& zone) {
  TableRead r = VOK_TRY(ToTableLimit(rows, 0, zone));
  return r.table;
}

Result<std::chrono::nanoseconds> parseTimeCell(std::string_view s) {
  // [-]H…:MM:SS[.fraction]
  bool neg = !s.empty() && s[0] == '-';
  std::string_view t = neg ? s.substr(1) : s;
  size_t c1 = t.find(':');
  if (c1 == std::string_view::npos || c1 == 0 || c1 > 9 || t.size() < c1 + 6 || t[c1 + 3] != ':') {
    return std::unexpected(vesk::errorx::New("bad time"));
  }
  std::string_view h = t.substr(0, c1), m = t.substr(c1 + 1, 2), sec = t.substr(c1 + 4, 2);
  std::string_view frac = t.substr(c1 + 6);
  if (!allDigits(h) || !allDigits(m) || !allDigits(sec)) return std::unexpected(vesk::errorx::New("bad time"));
  if (!frac.empty() && (frac[0] != '.' || (frac.size() > 1 && !allDigits(frac.substr(1))))) {
    return std::unexpected(vesk::errorx::New("bad time"));
  }
  int64_t hours = 0;
  std::from_chars(h.data(), h.data() + h.size(), hours);
  int mm = (m[0] - '0') * 10 + (m[1] - '0');
  int ss = (sec[0] - '0') * 10 + (sec[1] - '0');
  if (mm > 59 || ss > 59) return std::unexpected(vesk::errorx::New("bad time"));
  int64_t total = hours * 3600 + mm * 60 + ss;
  std::chrono::nanoseconds d = std::chrono::seconds(neg ? -total : total);
  return d;
}

Result<Value> Convert(const Value& v, ColType type, const ZonePtr& zone) {
  using K = sqx::ValueKind;
  if (v.IsNull()) return Value();
  if (!validType(type)) return std::unexpected(Errorf("invalid type %v", ColTypeString(type)));
  K k = v.kind();
  bool raw = k == K::Bytes;
  switch (type) {
    case ColType::String:
    case ColType::Blob: return textForm(v);
    case ColType::Unknown:
      if (raw) return Value(std::get<sqx::ByteString>(v.data).data);
      return v;
    case ColType::Int:
      if (raw) {
        std::string s = bytesOf(v);
        auto n = vesk::text::ParseInt(s, 10, 64);
        if (!n) return std::unexpected(n.error());
        return Value(static_cast<int64_t>(*n));
      }
      if (k == K::Int) return v;
      if (k == K::Uint) return Value(static_cast<int64_t>(std::get<uint64_t>(v.data)));
      if (k == K::Double) {
        double d = std::get<double>(v.data);
        // outside int64 the truncation is undefined: refuse it
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::unexpected(cantConvert(v, "int"));
        return Value(static_cast<int64_t>(d));
      }
      return std::unexpected(cantConvert(v, "int"));
    case ColType::Decimal:
      if (raw) {
        auto d = vesk::text::ParseFloat(bytesOf(v), 64);
        if (!d) return std::unexpected(d.error());
        return Value(*d);
      }
      if (k == K::Double) return v;
      if (k == K::Float) return Value(static_cast<double>(std::get<float>(v.data)));
      return std::unexpected(cantConvert(v, "float"));
    case ColType::Bool:
      if (raw) {
        std::string s = bytesOf(v);
        return Value(s == "1" || s == "true");
      }
      if (k == K::Int) return Value(std::get<int64_t>(v.data) == 1);
      if (k == K::Bool) return v;
      return std::unexpected(cantConvert(v, "bool"));
    case ColType::Time:
      if (raw) {
        auto d = parseTimeCell(bytesOf(v));
        if (!d) return std::unexpected(cantConvert(v, "time"));
        return Value(*d);
      }
      return std::unexpected(cantConvert(v, "time"));
    case ColType::Date:
    case ColType::DateTime:
      if (raw) {
        Time t = VOK_TRY(ParseDateTimeStr(bytesOf(v), zone));
        return Value(std::move(t));
      }
      if (k == K::Time) {
        const Time& t = std::get<Time>(v.data);
        return Value(zone ? relabel(t, zone) : t);
      }
      return std::unexpected(cantConvert(v, "time"));
  }
  return v;
}

Result<Time> ParseDateTimeStr(std::string_view text, const ZonePtr& zoneIn) {
  const ZonePtr& zone = zoneIn ? zoneIn : vesk::timex::UTC();
  std::string_view s = text;
  if (s.size() == 10) {
    if (s == "0000-00-00") return Time{};
    return vesk::timex::ParseInLocation("2006-01-02", s, zone);
  }
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  if (s.size() < 19) return std::unexpected(notDatetime(text));
  size_t cut = s.find_last_of("+-");
  if (cut != std::string_view::npos && cut >= 19) s = s.substr(0, cut);
  if (s[10] != ' ' && s[10] != 'T') return std::unexpected(notDatetime(text));
  if (s.size() == 19 && (s == "0000-00-00 00:00:00" || s == "0000-00-00T00:00:00")) return Time{};
  std::string norm(s);
  norm[10] = ' ';
  if (norm.size() > 19) {
    // a point and digits; the first nine digits count
    std::string_view frac = std::string_view(norm).substr(19);
    if (frac.size() < 2 || frac[0] != '.' || !allDigits(frac.substr(1))) {
      return vesk::timex::ParseInLocation("2006-01-02 15:04:05", norm, zone);  // reports the stray text
    }
    if (frac.size() > 10) norm.resize(29);
  }
  return vesk::timex::ParseInLocation("2006-01-02 15:04:05", norm, zone);
}

Result<Time> ParseDateTime(const Value& cell, const ZonePtr& zone) {
  using K = sqx::ValueKind;
  switch (cell.kind()) {
    case K::Null: return Time{};
    case K::Bytes:
    case K::Text: return ParseDateTimeStr(bytesOf(cell), zone);
    case K::Time: return std::get<Time>(cell.data);
    default: return std::unexpected(Errorf("invalid type %s for datetime", TypeNameOf(cell)));
  }
}

Result<Time> ScanWallClock(const Value& cell, const ZonePtr& zone) {
  using K = sqx::ValueKind;
  switch (cell.kind()) {
    case K::Null: return Time{};
    case K::Bytes:
    case K::Text: return ParseDateTimeStr(bytesOf(cell), zone);
    case K::Time: {
      const Time& t = std::get<Time>(cell.data);
      return zone ? relabel(t, zone) : t;
    }
    default: return std::unexpected(Errorf("invalid type %s for a datetime cell", TypeNameOf(cell)));
  }
}

}  // namespace pkg::dbx
