// ALTER TABLE, DROP, RENAME TABLE, TRUNCATE, SHOW and SET.
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
using vesk::text::Sprintf;

namespace {

template <class T>
std::shared_ptr<T> alterNode(const Token& alter, const Parser::Selector& table) {
  auto q = std::make_shared<T>();
  q->Database = table.qualifier;
  q->Table = table.name;
  q->Pos = alter.Pos;
  return q;
}

}  // namespace

Result<QueryPtr> Parser::parseAlter() {
  const Token& alter = take();
  VOK_CHECK(accept(Type::TABLE));
  Selector table = VOK_TRY(parseSelectorIdent());
  const Token& w = cur();
  std::string u = upper(w.Str);
  if (u == "ADD") {
    take();
    return parseAlterTableAdd(alter, table);
  }
  if (u == "DROP") {
    take();
    return parseAlterDrop(alter, table);
  }
  if (u == "CHANGE" || u == "MODIFY") {
    take();
    if (vesk::text::EqualFoldASCII(cur().Str, "COLUMN")) take();
    std::string oldName;
    if (u == "CHANGE") oldName = VOK_TRY(parseColumnName());
    CreateColumnPtr col = VOK_TRY(parseCreateColumn());
    std::string after;
    bool first = false;
    if (vesk::text::EqualFoldASCII(cur().Str, "AFTER")) {
      take();
      after = VOK_TRY(parseIdent());
    } else if (vesk::text::EqualFoldASCII(cur().Str, "FIRST")) {
      take();
      first = true;
    }
    if (u == "CHANGE") {
      auto q = alterNode<ChangeColumnQuery>(alter, table);
      q->Name = std::move(oldName);
      q->Column = std::move(col);
      q->After = std::move(after);
      q->First = first;
      return q;
    }
    auto q = alterNode<ModifyColumnQuery>(alter, table);
    q->Column = std::move(col);
    q->After = std::move(after);
    q->First = first;
    return q;
  }
  if (u == "RENAME") {
    const Token& rename = take();
    if (!vesk::text::EqualFoldASCII(cur().Str, "COLUMN")) return std::unexpected(errAt(rename, "Expected COLUMN after RENAME"));
    take();
    auto q = alterNode<RenameColumnQuery>(alter, table);
    q->OldName = VOK_TRY(parseColumnName());
    VOK_CHECK(acceptString("TO"));
    q->NewName = VOK_TRY(parseColumnName());
    return q;
  }
  if (u == "CONVERT") {
    take();
    if (!vesk::text::EqualFoldASCII(cur().Str, "TO")) return std::unexpected(errAt(cur(), "Expected TO after CONVERT"));
    take();
    if (!vesk::text::EqualFoldASCII(cur().Str, "CHARACTER")) return std::unexpected(errAt(cur(), "Expected CHARACTER after TO"));
    take();
    if (!vesk::text::EqualFoldASCII(cur().Str, "SET")) return std::unexpected(errAt(cur(), "Expected SET after CHARACTER"));
    take();
    auto q = alterNode<ConvertCharsetQuery>(alter, table);
    q->Charset = take().Str;
    if (vesk::text::EqualFoldASCII(cur().Str, "COLLATE")) {
      take();
      q->Collation = take().Str;
    }
    return q;
  }
  if (u == "AUTO_INCREMENT") {
    take();
    VOK_CHECK(accept(Type::EQL));
    const Token* n = VOK_TRY(accept(Type::INT));
    auto q = alterNode<AlterAutoIncrementQuery>(alter, table);
    q->Value = VOK_TRY(parseInt64(n->Str));
    return q;
  }
  return std::unexpected(errAt(alter, Sprintf("Invalid alter type %s", w.Str)));
}

