// CREATE TABLE, CREATE INDEX, CREATE DATABASE and column definitions.
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
using vesk::text::Sprintf;

Result<QueryPtr> Parser::parseCreate() {
  const Token& create = take();
  const Token& t = cur();
  switch (t.Type) {
    case Type::TABLE: return parseCreateTable(create);
    case Type::DATABASE: return parseCreateDatabase(create);
    case Type::INDEX: return parseCreateIndex(create, false);
    case Type::IDENT:
      if (vesk::text::EqualFoldASCII(t.Str, "UNIQUE")) {
        take();
        VOK_CHECK(accept(Type::INDEX));
        return parseCreateIndex(create, true);
      }
      return std::unexpected(errAt(create, Sprintf("Unexpected %s", t.Str)));
    default: return std::unexpected(errAt(create, Sprintf("Unexpected %s", TypeName(t.Type))));
  }
}

Result<QueryPtr> Parser::parseCreateDatabase(const Token& create) {
  take();
  auto q = std::make_shared<CreateDatabaseQuery>();
  q->Pos = create.Pos;
  if (vesk::text::EqualFoldASCII(cur().Str, "IF")) {
    take();
    VOK_CHECK(accept(Type::NOT));
    VOK_CHECK(accept(Type::EXISTS));
    q->IfNotExists = true;
  }
  q->Name = VOK_TRY(accept(Type::IDENT))->Str;
  return q;
}

Result<QueryPtr> Parser::parseCreateIndex(const Token& create, bool unique) {
  if (!unique) VOK_CHECK(accept(Type::INDEX));
  auto q = std::make_shared<CreateIndexQuery>();
  q->Pos = create.Pos;
  q->Unique = unique;
  q->Name = VOK_TRY(parseIdent());
  VOK_CHECK(accept(Type::ON));
  auto sel = VOK_TRY(parseSelectorIdent());
  q->Database = std::move(sel.qualifier);
  q->Table = std::move(sel.name);
  VOK_CHECK(accept(Type::LPAREN));
  q->Columns = VOK_TRY(parseSimpleColumnNames());
  VOK_CHECK(accept(Type::RPAREN));
  return q;
}

Result<QueryPtr> Parser::parseCreateTable(const Token& create) {
  take();
  auto q = std::make_shared<CreateTableQuery>();
  q->Pos = create.Pos;
  if (vesk::text::EqualFoldASCII(cur().Str, "IF")) {
    take();
    VOK_CHECK(accept(Type::NOT));
    VOK_CHECK(accept(Type::EXISTS));
    q->IfNotExists = true;
  }
  q->Name = VOK_TRY(parseIdent());
  if (cur().Type == Type::PERIOD) {
    take();
    q->Database = std::move(q->Name);
    q->Name = VOK_TRY(parseIdent());
  }
  VOK_CHECK(accept(Type::LPAREN));
  q->Columns = VOK_TRY(parseCreateColumns());
  if (vesk::text::EqualFoldASCII(cur().Str, "PRIMARY")) {
    take();
    VOK_CHECK(acceptString("KEY"));
    VOK_CHECK(accept(Type::LPAREN));
    VOK_CHECK(parseColumnName());
    VOK_CHECK(accept(Type::RPAREN));
    if (cur().Type == Type::COMMA) take();
  }
  for (;;) {
    const Token& t = cur();
    if (t.Type == Type::CONSTRAINT) {
      q->Constraints.push_back(VOK_TRY(parseConstraint()));
    } else if (t.Type == Type::INDEX) {
      q->Indexes.push_back(VOK_TRY(parseIndex()));
    } else if (t.Type == Type::IDENT && vesk::text::EqualFoldASCII(t.Str, "UNIQUE")) {
      q->Constraints.push_back(VOK_TRY(parseUniqueKey()));
    } else if (t.Type == Type::IDENT) {
      return std::unexpected(errAt(t, Sprintf("Unexpected %s", t.Str)));
    } else {
      break;
    }
    if (cur().Type != Type::COMMA) break;
    take();
  }
  VOK_CHECK(accept(Type::RPAREN));
  return q;
}

