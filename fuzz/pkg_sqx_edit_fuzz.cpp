// Fuzzes the fragment edits on a fixed SELECT, UPDATE and DELETE; the first
// byte picks the edit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/sqx/parser.h"
#include "pkg/sqx/walk.h"

using namespace pkg::sqx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto q = *Select("SELECT a, b FROM t JOIN u ON u.id = t.uid WHERE a = 1 OR b = 2");
  auto up = As<UpdateQuery>(*Parse("UPDATE t SET a = 1 WHERE id = 2"));
  auto del = As<DeleteQuery>(*Parse("DELETE FROM t WHERE id = 2"));
  ValueList args = {1, "x"};
  switch (data[0] % 16) {
    case 0: q->SetColumns(text); break;
    case 1: q->AddColumns(text, args); break;
    case 2: q->SetFrom(text, args); break;
    case 3: q->Join(text, args); break;
    case 4: q->GroupBy(text); break;
    case 5: q->And(text, args); break;
    case 6: q->Or(text, args); break;
    case 7: q->OrderBy(text); break;
    case 8: q->Having(text, args); break;
    case 9: up->And(text, args); break;
    case 10: up->SetColumns(text, args); break;
    case 11: up->Join(text, args); break;
    case 12: del->Or(text, args); break;
    case 13: (void)up->SelectRows(text); break;
    case 14: {
      auto joins = q->GetJoins();
      (void)joins[0].Join->HasCondition(text);
      (void)joins[0].Join->And(text);
      break;
    }
    default: {
      auto ins = NewInsert("t");
      ins->AddColumnExpr("a", text, args);
      (void)InQuery(text, q);
      break;
    }
  }
  (void)StatementTables(q);
  (void)GetQueries(up);
  (void)HasFilterColumn(del, "deleted");
  return 0;
}