Result<QueryPtr> Parser::parseAlterTableAdd(const Token& alter, const Selector& table) {
  std::string u = upper(cur().Str);
  if (u == "KEY" || u == "INDEX") {
    take();
    return parseAddIndex(alter, table, false);
  }
  if (u == "UNIQUE") {
    take();
    std::string v = upper(cur().Str);
    if (v == "INDEX" || v == "KEY") {
      take();
      return parseAddIndex(alter, table, true);
    }
    return parseAddUniqueConstraint(alter, table, "");
  }
  if (u == "PRIMARY") {
    take();
    VOK_CHECK(acceptString("KEY"));
    auto q = alterNode<AddConstraintQuery>(alter, table);
    q->Type = "PRIMARY";
    q->Name = "PRIMARY";
    VOK_CHECK(accept(Type::LPAREN));
    q->Columns = VOK_TRY(parseColumnNames());
    VOK_CHECK(accept(Type::RPAREN));
    return q;
  }
  if (u == "CONSTRAINT") {
    take();
    std::string name = VOK_TRY(accept(Type::IDENT))->Str;
    const Token* kind = VOK_TRY(accept(Type::IDENT));
    if (vesk::text::EqualFoldASCII(kind->Str, "UNIQUE")) return parseAddUniqueConstraint(alter, table, std::move(name));
    if (vesk::text::EqualFoldASCII(kind->Str, "FOREIGN")) {
      VOK_CHECK(acceptString("KEY"));
      return parseAddFKConstraint(alter, table, std::move(name));
    }
    return std::unexpected(errAt(*kind, Sprintf("Unexpected %s", kind->Str)));
  }
  if (u == "COLUMN") take();
  auto q = alterNode<AddColumnQuery>(alter, table);
  q->Column = VOK_TRY(parseCreateColumn());
  return q;
}

Result<QueryPtr> Parser::parseAddIndex(const Token& alter, const Selector& table, bool unique) {
  auto q = alterNode<AddIndexQuery>(alter, table);
  q->Unique = unique;
  if (cur().Type == Type::IDENT) q->Name = take().Str;
  VOK_CHECK(accept(Type::LPAREN));
  q->Columns = VOK_TRY(parseSimpleColumnNames());
  VOK_CHECK(accept(Type::RPAREN));
  return q;
}

Result<QueryPtr> Parser::parseAddUniqueConstraint(const Token& alter, const Selector& table, std::string name) {
  auto q = alterNode<AddConstraintQuery>(alter, table);
  q->Type = "UNIQUE";
  if (name.empty() && cur().Type == Type::IDENT) name = take().Str;
  q->Name = std::move(name);
  VOK_CHECK(accept(Type::LPAREN));
  q->Columns = VOK_TRY(parseColumnNames());
  VOK_CHECK(accept(Type::RPAREN));
  return q;
}

Result<QueryPtr> Parser::parseAddFKConstraint(const Token& alter, const Selector& table, std::string name) {
  auto q = alterNode<AddFKQuery>(alter, table);
  q->Type = "FOREIGN_KEY";
  q->Name = std::move(name);
  VOK_CHECK(accept(Type::LPAREN));
  q->Column = VOK_TRY(parseColumnName());
  VOK_CHECK(accept(Type::RPAREN));
  VOK_CHECK(acceptString("REFERENCES"));
  auto ref = VOK_TRY(parseSelectorIdent());
  q->RefDatabase = std::move(ref.qualifier);
  q->RefTable = std::move(ref.name);
  VOK_CHECK(accept(Type::LPAREN));
  q->RefColumn = VOK_TRY(accept(Type::IDENT))->Str;
  VOK_CHECK(accept(Type::RPAREN));
  while (cur().Type == Type::ON) {
    take();
    const Token& a = take();
    if (a.Type != Type::UPDATE && a.Type != Type::DELETE) {
      return std::unexpected(errAt(a, Sprintf("exepcted update or delete, got %s", TypeName(a.Type))));
    }
    bool update = a.Type == Type::UPDATE;
    const Token& b = take();
    if (b.Type == Type::SET) {
      VOK_CHECK(acceptString("NULL"));
      (update ? q->UpdateSetNull : q->DeleteSetNull) = true;
    } else if (b.Type == Type::IDENT && vesk::text::EqualFoldASCII(b.Str, "CASCADE")) {
      (update ? q->UpdateCascade : q->DeleteCascade) = true;
    } else {
      return std::unexpected(errAt(b, Sprintf("Unexpected %s", TypeName(b.Type))));
    }
  }
  return q;
}

Result<QueryPtr> Parser::parseAlterDrop(const Token& alter, const Selector& table) {
  const Token& w = take();
  std::string u = upper(w.Str);
  auto q = alterNode<AlterDropQuery>(alter, table);
  if (u == "KEY" || u == "INDEX") {
    q->Type = "INDEX";
  } else if (u == "COLUMN") {
    q->Type = "COLUMN";
  } else if (u == "CONSTRAINT") {
    q->Type = "CONSTRAINT";
  } else if (u == "FOREIGN") {
    VOK_CHECK(acceptString("key"));
    q->Type = "FOREIGN KEY";
  } else if (u == "PRIMARY") {
    VOK_CHECK(acceptString("KEY"));
    q->Type = "PRIMARY KEY";
    q->Item = "PRIMARY";
    return q;
  } else {
    return std::unexpected(errAt(w, Sprintf("Unexpected %s", w.Str)));
  }
  if (vesk::text::EqualFoldASCII(cur().Str, "IF")) {
    take();
    VOK_CHECK(acceptString("EXISTS"));
    q->IfExists = true;
  }
  q->Item = VOK_TRY(parseColumnName());
  return q;
}