Result<std::vector<CreateColumnPtr>> Parser::parseCreateColumns() {
  std::vector<CreateColumnPtr> out;
  for (;;) {
    const Token& t = cur();
    if (t.Type == Type::CONSTRAINT || t.Type == Type::INDEX || t.Type == Type::PRIMARY) break;
    if (t.Type == Type::IDENT && (t.Str == "UNIQUE" || t.Str == "PRIMARY")) break;
    out.push_back(VOK_TRY(parseCreateColumn()));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<CreateTableConstraint> Parser::parseConstraint() {
  take();
  std::string name = VOK_TRY(accept(Type::IDENT))->Str;
  const Token* kind = VOK_TRY(accept(Type::IDENT));
  if (vesk::text::EqualFoldASCII(kind->Str, "UNIQUE")) {
    Constraint c;
    c.Name = std::move(name);
    c.Type = "UNIQUE";
    VOK_CHECK(accept(Type::LPAREN));
    c.Columns = VOK_TRY(parseSimpleColumnNames());
    VOK_CHECK(accept(Type::RPAREN));
    return c;
  }
  if (!vesk::text::EqualFoldASCII(kind->Str, "FOREIGN")) return std::unexpected(errAt(*kind, Sprintf("Unexpected %s", kind->Str)));
  ForeginKey fk;
  fk.Name = std::move(name);
  VOK_CHECK(acceptString("KEY"));
  VOK_CHECK(accept(Type::LPAREN));
  fk.Column = VOK_TRY(parseColumnName());
  VOK_CHECK(accept(Type::RPAREN));
  VOK_CHECK(acceptString("REFERENCES"));
  fk.RefTable = VOK_TRY(parseIdent());
  VOK_CHECK(accept(Type::LPAREN));
  fk.RefColumn = VOK_TRY(parseColumnName());
  VOK_CHECK(accept(Type::RPAREN));
  if (cur().Type == Type::ON) {
    take();
    VOK_CHECK(acceptString("DELETE"));
    const Token& action = take();
    if (vesk::text::EqualFoldASCII(action.Str, "SET")) {
      VOK_CHECK(acceptString("NULL"));
      fk.DeleteSetNull = true;
    } else if (vesk::text::EqualFoldASCII(action.Str, "CASCADE")) {
      fk.DeleteCascade = true;
    } else {
      return std::unexpected(errAt(action, Sprintf("Unexpected %s", TypeName(action.Type))));
    }
  }
  return fk;
}

Result<Constraint> Parser::parseUniqueKey() {
  VOK_CHECK(acceptString("UNIQUE"));
  VOK_CHECK(acceptString("KEY"));
  Constraint c;
  c.Type = "UNIQUE";
  c.Name = VOK_TRY(accept(Type::IDENT))->Str;
  VOK_CHECK(accept(Type::LPAREN));
  c.Columns = VOK_TRY(parseSimpleColumnNames());
  VOK_CHECK(accept(Type::RPAREN));
  return c;
}

Result<std::shared_ptr<Index>> Parser::parseIndex() {
  take();
  auto ix = std::make_shared<Index>();
  VOK_CHECK(accept(Type::LPAREN));
  ix->Columns = VOK_TRY(parseSimpleColumnNames());
  VOK_CHECK(accept(Type::RPAREN));
  return ix;
}

Result<std::vector<std::string>> Parser::parseSimpleColumnNames() {
  std::vector<std::string> out;
  for (;;) {
    out.push_back(VOK_TRY(parseColumnName()));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<std::string> Parser::parseColumnName() {
  const Token& t = take();
  switch (t.Type) {
    case Type::IDENT:
    case Type::STRING:
    case Type::SAVEPOINT:
    case Type::RELEASE:
    case Type::ROLLBACK:
    case Type::TO:
    case Type::TEXT:
    case Type::GROUP:
    case Type::ORDER:
    case Type::DESC: return t.Str;
    default: return std::unexpected(errAt(t, Sprintf("Invalid column name, got %v", TypeName(t.Type))));
  }
}

void Parser::parseColumnType(CreateColumn& col, vesk::errorx::Error& err) {
  const Token& t = take();
  switch (t.Type) {
    case Type::INTEGER: col.Type = ColumnType::INT; return;
    case Type::BIGINT: col.Type = ColumnType::BIGINT; return;
    case Type::DECIMAL: col.Type = ColumnType::DECIMAL; return;
    case Type::CHAR: col.Type = ColumnType::CHAR; return;
    case Type::VARCHAR: col.Type = ColumnType::VARCHAR; return;
    case Type::TEXT: col.Type = ColumnType::TEXT; return;
    case Type::MEDIUMTEXT: col.Type = ColumnType::MEDIUMTEXT; return;
    case Type::BOOL: col.Type = ColumnType::BOOL; return;
    case Type::BLOB: col.Type = ColumnType::BLOB; return;
    case Type::MEDIUMBLOB: col.Type = ColumnType::MEDIUMBLOB; return;
    case Type::DATETIME: col.Type = ColumnType::DATETIME; return;
    case Type::IDENT:
      if (vesk::text::EqualFoldASCII(t.Str, "FLOAT")) {
        col.Type = ColumnType::FLOAT;
        return;
      }
      break;
    default: break;
  }
  err = errAt(t, Sprintf("Invalid column type %s", t.Str));
}

vesk::errorx::Error Parser::parseColumnSize(CreateColumn& col) {
  if (cur().Type != Type::LPAREN) return {};
  take();
  auto size = accept(Type::INT);
  if (!size) return size.error();
  col.Size = (*size)->Str;
  if (cur().Type == Type::COMMA) {
    take();
    auto dec = accept(Type::INT);
    if (!dec) return dec.error();
    col.Decimals = (*dec)->Str;
  }
  auto rp = accept(Type::RPAREN);
  if (!rp) return rp.error();
  return {};
}

Result<CreateColumnPtr> Parser::parseCreateColumn() {
  auto col = std::make_shared<CreateColumn>();
  col->Name = VOK_TRY(parseColumnName());
  if (cur().Type == Type::IDENT && vesk::text::EqualFoldASCII(cur().Str, "KEY")) {
    // The key shorthand: an unsigned auto-increment BIGINT primary key.
    take();
    col->Type = ColumnType::BIGINT;
    col->Unsigned = col->Key = col->AutoIncrement = true;
    col->Nullable = false;
    if (cur().Type == Type::NOT) {
      take();
      VOK_CHECK(accept(Type::NULL_));
    }
    return col;
  }
  vesk::errorx::Error err;
  parseColumnType(*col, err);
  if (err) return std::unexpected(err);
  if (auto e = parseColumnSize(*col)) return std::unexpected(e);
  if (cur().Type == Type::UNSIGNED) {
    take();
    col->Unsigned = true;
  }
  for (;;) {
    const Token& t = cur();
    if (t.Type == Type::IDENT && (vesk::text::EqualFoldASCII(t.Str, "AUTO_INCREMENT") || vesk::text::EqualFoldASCII(t.Str, "AUTOINCREMENT"))) {
      take();
      col->AutoIncrement = true;
    } else if (t.Type == Type::NOT) {
      take();
      VOK_CHECK(accept(Type::NULL_));
      col->Nullable = false;
    } else if (t.Type == Type::NULL_) {
      take();
      col->Nullable = true;
    } else if (t.Type == Type::PRIMARY) {
      take();
      VOK_CHECK(acceptString("KEY"));
      col->Key = true;
    } else if (t.Type == Type::AS) {
      take();
      VOK_CHECK(accept(Type::LPAREN));
      col->Generated = VOK_TRY(parseExpr());
      VOK_CHECK(accept(Type::RPAREN));
      if (cur().Type == Type::IDENT && (vesk::text::EqualFoldASCII(cur().Str, "STORED") || vesk::text::EqualFoldASCII(cur().Str, "VIRTUAL"))) take();
    } else if (t.Type == Type::DEFAULT) {
      take();
      const Token& v = take();
      switch (v.Type) {
        case Type::TRUE_:
        case Type::FALSE_:
        case Type::INT:
        case Type::FLOAT: col->Default = v.Str; break;
        case Type::IDENT:
          col->Default = v.Str;
          if (cur().Type == Type::LPAREN) {
            take();
            VOK_CHECK(accept(Type::RPAREN));
            col->Default += "()";
          }
          break;
        case Type::STRING: col->Default = "'" + v.Str + "'"; break;
        default: return std::unexpected(errAt(v, Sprintf("Invalid default value type %s", v.Str)));
      }
    } else if (t.Type == Type::IDENT && vesk::text::EqualFoldASCII(t.Str, "COLLATE")) {
      take();
      const Token& v = take();
      if (lower(v.Str) != "binary") {
        return std::unexpected(
            errAt(v, Sprintf("unsupported collation %q \xE2\x80\x94 only \"binary\" is allowed", v.Str)));
      }
      col->Collation = "binary";
    } else {
      break;
    }
  }
  return col;
}

}  // namespace pkg::sqx
