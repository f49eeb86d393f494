// MySQL connections through the MariaDB client library: the DSN reader and
// writer (user:password@tcp(host:port)/db?options), and a connection with
// CLIENT_FOUND_ROWS, utf8mb4, prepared statements for bound values and a
// bounded per-connection statement cache.
//
// Thread-safety: a connection is used by one task at a time.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "pkg/dbx/driver.h"

namespace pkg::dbx {

struct MySQLConfig {
  std::string User;
  std::string Passwd;
  std::string Net;   // "tcp" or "unix"
  std::string Addr;  // host:port or a socket path
  std::string DBName;
  std::map<std::string, std::string> Params;
  bool ClientFoundRows = false;
  // A pool its opener marks private (a one-connection loader) may SET
  // session variables; the shared pool may not.
  bool Private = false;
};

// Reads a DSN. Errors name the fault and its position, never the text (it
// holds the password).
Result<MySQLConfig> ParseMySQLDSN(std::string_view dsn);
// Writes a DSN back.
std::string FormatMySQLDSN(const MySQLConfig& cfg);

// Opens one connection.
Result<ConnPtr> OpenMySQL(const MySQLConfig& cfg);

// Whether a statement sets a session variable (SET …, or @x := …).
bool setsSessionVariable(std::string_view sql);

}  // namespace pkg::dbx
