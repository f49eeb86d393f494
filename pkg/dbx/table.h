// Result tables: a query result with coarse column types (ColType) and one
// normalised value per cell, its JSON form, and the single rules for reading
// stored date-time cells (ScanWallClock and ParseDateTimeStr).
//
// Thread-safety: a Table is built by one task and then only read; its column
// index is built when the table is read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/dbx/driver.h"
#include "pkg/dbx/rows.h"
#include "vesk/timex/time.h"
#include "vesk/timex/zone.h"

namespace pkg::dbx {

enum class ColType : int { String = 0, Int, Decimal, Bool, Time, Date, DateTime, Blob, Unknown };

// "String", "Int"...; out of range: "ColType(12)".
std::string ColTypeString(ColType t);
// The JSON form: the lower-cased text as a JSON string.
std::string ColTypeJSON(ColType t);

// The ColType of a database type name (lower-cased, cut before "("), or
// Unknown with "unknown column type %q".
Result<ColType> getType(std::string_view typeName);

struct Column {
  std::string ScanType;  // never written to JSON
  std::string Name;
  ColType Type = ColType::Unknown;
};

class Table;

struct Row {
  Table* table = nullptr;
  std::vector<Value> Values;

  Table& GetTable() const { return *table; }
  const std::vector<Column>& Columns() const;
  int ColumnIndex(std::string_view name) const;
  // The cell of the named column; (null, false) when none has the name.
  // (Not "Value": the member would hide the type.)
  std::pair<Value, bool> ValueOf(std::string_view name) const;
};

class Table {
 public:
  std::vector<Column> Columns;
  // nullopt: no row list at all (JSON null).
  std::optional<std::vector<Row>> Rows;

  // The position of the column with that name in any case, or -1; when two
  // share a name the later wins.
  int ColumnIndex(std::string_view name);
  // Appends a row of nulls and returns it.
  Row& NewRow();
  // {"columns":[{"name":…,"type":…}],"rows":[[…]]}
  Result<std::string> MarshalJSON() const;

 private:
  void buildIndex();
  std::unordered_map<std::string, int> index_;
  bool indexed_ = false;
};

using TablePtr = std::shared_ptr<Table>;

struct TableRead {
  TablePtr table;
  bool more = false;
};

// Reads at most limit rows (all when limit <= 0); more tells that a further
// row existed. The rows stay open.
Result<TableRead> ToTableLimit(Rows& rows, int limit, const vesk::timex::ZonePtr& zone);
Result<TablePtr> ToTable(Rows& rows, const vesk::timex::ZonePtr& zone);

// The columns of a result.
Result<std::vector<Column>> getColumns(const Rows& rows);

// One cell converted to its column's type, date-times read in zone.
Result<Value> Convert(const Value& v, ColType type, const vesk::timex::ZonePtr& zone);

Result<vesk::timex::Time> ParseDateTimeStr(std::string_view text, const vesk::timex::ZonePtr& zone);
Result<vesk::timex::Time> ParseDateTime(const Value& cell, const vesk::timex::ZonePtr& zone);
// The one reader of stored date-time cells: texts are wall-clock readings
// in zone; date-times keep their wall clock, relabelled to zone.
Result<vesk::timex::Time> ScanWallClock(const Value& cell, const vesk::timex::ZonePtr& zone);

// A time-of-day cell "[-]H…:MM:SS[.fraction]" as a duration.
Result<std::chrono::nanoseconds> parseTimeCell(std::string_view text);

}  // namespace pkg::dbx
