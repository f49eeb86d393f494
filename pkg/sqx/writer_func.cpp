// Function-like nodes: calls under the allowed list with their SQLite forms,
// the clock functions, COUNT, window functions, GROUP_CONCAT, CAST and
// intervals.
#include <array>
#include <charconv>

#include "pkg/sqx/cast.h"
#include "pkg/sqx/writer_internal.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

namespace errorx = vesk::errorx;

namespace {

constexpr std::array<std::string_view, 81> kDefaultFuncs = {
    "SUM",          "COUNT",          "AVG",          "MIN",           "MAX",         "GROUP_CONCAT",
    "ABS",          "ROUND",          "CEIL",         "CEILING",       "FLOOR",       "MOD",
    "POW",          "POWER",          "SQRT",         "SIGN",          "GREATEST",    "LEAST",
    "RAND",         "CONCAT",         "CONCAT_WS",    "LOWER",         "UPPER",       "TRIM",
    "LTRIM",        "RTRIM",          "LENGTH",       "CHAR_LENGTH",   "CHARACTER_LENGTH",
    "SUBSTR",       "SUBSTRING",      "REPLACE",      "LEFT",          "RIGHT",       "LPAD",
    "RPAD",         "LOCATE",         "INSTR",        "REVERSE",       "CHAR",        "COALESCE",
    "IFNULL",       "NULLIF",         "IF",           "CONVERT",       "NOW",         "CURDATE",
    "CURTIME",      "CURRENT_DATE",   "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATE",    "TIME",
    "YEAR",         "MONTH",          "DAY",          "DAYOFMONTH",    "DAYOFWEEK",   "DAYOFYEAR",
    "HOUR",         "MINUTE",         "SECOND",       "WEEK",          "QUARTER",     "DATE_ADD",
    "DATE_SUB",     "DATEDIFF",       "TIMESTAMPDIFF", "DATE_FORMAT",  "UNIX_TIMESTAMP",
    "UTC_TIMESTAMP", "LAST_DAY",      "EXTRACT",      "ROW_NUMBER",    "RANK",        "DENSE_RANK",
    "START_OF_DAY", "END_OF_DAY",     "START_OF_WEEK", "START_OF_QUARTER", "VALUES",
};

struct Unit {
  std::string_view name;
  int64_t seconds;
};
constexpr Unit kDiffUnits[] = {{"SECOND", 1}, {"MINUTE", 60}, {"HOUR", 3600}, {"DAY", 86400}, {"WEEK", 604800}};


std::string upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

void appendLower(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void appendUint(std::string& out, uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// '<sign><magnitude> <unit>' with the sign of the effective offset written
// once; the magnitude is taken without overflow for every 64-bit value.
void appendModifier(std::string& out, int64_t v, bool negate, std::string_view unit) {
  bool neg = negate ? v >= 0 : v < 0;
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  out += '\'';
  out += neg ? '-' : '+';
  appendUint(out, mag);
  out += ' ';
  appendLower(out, unit);
  out += '\'';
}

}  // namespace

bool Writer::isWhiteListedFunc(std::string_view upperName) const {
  if (allowedFuncs_) {
    for (const auto& f : *allowedFuncs_) {
      if (vesk::text::EqualFoldASCII(f, upperName)) return true;
    }
    return false;
  }
  for (std::string_view f : kDefaultFuncs) {
    if (f == upperName) return true;
  }
  return false;
}

Err Writer::writeArgs(std::string_view name, const std::vector<ExprPtr>& args) {
  out_ += name;
  out_ += '(';
  for (size_t i = 0; i < args.size(); i++) {
    if (i) out_ += ", ";
    if (auto err = writeExpr(args[i])) return err;
  }
  out_ += ')';
  return {};
}

// which: 0 now, 1 start of day, 2 end of day.
Err Writer::writeClockLiteral(int which) {
  readsContent();  // the clock's reading is written as a literal
  std::string s;
  appendDateTime(s, clock_->Now());
  if (which == 1) s.replace(s.size() - 8, 8, "00:00:00");
  if (which == 2) s.replace(s.size() - 8, 8, "23:59:59");
  return writeStringLiteral(s);
}

Err Writer::writeFuncCallExpr(const CallExpr& c) {
  const std::string name = upper(c.Name);
  if (!isWhiteListedFunc(name)) return errorx::Errorf("the function %s is not allowed", name);
  if (decimalMode()) {
    dec();
    auto wrote = writeDecimalFuncCall(c, name);
    if (!wrote) return wrote.error();
    if (*wrote) return {};
  }
  if (name == "NOW") return writeClockLiteral(0);
  if (name == "START_OF_DAY") return writeClockLiteral(1);
  if (name == "END_OF_DAY") return writeClockLiteral(2);
  if (name == "START_OF_WEEK") return writeStartOfWeek(c);
  if (name == "START_OF_QUARTER") return writeStartOfQuarter(c);
  if (name == "TIMESTAMPDIFF") return sqlite_ ? writeTimestampDiffSqlite(c) : writeTimestampDiff(c);
  if (sqlite_) {
    if (name == "IF") return writeArgs("IIF", c.Args);
    if (name == "RAND") {
      // A real number in [0, 1) as on MySQL, from SQLite's 64-bit RANDOM().
      out_ += "((";
      if (auto err = writeArgs("RANDOM", c.Args)) return err;
      out_ += " & 9007199254740991) / 9007199254740992.0)";
      return {};
    }
    if (name == "DATE_FORMAT") return writeDateFormatSqlite(c);
    if (name == "UTC_TIMESTAMP") {
      if (!c.Args.empty()) return errorx::New("expected 0 args");
      out_ += "datetime('now')";
      return {};
    }
    if (name == "DATE_ADD") return writeDateAddSubSqlite(c, true);
    if (name == "DATE_SUB") return writeDateAddSubSqlite(c, false);
  }
  return writeArgs(name, c.Args);
}

Err Writer::writeStartOfWeek(const CallExpr& c) {
  if (c.Args.size() != 1) return errorx::New("START_OF_WEEK expects 1 argument");
  if (sqlite_) {
    out_ += "date(";
    if (auto err = writeExpr(c.Args[0])) return err;
    out_ += ", '-6 days', 'weekday 1')";
    return {};
  }
  out_ += "DATE_FORMAT(DATE_SUB(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += ", INTERVAL WEEKDAY(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += ") DAY), '%Y-%m-%d')";
  return {};
}

Err Writer::writeStartOfQuarter(const CallExpr& c) {
  if (c.Args.size() != 1) return errorx::New("START_OF_QUARTER expects 1 argument");
  if (sqlite_) {
    out_ += "(strftime('%Y', ";
    if (auto err = writeExpr(c.Args[0])) return err;
    out_ += ") || '-' || substr('0' || ((CAST(strftime('%m', ";
    if (auto err = writeExpr(c.Args[0])) return err;
    out_ += ") AS INTEGER) - 1) / 3 * 3 + 1), -2) || '-01')";
    return {};
  }
  out_ += "CONCAT(YEAR(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += "), '-', LPAD((QUARTER(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += ") - 1) * 3 + 1, 2, '0'), '-01')";
  return {};
}

Err Writer::writeTimestampDiff(const CallExpr& c) {
  if (c.Args.size() != 3) return errorx::New("expected 3 args");
  auto* unit = AsPtr<const ColumnNameExpr>(c.Args[0].get());
  if (!unit) {
    return errorx::Errorf("expected ColumnNameExpr, got %T",
                          c.Args[0] ? TypeArg(c.Args[0]->kind()) : vesk::text::Arg());
  }
  out_ += "TIMESTAMPDIFF(";
  if (auto err = writeUnescapedAlphanumeric(unit->Name)) return err;
  out_ += ", ";
  if (auto err = writeExpr(c.Args[1])) return err;
  out_ += ", ";
  if (auto err = writeExpr(c.Args[2])) return err;
  out_ += ')';
  return {};
}

Err Writer::writeTimestampDiffSqlite(const CallExpr& c) {
  if (c.Args.size() != 3) return errorx::New("expected 3 args");
  auto* unit = AsPtr<const ColumnNameExpr>(c.Args[0].get());
  if (!unit) {
    return errorx::Errorf("TIMESTAMPDIFF: expected a unit, got %T",
                          c.Args[0] ? TypeArg(c.Args[0]->kind()) : vesk::text::Arg());
  }
  int64_t seconds = 0;
  for (const auto& u : kDiffUnits) {
    if (vesk::text::EqualFoldASCII(u.name, unit->Name)) seconds = u.seconds;
  }
  if (seconds == 0) {
    return errorx::Errorf(
        "TIMESTAMPDIFF(%s) is not available on SQLite: only the units of fixed length are (SECOND, MINUTE, HOUR, "
        "DAY, WEEK)",
        unit->Name);
  }
  out_ += "((strftime('%s', ";
  if (auto err = writeExpr(c.Args[2])) return err;
  out_ += ") - strftime('%s', ";
  if (auto err = writeExpr(c.Args[1])) return err;
  out_ += "))";
  if (seconds > 1) {
    out_ += " / ";
    appendUint(out_, static_cast<uint64_t>(seconds));
  }
  out_ += ')';
  return {};
}

Err Writer::writeDateFormatSqlite(const CallExpr& c) {
  if (c.Args.size() != 2) return errorx::New("expected 2 args");
  out_ += "strftime(";
  if (auto err = writeExpr(c.Args[1])) return err;
  out_ += ", ";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += ')';
  return {};
}

Err Writer::writeDateAddSubSqlite(const CallExpr& c, bool add) {
  if (c.Args.size() != 2) return errorx::New("expected 2 args");
  out_ += "datetime(";
  if (auto err = writeExpr(c.Args[0])) return err;
  out_ += ", ";
  auto* iv = AsPtr<const DateIntervalExpr>(c.Args[1].get());
  if (!iv) {
    out_ += add ? "'+' || " : "'-' || ";
    if (auto err = writeExpr(c.Args[1])) return err;
    out_ += ')';
    return {};
  }
  if (auto err = validateIdent(iv->Type)) return err;
  if (iv->ValueExpr) {
    if (add) {
      if (auto err = writeExpr(iv->ValueExpr)) return err;
    } else {
      // Negated in SQL, so a negative amount moves forward.
      out_ += "(-(";
      if (auto err = writeExpr(iv->ValueExpr)) return err;
      out_ += "))";
    }
    out_ += " || ' ";
    appendLower(out_, iv->Type);
    out_ += "')";
    return {};
  }
  appendModifier(out_, iv->Value, !add, iv->Type);
  out_ += ')';
  return {};
}

Err Writer::writeDateIntervalExpr(const DateIntervalExpr& d) {
  if (auto err = validateIdent(d.Type)) return err;
  if (sqlite_) {
    if (d.ValueExpr) {
      out_ += "'+' || ";
      if (auto err = writeExpr(d.ValueExpr)) return err;
      out_ += " || ' ";
      appendLower(out_, d.Type);
      out_ += '\'';
      return {};
    }
    appendModifier(out_, d.Value, false, d.Type);
    return {};
  }
  out_ += "INTERVAL ";
  if (d.ValueExpr) {
    if (auto err = writeExpr(d.ValueExpr)) return err;
  } else {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, d.Value);
    out_.append(buf, r.ptr);
  }
  out_ += ' ';
  out_ += d.Type;
  return {};
}

Err Writer::writeCountExpr(const CountExpr& c) {
  out_ += "COUNT(";
  if (c.Distinct) out_ += "DISTINCT ";
  for (size_t i = 0; i < c.Expressions.size(); i++) {
    if (i) out_ += ',';
    if (auto err = writeExpr(c.Expressions[i])) return err;
  }
  out_ += ')';
  return {};
}

Err Writer::writeWindowFuncExpr(const WindowFuncExpr& w) {
  if (auto err = writeExpr(w.Expr.get())) return err;
  out_ += " OVER (";
  if (!w.Over.empty()) {
    out_ += "PARTITION BY ";
    for (size_t i = 0; i < w.Over.size(); i++) {
      if (i) out_ += ", ";
      if (!w.Over[i]) return errorx::Errorf("invalid expr %T", vesk::text::Arg());
      if (auto err = writeColumnNameExpr(*w.Over[i])) return err;
    }
  }
  if (!w.OrderExprs.empty()) {
    out_ += ' ';
    if (auto err = writeOrderBy(w.OrderExprs)) return err;
  }
  out_ += ')';
  if (!w.Alias.empty()) {
    out_ += " AS ";
    return writeIdentifier(w.Alias);
  }
  return {};
}

Err Writer::writeSeparator(const GroupConcatExpr& g, bool sqlite) {
  auto* sep = AsPtr<const ConstantExpr>(g.Separator.get());
  if (!sep) return errorx::Errorf("invalid expr %T", TypeArg(g.kind()));
  if (sep->Kind == Type::HEX) {
    if (!sqlite) return writeConstantExpr(*sep);
    out_ += "CHAR(";
    if (auto err = writeConstantExpr(*sep)) return err;
    out_ += ')';
    return {};
  }
  if (sep->Kind == Type::STRING) return sqlite ? writeStringLiteral(sep->Value) : writeString(sep->Value, false);
  return errorx::Errorf("invalid constant type: %v %v at %v", TypeName(sep->Kind), sep->Value, g.Pos.String());
}

Err Writer::writeGroupConcat(const GroupConcatExpr& g) {
  if (sqlite_) return writeGroupConcatSqlite(g);
  out_ += "GROUP_CONCAT(";
  if (g.Distinct) out_ += "DISTINCT ";
  for (size_t i = 0; i < g.Expressions.size(); i++) {
    if (i) out_ += ',';
    if (auto err = writeExpr(g.Expressions[i])) return err;
  }
  if (!g.OrderByPart.empty()) {
    out_ += ' ';
    if (auto err = writeOrderBy(g.OrderByPart)) return err;
  }
  if (g.Separator) {
    out_ += " SEPARATOR ";
    if (auto err = writeSeparator(g, false)) return err;
  }
  out_ += ')';
  return {};
}

Err Writer::writeGroupConcatSqlite(const GroupConcatExpr& g) {
  out_ += "GROUP_CONCAT(";
  if (g.Distinct && g.Expressions.size() == 1 && !g.Separator) out_ += "DISTINCT ";
  for (size_t i = 0; i < g.Expressions.size(); i++) {
    if (i) out_ += " || ";
    const Expr* e = g.Expressions[i].get();
    if (auto* c = AsPtr<const ConstantExpr>(e); c && c->Kind == Type::HEX) {
      out_ += "CHAR(";
      if (auto err = writeConstantExpr(*c)) return err;
      out_ += ')';
      continue;
    }
    if (auto err = writeAs(e, decTarget{decTarget::Text, 0})) return err;
  }
  if (g.Separator) {
    out_ += ", ";
    if (auto err = writeSeparator(g, true)) return err;
  }
  if (!g.OrderByPart.empty()) {
    out_ += ' ';
    if (auto err = writeOrderBy(g.OrderByPart)) return err;
  }
  out_ += ')';
  return {};
}

Err Writer::writeCastExpr(const CastExpr& c) {
  const CastTarget* t = LookupCastTarget(c.To);
  if (!t) return errorx::Errorf("CAST to %s is not allowed; cast to %s", c.To, castTypeNames());
  if (decimalMode()) {
    dec();
    auto k = kindOf(c.Value.get(), dec().scope);
    if (!k) return k.error();
    if (k->cls == decKind::Decimal) {
      if (c.To == "TEXT") return writeDecimalFunc("vok_decimal_text", c.Value.get(), {k->scale});
      return writeDecimalFunc("vok_decimal_rescale", c.Value.get(), {k->scale, 0});
    }
  }
  out_ += "CAST(";
  if (auto err = writeExpr(c.Value)) return err;
  out_ += " AS ";
  out_ += sqlite_ ? t->SQLite : t->MySQL;
  out_ += ')';
  return {};
}

}  // namespace pkg::sqx
