// INSERT, UPDATE and DELETE, with the assignment and column-name lists.
#include "pkg/sqx/error.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/parser_util.h"
#include "vesk/text/gofmt.h"
#include "vesk/text/unicode.h"

namespace pkg::sqx {

using vesk::Result;
using vesk::text::Sprintf;

Result<QueryPtr> Parser::parseInsert() {
  take();
  auto q = std::make_shared<InsertQuery>();
  if (vesk::text::EqualFoldASCII(cur().Str, "IGNORE")) {
    take();
    q->Ignore = true;
  }
  VOK_CHECK(accept(Type::INTO));
  auto sel = VOK_TRY(parseSelectorIdent());
  q->Table = std::make_shared<TableName>();
  q->Table->Database = std::move(sel.qualifier);
  q->Table->Name = std::move(sel.name);
  q->Table->Pos = sel.pos;
  q->Pos = sel.pos;
  if (cur().Type == Type::LPAREN) {
    take();
    q->Columns = VOK_TRY(parseColumnNames());
    VOK_CHECK(accept(Type::RPAREN));
  }
  if (cur().Type == Type::SELECT) {
    q->Select = VOK_TRY(parseSelect());
    return q;
  }
  VOK_CHECK(accept(Type::VALUES));
  std::vector<std::vector<ExprPtr>> rows;
  for (;;) {
    VOK_CHECK(accept(Type::LPAREN));
    rows.push_back(VOK_TRY(parseExpressionList()));
    VOK_CHECK(accept(Type::RPAREN));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  if (rows.size() == 1) {
    q->Values = std::move(rows[0]);
  } else {
    q->BatchValues = std::move(rows);
  }
  if (vesk::text::EqualFoldASCII(cur().Str, "ON")) {
    take();
    VOK_CHECK(acceptString("DUPLICATE"));
    VOK_CHECK(acceptString("KEY"));
    VOK_CHECK(acceptString("UPDATE"));
    q->DuplicateKeyUpdate = true;
    if (!atEnd() && cur().Type != Type::SEMICOLON) q->UpdateColumns = VOK_TRY(parseColumnValues());
  }
  return q;
}

Result<QueryPtr> Parser::parseUpdate() {
  auto q = std::make_shared<UpdateQuery>();
  q->Pos = take().Pos;
  if (cur().Type != Type::IDENT) return std::unexpected(errAt(cur(), Sprintf("Exepected ident, got %s", cur().Str)));
  q->Table = VOK_TRY(parseFromTable());
  if (atEnd()) return q;
  if (cur().Type != Type::SET) return std::unexpected(errAt(cur(), Sprintf("Unexpected %s", cur().Str)));
  take();
  bool paren = false;
  if (cur().Type == Type::LPAREN) {
    take();
    paren = true;
  }
  q->Columns = VOK_TRY(parseColumnValues());
  if (paren) VOK_CHECK(accept(Type::RPAREN));
  if (cur().Type == Type::WHERE) q->WherePart = VOK_TRY(parseWhere());
  if (cur().Type == Type::ORDER) q->OrderByPart = VOK_TRY(parseOrderBy());
  if (cur().Type == Type::LIMIT) q->LimitPart = VOK_TRY(parseLimit());
  return q;
}

Result<QueryPtr> Parser::parseDelete() {
  auto q = std::make_shared<DeleteQuery>();
  q->Pos = take().Pos;
  if (cur().Type != Type::FROM) {
    for (;;) {
      q->Alias.push_back(VOK_TRY(accept(Type::IDENT))->Str);
      if (cur().Type != Type::COMMA) break;
      take();
    }
  }
  VOK_CHECK(accept(Type::FROM));
  if (cur().Type != Type::IDENT) return std::unexpected(errAt(cur(), Sprintf("Exepected ident, got %s", cur().Str)));
  q->Table = VOK_TRY(parseFromTable());
  if (cur().Type == Type::WHERE) q->WherePart = VOK_TRY(parseWhere());
  if (cur().Type == Type::LIMIT) q->LimitPart = VOK_TRY(parseLimit());
  return q;
}

Result<std::vector<ColumnValue>> Parser::parseColumnValues() {
  std::vector<ColumnValue> out;
  for (;;) {
    ColumnValue cv;
    cv.Pos = cur().Pos;
    auto sel = VOK_TRY(parseSelectorIdent());
    cv.Table = std::move(sel.qualifier);
    cv.Name = std::move(sel.name);
    VOK_CHECK(accept(Type::EQL));
    cv.Expr = VOK_TRY(parseNotFactor());
    out.push_back(std::move(cv));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

Result<std::vector<std::shared_ptr<ColumnNameExpr>>> Parser::parseColumnNames() {
  std::vector<std::shared_ptr<ColumnNameExpr>> out;
  for (;;) {
    out.push_back(VOK_TRY(parseColumnNameExpr()));
    if (cur().Type != Type::COMMA) break;
    take();
  }
  return out;
}

}  // namespace pkg::sqx
