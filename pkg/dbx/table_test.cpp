#include "pkg/dbx/table.h"

#include <gtest/gtest.h>

#include "pkg/dbx/testutil_test.h"
#include "vesk/timex/zone.h"

namespace pkg::dbx {
namespace {

using namespace std::chrono_literals;
using vesk::timex::Time;

Value bytes(std::string s) { return Value(sqx::ByteString{std::move(s)}); }

TEST(ColType, NamesAndTypeTable) {
  EXPECT_EQ(ColTypeString(ColType::DateTime), "DateTime");
  EXPECT_EQ(ColTypeString(static_cast<ColType>(12)), "ColType(12)");
  EXPECT_EQ(ColTypeJSON(ColType::DateTime), "\"datetime\"");
  struct Case {
    std::string name;
    std::optional<ColType> want;
  } cases[] = {
      {"DECIMAL(12,2)", ColType::Decimal}, {"VARCHAR(255)", ColType::String}, {"TINYINT(1)", ColType::Bool},
      {"", ColType::Unknown},              {"unsigned bigint", ColType::Int},  {"YEAR", ColType::Int},
      {"TIMESTAMP", std::nullopt},         {"SMALLINT", std::nullopt},         {"JSON", std::nullopt},
  };
  for (auto& c : cases) {
    auto got = getType(c.name);
    if (c.want) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
    }
  }
  EXPECT_EQ(getType("SmallInt(6)").error().Text(), "unknown column type \"SmallInt\"");
}

TEST(Convert, ByTypeAndDelivery) {
  auto utc = vesk::timex::UTC();
  struct Case {
    Value in;
    ColType type;
    std::optional<Value> want;  // nullopt: fails
    std::string err;
  } cases[] = {
      {int64_t{42}, ColType::String, Value("42"), ""},
      {1e6, ColType::String, Value("1e+06"), ""},
      {1.5e-05, ColType::Blob, Value("1.5e-05"), ""},
      {true, ColType::String, Value("true"), ""},
      {bytes("x"), ColType::Unknown, Value("x"), ""},
      {2.9, ColType::Int, Value(int64_t{2}), ""},
      {-2.9, ColType::Int, Value(int64_t{-2}), ""},
      {bytes("17"), ColType::Int, Value(int64_t{17}), ""},
      {Value(uint64_t{18446744073709551615ull}), ColType::Int, Value(int64_t{-1}), ""},
      {Value("17"), ColType::Int, std::nullopt, "can't convert type string to int"},
      {1e300, ColType::Int, std::nullopt, "can't convert type float64 to int"},
      {int64_t{3}, ColType::Decimal, std::nullopt, "can't convert type int64 to float"},
      {bytes("12.50"), ColType::Decimal, Value(12.5), ""},
      {bytes("TRUE"), ColType::Bool, Value(false), ""},
      {bytes("true"), ColType::Bool, Value(true), ""},
      {bytes("1"), ColType::Bool, Value(true), ""},
      {int64_t{2}, ColType::Bool, Value(false), ""},
      {int64_t{1}, ColType::Bool, Value(true), ""},
      {bytes("08:30:15"), ColType::Time, Value(8h + 30min + 15s), ""},
      {bytes("08:30:15.250"), ColType::Time, Value(8h + 30min + 15s), ""},
      {bytes("-01:00:00"), ColType::Time, Value(-1h), ""},
      {bytes("100:00:00"), ColType::Time, Value(100h), ""},
      {bytes("8:3"), ColType::Time, std::nullopt, "can't convert type []uint8 to time"},
      {bytes("ab:cd:ef"), ColType::Time, std::nullopt, "can't convert type []uint8 to time"},
      {Value(), ColType::Int, Value(), ""},
      {int64_t{1}, static_cast<ColType>(9), std::nullopt, "invalid type ColType(9)"},
  };
  for (auto& c : cases) {
    auto got = Convert(c.in, c.type, utc);
    if (!c.want) {
      ASSERT_FALSE(got) << c.err;
      EXPECT_EQ(got.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->kind(), c.want->kind()) << c.err << ColTypeString(c.type);
    if (got->kind() == sqx::ValueKind::Text) {
      EXPECT_EQ(std::get<std::string>(got->data), std::get<std::string>(c.want->data));
    }
    if (got->kind() == sqx::ValueKind::Double) {
      EXPECT_EQ(std::get<double>(got->data), std::get<double>(c.want->data));
    }
    if (got->kind() == sqx::ValueKind::Int) {
      EXPECT_EQ(std::get<int64_t>(got->data), std::get<int64_t>(c.want->data));
    }
    if (got->kind() == sqx::ValueKind::Bool) {
      EXPECT_EQ(std::get<bool>(got->data), std::get<bool>(c.want->data));
    }
    if (got->kind() == sqx::ValueKind::Duration) {
      EXPECT_EQ(std::get<std::chrono::nanoseconds>(got->data), std::get<std::chrono::nanoseconds>(c.want->data));
    }
  }
}

TEST(ParseDateTimeStr, WallClockInTheZone) {
  auto zone = vesk::timex::FixedZone("", 2 * 3600);
  struct Case {
    std::string text;
    std::string want;  // formatted, or the error text
    bool ok;
  } cases[] = {
      {"2024-03-05", "2024-03-05 00:00:00.000 +0200", true},
      {"2024-03-05T10:20:30Z", "2024-03-05 10:20:30.000 +0200", true},
      {"2024-03-05 10:20:30+02:00", "2024-03-05 10:20:30.000 +0200", true},
      {"2024-03-05 10:20:30-05:00", "2024-03-05 10:20:30.000 +0200", true},
      {"2024-03-05 10:20:30", "2024-03-05 10:20:30.000 +0200", true},
      {"2024-03-05 10:20:30.5", "2024-03-05 10:20:30.500 +0200", true},
      {"2024-03-05 10:20:30.1234567891234", "2024-03-05 10:20:30.123 +0200", true},
      {"2024-03-05X10:20:30", "not a datetime: \"2024-03-05X10:20:30\"", false},
      {"2024-03-05 10:20", "not a datetime: \"2024-03-05 10:20\"", false},
      {"", "not a datetime: \"\"", false},
      {"2024-13-05 10:20:30", "", false},
      {"2024-02-30", "", false},
      {"0000-00-00 00:00:00.000", "", false},
  };
  for (auto& c : cases) {
    auto got = ParseDateTimeStr(c.text, zone);
    if (!c.ok) {
      ASSERT_FALSE(got) << c.text;
      if (!c.want.empty()) {
        EXPECT_EQ(got.error().Text(), c.want);
      }
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->Format("2006-01-02 15:04:05.000 -0700"), c.want) << c.text;
  }
  for (std::string zero : {"0000-00-00", "0000-00-00 00:00:00", "0000-00-00T00:00:00"}) {
    auto got = ParseDateTimeStr(zero, zone);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->IsZero());
  }
}

TEST(ScanWallClock, KeepsTheWallClock) {
  auto plus2 = vesk::timex::FixedZone("", 2 * 3600);
  Time t = vesk::timex::Date(2024, 3, 1, 23, 30, 0, 0, vesk::timex::UTC());
  auto got = ScanWallClock(Value(t), plus2);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Format("2006-01-02 15:04 -07:00"), "2024-03-01 23:30 +02:00");
  EXPECT_TRUE(ScanWallClock(Value(), plus2)->IsZero());
  EXPECT_EQ(ScanWallClock(Value(int64_t{1}), plus2).error().Text(), "invalid type int64 for a datetime cell");
  EXPECT_EQ(ParseDateTime(Value(1.5), plus2).error().Text(), "invalid type float64 for datetime");
}

