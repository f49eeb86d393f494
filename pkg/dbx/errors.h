// The database layer's own errors: the read-only refusal, MySQL server errors
// with their numbers, and the names of cell types for %T in messages.
//
// Thread-safe: immutable values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/sqx/value.h"
#include "vesk/errorx/error.h"

namespace pkg::dbx {

using vesk::Error;
using vesk::Result;

// The one read-only error value: "error 1299. Can't write changes in
// Read-Only mode". Compare with errorx::Is.
const Error& ErrReadOnly();

// A MySQL server or client error with its number (mysql_errno).
class MySQLError : public vesk::errorx::ErrorNode {
 public:
  MySQLError(unsigned number, std::string message) : number_(number), message_(std::move(message)) {}
  std::string Text() const override;
  std::string_view TypeName() const override { return "*mysql.MySQLError"; }
  unsigned Number() const { return number_; }

 private:
  unsigned number_;
  std::string message_;
};

Error NewMySQLError(unsigned number, std::string message);
// The number of the first MySQL error of the chain, or 0.
unsigned MySQLErrorNumber(const Error& err);

// An SQLite error with its extended result code.
class SQLiteError : public vesk::errorx::ErrorNode {
 public:
  SQLiteError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  std::string Text() const override { return message_; }
  std::string_view TypeName() const override { return "sqlite3.Error"; }
  int Code() const { return code_; }

 private:
  int code_;
  std::string message_;
};

// The Go type name of a value as %T prints it ("string", "[]uint8",
// "int64", "time.Time", "<nil>"...).
std::string_view TypeNameOf(const sqx::Value& v);

// ConstraintKind: "duplicate", "inUse", "foreignKey" or empty.
std::string ConstraintKind(const Error& err);

// The deadline error of a transaction or statement.
Error DeadlineExceeded();

}  // namespace pkg::dbx
