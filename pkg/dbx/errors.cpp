#include "pkg/dbx/errors.h"

#include "vesk/text/gofmt.h"

namespace pkg::dbx {

using vesk::errorx::ErrorNode;

const Error& ErrReadOnly() {
  static const Error err = vesk::errorx::New("error 1299. Can't write changes in Read-Only mode");
  return err;
}

std::string MySQLError::Text() const { return vesk::text::Sprintf("Error %d: %s", number_, message_); }

Error NewMySQLError(unsigned number, std::string message) {
  return Error(std::make_shared<MySQLError>(number, std::move(message)));
}

unsigned MySQLErrorNumber(const Error& err) {
  auto* m = vesk::errorx::As<MySQLError>(err);
  return m ? m->Number() : 0;
}

std::string_view TypeNameOf(const sqx::Value& v) {
  using K = sqx::ValueKind;
  switch (v.kind()) {
    case K::Null: return "<nil>";
    case K::Bool: return "bool";
    case K::Int: return "int64";
    case K::Uint: return "uint64";
    case K::Double: return "float64";
    case K::Float: return "float32";
    case K::Text: return "string";
    case K::Bytes: return "[]uint8";
    case K::Time: return "time.Time";
    case K::Duration: return "time.Duration";
    case K::Map: return "map[string]interface {}";
    case K::List: return "[]interface {}";
    case K::TypedList: return "[]interface {}";
  }
  return "<nil>";
}

std::string ConstraintKind(const Error& err) {
  switch (MySQLErrorNumber(err)) {
    case 1062: return "duplicate";
    case 1451: return "inUse";
    case 1452: return "foreignKey";
    default: break;
  }
  if (!err) return "";
  std::string text = err.Text();
  if (text.find("UNIQUE constraint failed") != std::string::npos) return "duplicate";
  if (text.find("FOREIGN KEY constraint failed") != std::string::npos) return "foreignKey";
  return "";
}

Error DeadlineExceeded() {
  static const Error err = vesk::errorx::New("context deadline exceeded", vesk::errorx::Kind::Deadline);
  return err;
}

}  // namespace pkg::dbx