TEST(ToTable, LimitsAndJSON) {
  auto db = testing::MemoryDB();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (n INTEGER, s TEXT, d DATETIME, b BOOLEAN, r REAL)"));
  ASSERT_TRUE(db->Exec("INSERT INTO t VALUES (1, 'a', '2024-03-05 10:20:30', 1, 0.5), (2, 'b', NULL, 0, 1e21)"));
  struct Case {
    std::string sql;
    int limit;
    size_t rows;
    bool more;
  } cases[] = {
      {"SELECT * FROM t", 1, 1, true},
      {"SELECT * FROM t LIMIT 1", 1, 1, false},
      {"SELECT * FROM t", 0, 2, false},
  };
  for (auto& c : cases) {
    auto rows = db->Query(c.sql);
    ASSERT_TRUE(rows);
    auto got = ToTableLimit(**rows, c.limit, vesk::timex::UTC());
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->table->Rows->size(), c.rows) << c.sql << " " << c.limit;
    EXPECT_EQ(got->more, c.more) << c.sql << " " << c.limit;
  }
  auto rows = db->Query("SELECT n AS ID, s AS id, d, b, r FROM t");
  auto table = ToTable(**rows, vesk::timex::FixedZone("", 3600));
  ASSERT_TRUE(table) << table.error().Text();
  ASSERT_TRUE((*rows)->Close());
  EXPECT_EQ((*table)->ColumnIndex("Id"), 1);  // the later wins
  auto [v, found] = (*table)->Rows->at(0).ValueOf("id");
  EXPECT_TRUE(found);
  EXPECT_EQ(std::get<std::string>(v.data), "a");
  EXPECT_FALSE((*table)->Rows->at(0).ValueOf("nope").second);
  EXPECT_EQ(*(*table)->MarshalJSON(),
            R"({"columns":[{"name":"ID","type":"int"},{"name":"id","type":"string"},{"name":"d","type":"datetime"},)"
            R"({"name":"b","type":"bool"},{"name":"r","type":"decimal"}],"rows":[[1,"a","2024-03-05T10:20:30+01:00",true,0.5],)"
            R"([2,"b",null,false,1e+21]]})");
  auto empty = db->Query("SELECT n AS ID, s AS id, d, b, r FROM t WHERE 0");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*(*ToTable(**empty, nullptr))->MarshalJSON(),
            R"({"columns":[{"name":"ID","type":"int"},{"name":"id","type":"string"},{"name":"d","type":"datetime"},)"
            R"({"name":"b","type":"bool"},{"name":"r","type":"decimal"}],"rows":[]})");
  empty->reset();
  ASSERT_TRUE(db->Exec("CREATE TABLE u (s SMALLINT)"));
  auto u = db->Query("SELECT s FROM u");
  EXPECT_EQ(ToTable(**u, nullptr).error().Text(), "unknown column type \"SMALLINT\"");
  ASSERT_TRUE(db->Close());
}

}  // namespace
}  // namespace pkg::dbx
