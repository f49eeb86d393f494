#include <charconv>

#include "pkg/dbx/mysql.h"
#include "vesk/text/gofmt.h"

namespace pkg::dbx {

using vesk::errorx::Errorf;

namespace {

// A fault of the DSN, by position only: the text holds the password.
Error dsnError(std::string_view what, size_t pos) {
  return Errorf("invalid DSN: %s at byte %d", what, static_cast<int64_t>(pos));
}

}  // namespace

Result<MySQLConfig> ParseMySQLDSN(std::string_view dsn) {
  MySQLConfig cfg;
  // [user[:password]@][net[(addr)]]/dbname[?param1=value1&paramN=valueN]
  size_t slash = dsn.rfind('/');
  // the database part starts at the last "/" that is not inside "(…)"
  size_t close = dsn.rfind(')');
  if (close != std::string_view::npos && slash != std::string_view::npos && slash < close) {
    slash = dsn.find('/', close);
  }
  if (slash == std::string_view::npos) return std::unexpected(dsnError("missing the slash before the database name", dsn.size()));
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);
  size_t at = head.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view cred = head.substr(0, at);
    size_t colon = cred.find(':');
    cfg.User = std::string(cred.substr(0, colon));
    if (colon != std::string_view::npos) cfg.Passwd = std::string(cred.substr(colon + 1));
    head = head.substr(at + 1);
  }
  size_t open = head.find('(');
  if (open != std::string_view::npos) {
    if (head.back() != ')') return std::unexpected(dsnError("the address is not closed by \")\"", at == std::string_view::npos ? slash : at + 1 + head.size()));
    cfg.Net = std::string(head.substr(0, open));
    cfg.Addr = std::string(head.substr(open + 1, head.size() - open - 2));
  } else {
    cfg.Net = std::string(head);
  }
  if (cfg.Net.empty()) cfg.Net = "tcp";
  if (cfg.Net != "tcp" && cfg.Net != "unix") return std::unexpected(dsnError("unknown network (expected tcp or unix)", at == std::string_view::npos ? 0 : at + 1));
  if (cfg.Addr.empty()) cfg.Addr = cfg.Net == "tcp" ? "127.0.0.1:3306" : "/tmp/mysql.sock";
  if (cfg.Net == "tcp") {
    size_t colon = cfg.Addr.rfind(':');
    if (colon == std::string::npos) cfg.Addr += ":3306";
    else {
      std::string_view port = std::string_view(cfg.Addr).substr(colon + 1);
      unsigned p = 0;
      auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
      if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || p > 65535) {
        return std::unexpected(dsnError("invalid port", slash));
      }
    }
  }
  size_t q = tail.find('?');
  cfg.DBName = std::string(tail.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view rest = tail.substr(q + 1);
    size_t pos = slash + 1 + q + 1;
    while (!rest.empty()) {
      size_t amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos || eq == 0) return std::unexpected(dsnError("invalid option", pos));
      std::string key(pair.substr(0, eq));
      std::string value(pair.substr(eq + 1));
      if (key == "clientFoundRows") cfg.ClientFoundRows = value == "true" || value == "1";
      else cfg.Params[key] = value;
      if (amp == std::string_view::npos) break;
      pos += amp + 1;
      rest = rest.substr(amp + 1);
    }
  }
  return cfg;
}

std::string FormatMySQLDSN(const MySQLConfig& cfg) {
  std::string out;
  if (!cfg.User.empty() || !cfg.Passwd.empty()) {
    out += cfg.User;
    if (!cfg.Passwd.empty()) out += ":" + cfg.Passwd;
    out += "@";
  }
  out += cfg.Net + "(" + cfg.Addr + ")/" + cfg.DBName;
  char sep = '?';
  if (cfg.ClientFoundRows) {
    out += "?clientFoundRows=true";
    sep = '&';
  }
  for (auto& [k, v] : cfg.Params) {
    out += sep;
    out += k + "=" + v;
    sep = '&';
  }
  return out;
}

bool setsSessionVariable(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '(')) i++;
  std::string_view s = sql.substr(i);
  if (s.size() >= 4 && (s[0] == 'S' || s[0] == 's') && (s[1] == 'E' || s[1] == 'e') && (s[2] == 'T' || s[2] == 't') &&
      (s[3] == ' ' || s[3] == '\t' || s[3] == '\n' || s[3] == '@')) {
    return true;
  }
  return sql.find(":=") != std::string_view::npos && sql.find('@') != std::string_view::npos;
}

}  // namespace pkg::dbx