Result<QueryPtr> Parser::parseDrop() {
  const Token& drop = take();
  const Token& k = take();
  auto ifExists = [&]() -> vesk::errorx::Error {
    if (!vesk::text::EqualFoldASCII(cur().Str, "IF")) return {};
    take();
    auto r = accept(Type::EXISTS);
    return r ? vesk::errorx::Error() : r.error();
  };
  switch (k.Type) {
    case Type::TABLE: {
      auto q = std::make_shared<DropTableQuery>();
      q->Pos = drop.Pos;
      bool has = vesk::text::EqualFoldASCII(cur().Str, "IF");
      if (auto err = ifExists()) return std::unexpected(err);
      q->IfExists = has;
      auto sel = VOK_TRY(parseSelectorIdent());
      q->Database = std::move(sel.qualifier);
      q->Table = std::move(sel.name);
      return q;
    }
    case Type::DATABASE: {
      auto q = std::make_shared<DropDatabaseQuery>();
      q->Pos = drop.Pos;
      bool has = vesk::text::EqualFoldASCII(cur().Str, "IF");
      if (auto err = ifExists()) return std::unexpected(err);
      q->IfExists = has;
      q->Database = VOK_TRY(accept(Type::IDENT))->Str;
      return q;
    }
    case Type::INDEX: {
      auto q = std::make_shared<DropIndexQuery>();
      q->Pos = drop.Pos;
      q->Name = VOK_TRY(accept(Type::IDENT))->Str;
      if (vesk::text::EqualFoldASCII(cur().Str, "ON")) {
        take();
        q->Table = VOK_TRY(accept(Type::IDENT))->Str;
      }
      return q;
    }
    default: return std::unexpected(errAt(drop, Sprintf("Unexpected %s", TypeName(k.Type))));
  }
}

Result<QueryPtr> Parser::parseRename() {
  auto q = std::make_shared<RenameTableQuery>();
  q->Pos = take().Pos;
  VOK_CHECK(accept(Type::TABLE));
  auto sel = VOK_TRY(parseSelectorIdent());
  q->Database = std::move(sel.qualifier);
  q->FromName = std::move(sel.name);
  VOK_CHECK(acceptString("to"));
  q->ToName = VOK_TRY(parseIdent());
  return q;
}

Result<QueryPtr> Parser::parseTruncate() {
  auto q = std::make_shared<TruncateQuery>();
  q->Pos = take().Pos;
  if (cur().Type == Type::TABLE) take();
  auto sel = VOK_TRY(parseSelectorIdent());
  q->Database = std::move(sel.qualifier);
  q->Table = std::move(sel.name);
  return q;
}

Result<QueryPtr> Parser::parseShow() {
  auto q = std::make_shared<ShowQuery>();
  q->Pos = take().Pos;
  const Token* w = VOK_TRY(acceptAny({Type::IDENT, Type::INDEX}));
  q->Type = w->Str;
  std::string l = lower(w->Str);
  if (l == "full") {
    const Token* t = VOK_TRY(accept(Type::IDENT));
    if (lower(t->Str) != "processlist") {
      return std::unexpected(errAt(*t, Sprintf("Expected 'processlist' after 'full', got %s", t->Str)));
    }
    q->Type = "full processlist";
  } else if (l == "index" || l == "columns" || l == "indexes") {
    VOK_CHECK(accept(Type::FROM));
    auto sel = VOK_TRY(parseSelectorIdent());
    q->Database = std::move(sel.qualifier);
    q->Table = std::move(sel.name);
  } else if (l == "tables") {
    if (cur().Type == Type::FROM) {
      take();
      q->Database = VOK_TRY(accept(Type::IDENT))->Str;
    }
  } else if (l != "databases" && l != "processlist") {
    return std::unexpected(errAt(*w, Sprintf("Unexpected %s", w->Str)));
  }
  return q;
}

Result<QueryPtr> Parser::parseSet() {
  auto q = std::make_shared<SetQuery>();
  q->Pos = take().Pos;
  if (cur().Type == Type::AT) {
    take();
    q->Variable = "@" + VOK_TRY(accept(Type::IDENT))->Str;
  } else {
    q->Variable = VOK_TRY(accept(Type::IDENT))->Str;
  }
  VOK_CHECK(accept(Type::EQL));
  q->Value = VOK_TRY(parseExpr());
  return q;
}

}  // namespace pkg::sqx
