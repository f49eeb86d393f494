// MySQL behaviour of the layer on the real MariaDB server of the test
// fixture (VOK_DBX_MARIADB names the fixture's state file).
#include <gtest/gtest.h>

#include <mariadb/mysql.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "pkg/dbx/db.h"
#include "pkg/dbx/mysql.h"
#include "pkg/sqx/parser.h"
#include "pkg/sqx/writer.h"
#include "pkg/sqx/writer_golden_mysql_test.h"
#include "vesk/timex/zone.h"

#if defined(VOK_HAVE_GMP)
#include "pkg/dbx/decimal_oracle_test.h"
#endif

namespace pkg::dbx {
namespace {

using namespace std::chrono_literals;

std::string fixtureValue(const std::string& key) {
  const char* path = std::getenv("VOK_DBX_MARIADB");
  if (!path) return "";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class MySQL : public ::testing::Test {
 protected:
  void SetUp() override {
    tcp_ = fixtureValue("MYSQL_TCP_DSN");
    unix_ = fixtureValue("MYSQL_UNIX_DSN");
    ASSERT_FALSE(tcp_.empty()) << "the MariaDB fixture is not up (VOK_DBX_MARIADB)";
    auto server = OpenDatabase("", "mysql", tcp_, nullptr);
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    name_ = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(server_->Exec("DROP DATABASE IF EXISTS `" + name_ + "`"));
    ASSERT_TRUE(server_->Exec("CREATE DATABASE `" + name_ + "`"));
    auto db = OpenDatabase(name_, "mysql", tcp_ + name_, nullptr);
    ASSERT_TRUE(db) << db.error().Text();
    db_ = std::move(*db);
  }
  void TearDown() override {
    if (db_) (void)db_->Close();
    if (server_) {
      (void)server_->Exec("DROP DATABASE IF EXISTS `" + name_ + "`");
      (void)server_->Close();
    }
  }

  std::string tcp_, unix_, name_;
  DBPtr server_, db_;
};

TEST_F(MySQL, BothDSNFormsConnect) {
  for (auto& dsn : {tcp_, unix_}) {
    auto db = OpenDatabase(name_, "mysql", dsn + name_, nullptr);
    ASSERT_TRUE(db) << db.error().Text();
    EXPECT_TRUE((*db)->Ping()) << dsn.substr(dsn.find('@'));
    EXPECT_NE((*db)->ReadConnText().find("clientFoundRows=true"), std::string::npos);
    EXPECT_FALSE((*db)->HasWritePool());
    ASSERT_TRUE((*db)->Close());
  }
}

TEST_F(MySQL, BadDSNNeverShowsThePassword) {
  for (std::string dsn : {"vok:s3cret@tcp(127.0.0.1:99999)/x", "vok:s3cret@bogus(x)/y", "vok:s3cret@tcp(host"}) {
    auto db = OpenDatabase("", "mysql", dsn, nullptr);
    ASSERT_FALSE(db) << dsn;
    EXPECT_EQ(db.error().Text().rfind("parse the mysql dsn: ", 0), 0u) << db.error().Text();
    EXPECT_EQ(db.error().Text().find("s3cret"), std::string::npos);
  }
}

TEST_F(MySQL, CellTypesAndTypeNames) {
  ASSERT_TRUE(db_->Exec(
      "CREATE TABLE t (i INT, b BIGINT UNSIGNED, f FLOAT, d DOUBLE, m DECIMAL(12,2), dt DATETIME, da DATE, ti TIME, "
      "flag TINYINT(1), s VARCHAR(20), tx TEXT, bl BLOB) CHARSET utf8mb4"));
  auto ins = db_->Exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {int64_t{-5}, uint64_t{7}, 1.5f, 2.25, "12.50", "2024-03-05 10:20:30", "2024-03-05", "-01:00:00",
                        true, "José", "long text", Value(sqx::ByteString{std::string("\x00\x01", 2)})});
  ASSERT_TRUE(ins) << ins.error().Text();
  for (bool bound : {false, true}) {
    auto rows = bound ? db_->Query("SELECT * FROM t WHERE i = ?", {int64_t{-5}}) : db_->Query("SELECT * FROM t");
    ASSERT_TRUE(rows) << rows.error().Text();
    std::vector<std::string> types;
    for (auto& c : (*rows)->Columns()) types.push_back(c.DatabaseType);
    EXPECT_EQ(types, (std::vector<std::string>{"INT", "UNSIGNED BIGINT", "FLOAT", "DOUBLE", "DECIMAL", "DATETIME", "DATE",
                                               "TIME", "TINYINT", "VARCHAR", "TEXT", "BLOB"}));
    ASSERT_TRUE((*rows)->Next());
    auto& v = (*rows)->Values();
    EXPECT_EQ(std::get<int64_t>(v[0].data), -5);
    EXPECT_EQ(std::get<int64_t>(v[1].data), 7);
    EXPECT_EQ(std::get<float>(v[2].data), 1.5f);
    EXPECT_EQ(std::get<double>(v[3].data), 2.25);
    EXPECT_EQ(std::get<sqx::ByteString>(v[4].data).data, "12.50");
    EXPECT_EQ(std::get<sqx::ByteString>(v[5].data).data, "2024-03-05 10:20:30");
    EXPECT_EQ(std::get<sqx::ByteString>(v[6].data).data, "2024-03-05");
    EXPECT_EQ(std::get<sqx::ByteString>(v[7].data).data, "-01:00:00");
    EXPECT_EQ(std::get<sqx::ByteString>(v[9].data).data, "José");
    EXPECT_EQ(std::get<sqx::ByteString>(v[11].data).data, std::string("\x00\x01", 2));
    ASSERT_TRUE((*rows)->Close());
  }
  auto rows = db_->Query("SELECT i, m, dt, ti, flag, s, tx FROM t");
  auto table = ToTable(**rows, vesk::timex::UTC());
  ASSERT_TRUE(table) << table.error().Text();
  EXPECT_EQ(*(*table)->MarshalJSON(),
            R"({"columns":[{"name":"i","type":"int"},{"name":"m","type":"decimal"},{"name":"dt","type":"datetime"},)"
            R"({"name":"ti","type":"time"},{"name":"flag","type":"bool"},{"name":"s","type":"string"},)"
            R"({"name":"tx","type":"string"}],"rows":[[-5,12.5,"2024-03-05T10:20:30Z",-3600000000000,true,"José","long text"]]})");
}

TEST_F(MySQL, LongCellsAreReadWhole) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x LONGTEXT)"));
  std::string big(100000, 'x');
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (?)", {big}));
  auto v = db_->QueryRow("SELECT x FROM t WHERE ? = 1", {int64_t{1}});
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(std::get<sqx::ByteString>((*v)[0].data).data, big);
}

TEST_F(MySQL, FoundRowsAndConstraintKinds) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB"));
  ASSERT_TRUE(db_->Exec("CREATE TABLE c (id INT PRIMARY KEY, p_id INT, FOREIGN KEY (p_id) REFERENCES p(id)) ENGINE=InnoDB"));
  ASSERT_TRUE(db_->Exec("INSERT INTO p VALUES (1)"));
  auto same = db_->Exec("UPDATE p SET id = 1 WHERE id = 1");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->RowsAffected, 1);  // matched, though unchanged
  EXPECT_EQ(ConstraintKind(db_->Exec("INSERT INTO p VALUES (1)").error()), "duplicate");
  EXPECT_EQ(ConstraintKind(db_->Exec("INSERT INTO c VALUES (1, 9)").error()), "foreignKey");
  ASSERT_TRUE(db_->Exec("INSERT INTO c VALUES (1, 1)"));
  EXPECT_EQ(ConstraintKind(db_->Exec("DELETE FROM p").error()), "inUse");
}

TEST_F(MySQL, TransactionsAndIsolation) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INT) ENGINE=InnoDB"));
  db_->IsolationLevel = "READ COMMITTED";
  ASSERT_TRUE(db_->Begin());
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (1)"));
  auto sp = db_->PushSavepoint();
  ASSERT_TRUE(sp);
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(db_->PopSavepoint(*sp, true));
  ASSERT_TRUE(db_->Commit());
  EXPECT_EQ(std::get<int64_t>(db_->QueryValue("SELECT count(*) FROM t")->data), 1);
  db_->IsolationLevel = "SNAPSHOT";
  auto begin = db_->Begin();
  ASSERT_FALSE(begin);
  EXPECT_FALSE(db_->HasTransaction());
  db_->IsolationLevel = "";
  db_->Readonly = true;
  db_->IsolationLevel = "REPEATABLE READ";
  ASSERT_TRUE(db_->Begin());
  EXPECT_FALSE(db_->Exec("INSERT INTO t VALUES (3)"));
  ASSERT_TRUE(db_->Rollback());
}

TEST_F(MySQL, DeadlockLosesTheTransaction) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE t (id INT PRIMARY KEY, x INT) ENGINE=InnoDB"));
  ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (1, 0), (2, 0)"));
  auto a = db_->Open(name_);
  auto b = db_->Open(name_);
  ASSERT_TRUE(a->Begin());
  ASSERT_TRUE(b->Begin());
  ASSERT_TRUE(a->Exec("UPDATE t SET x = 1 WHERE id = 1"));
  ASSERT_TRUE(b->Exec("UPDATE t SET x = 1 WHERE id = 2"));
  Result<ExecResult> ra;
  std::thread t([&] { ra = a->Exec("UPDATE t SET x = 2 WHERE id = 2"); });
  std::this_thread::sleep_for(300ms);
  auto rb = b->Exec("UPDATE t SET x = 2 WHERE id = 1");
  t.join();
  DB* loser = !rb ? b.get() : a.get();
  Error err = !rb ? rb.error() : ra.error();
  ASSERT_TRUE(err);
  EXPECT_EQ(MySQLErrorNumber(err), 1213u) << err.Text();
  auto next = loser->Exec("SELECT 1");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Text(), "the transaction is lost: the database ended it: " + err.Text());
  EXPECT_EQ(loser->Commit().error().Text(), next.error().Text());
  DB* winner = loser == a.get() ? b.get() : a.get();
  ASSERT_TRUE(winner->Commit());
}

TEST_F(MySQL, SessionVariablesRefusedOnTheSharedPool) {
  auto r = db_->Exec("SET @x = 1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("shared MySQL pool"), std::string::npos);
  EXPECT_FALSE(db_->Query("SELECT @y := 2"));

  // a private pool may, and its connection is reset before reuse
  OpenOptions opts;
  opts.PrivateMySQLPool = true;
  auto loader = OpenDatabase(name_, "mysql", tcp_ + name_, nullptr, opts);
  ASSERT_TRUE(loader);
  (*loader)->SetMaxOpenConns(1);
  ASSERT_TRUE((*loader)->Exec("SET @x = 5"));
  auto v = (*loader)->QueryValue("SELECT @x IS NULL");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(std::get<int64_t>(v->data), 1);
  ASSERT_TRUE((*loader)->Close());
}

TEST_F(MySQL, BrokenLinkIsDiscarded) {
  db_->SetMaxOpenConns(1);
  auto id = db_->QueryValue("SELECT CONNECTION_ID()");
  ASSERT_TRUE(id) << id.error().Text();
  ASSERT_TRUE(server_->Exec("KILL CONNECTION " + std::to_string(std::get<int64_t>(id->data))));
  auto r = db_->QueryValue("SELECT 1");
  ASSERT_FALSE(r);
  unsigned n = MySQLErrorNumber(r.error());
  EXPECT_TRUE(n == 2006 || n == 2013) << r.error().Text();
  auto again = db_->QueryValue("SELECT CONNECTION_ID()");
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_NE(std::get<int64_t>(again->data), std::get<int64_t>(id->data));
}

TEST_F(MySQL, ColumnTypesHaveNoIntegerDisplayWidths) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE w (a INT(11), b BIGINT(20) UNSIGNED NOT NULL, c TINYINT(1), d TINYINT(4), "
                        "e SMALLINT(6) UNSIGNED ZEROFILL, f MEDIUMINT, g DECIMAL(10,2), h VARCHAR(20))"));
  auto cols = db_->Columns("w");
  ASSERT_TRUE(cols) << cols.error().Text();
  std::vector<std::string> types;
  for (auto& c : *cols) types.push_back(c.Type);
  EXPECT_EQ(types, (std::vector<std::string>{"int", "bigint unsigned", "tinyint(1)", "tinyint",
                                             "smallint unsigned zerofill", "mediumint", "decimal(10,2)",
                                             "varchar(20)"}));
}

TEST_F(MySQL, Introspection) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE p (id INT PRIMARY KEY) ENGINE=InnoDB"));
  ASSERT_TRUE(db_->Exec(
      "CREATE TABLE c (id INT PRIMARY KEY, p_id INT NULL, a INT NOT NULL, b INT, g INT AS (a + 1) VIRTUAL, "
      "KEY c_ab (a, b), CONSTRAINT fk_p FOREIGN KEY (p_id) REFERENCES p(id) ON DELETE CASCADE) ENGINE=InnoDB"));
  EXPECT_TRUE(*db_->HasTable("c"));
  EXPECT_FALSE(*db_->HasTable("nope"));
  EXPECT_TRUE(*db_->HasColumn("c", "a"));
  EXPECT_EQ(*db_->Tables(), (std::vector<std::string>{"c", "p"}));
  auto cols = db_->Columns("c");
  ASSERT_TRUE(cols) << cols.error().Text();
  ASSERT_EQ(cols->size(), 5u);
  EXPECT_EQ((*cols)[1].Name, "p_id");
  EXPECT_TRUE((*cols)[1].Nullable);
  EXPECT_FALSE((*cols)[2].Nullable);
  EXPECT_TRUE((*cols)[4].IsGenerated);
  EXPECT_NE((*cols)[4].Generated.find("a"), std::string::npos);
  EXPECT_EQ((*cols)[0].Type, "int");
  auto idx = db_->Indexes("c");
  ASSERT_TRUE(idx) << idx.error().Text();
  std::vector<std::string> names;
  for (auto& i : *idx) names.push_back(i.Name + ":" + i.Column);
  EXPECT_EQ(names, (std::vector<std::string>{"c_ab:a", "c_ab:b", "fk_p:p_id", "PRIMARY:id"}));  // the server orders by name, ignoring case
  auto fks = db_->ForeignKeys("c");
  ASSERT_TRUE(fks) << fks.error().Text();
  ASSERT_EQ(fks->size(), 1u);
  EXPECT_EQ((*fks)[0].Name, "fk_p");
  EXPECT_EQ((*fks)[0].OnDelete, "cascade");
  EXPECT_EQ((*fks)[0].RefTable, "p");
  auto create = db_->CreateTableSQL("p");
  ASSERT_TRUE(create) << create.error().Text();
  EXPECT_EQ(create->rfind("CREATE TABLE `p`", 0), 0u);
  auto missing = db_->CreateTableSQL("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("show create table \"nope\": ", 0), 0u);
  EXPECT_TRUE(*db_->HasDatabase(name_));
  auto dbs = db_->Databases();
  ASSERT_TRUE(dbs) << dbs.error().Text();
  EXPECT_GE((*dbs)->ColumnIndex("database"), 0);
  EXPECT_EQ(db_->SQLiteSequence("c").error().Text(), "SQLiteSequence is SQLite-only, driver is mysql");
}

vesk::clock::ClockPtr frozenClock() {
  auto c = vesk::clock::NewUTC();
  c->SetFixed(vesk::timex::Date(2024, 3, 5, 7, 8, 9, 0, vesk::timex::UTC()));
  return c;
}

Statement dialect(std::string text, Args values = {}) {
  Statement s;
  s.Text = std::move(text);
  s.Values = std::move(values);
  return s;
}

// Dialect statements rendered with the handle's database and prefix and run
// on the server.
TEST_F(MySQL, DialectStatementsRun) {
  db_->Clock = frozenClock();
  auto created = db_->ExecQuery(dialect(
      "CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', "
      "nick VARCHAR(20) COLLATE binary, created DATETIME)"));
  ASSERT_FALSE(created.Err) << created.Err.Text() << "\n" << created.SQL;
  EXPECT_EQ(created.SQL.rfind("CREATE TABLE `" + name_ + "`.`users` (", 0), 0u) << created.SQL;

  auto ins = db_->ExecQuery(
      dialect("INSERT INTO users (name, nick, created) VALUES (?, ?, NOW()), (?, ?, NOW())", {"José", "a", "Ann", "A"}));
  ASSERT_FALSE(ins.Err) << ins.Err.Text() << "\n" << ins.SQL;
  EXPECT_EQ(ins.Result.RowsAffected, 2);
  // an upsert that matches a row without changing it still counts it
  auto q = sqx::Parse("INSERT INTO users (id, name, nick, created) VALUES (?, ?, ?, NOW()) ON DUPLICATE KEY UPDATE "
                      "name = VALUES(name)",
                      Args{1, "José", "a"});
  ASSERT_TRUE(q) << q.error().Text();
  ASSERT_TRUE(db_->Begin());
  auto up = db_->ExecQuery(*q);
  ASSERT_FALSE(up.Err) << up.Err.Text() << "\n" << up.SQL;
  ASSERT_TRUE(db_->Commit());

  auto sel = db_->ToSql(dialect(
      "SELECT COUNT(*) FROM users WHERE name = ? AND nick = ? AND created BETWEEN START_OF_DAY() AND END_OF_DAY()",
      {"JOSE", "a"}));
  ASSERT_TRUE(sel) << sel.error().Text();
  auto n = db_->QueryValue(sel->SQL, sel->Values);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(std::get<int64_t>(n->data), 1);  // general_ci folds the name, the binary nick does not

  auto other = db_->ExecQuery(dialect("DELETE FROM other.users"));
  EXPECT_EQ(other.SQL, "");
  EXPECT_EQ(other.Err.Text(), "render: invalid database other");

  // the prefix goes before the handle's database
  auto h = db_->Open(name_);
  h->Prefix = "p_";
  auto pre = h->ToSql(dialect("SELECT id FROM users"));
  ASSERT_TRUE(pre) << pre.error().Text();
  EXPECT_EQ(pre->SQL, "SELECT `id` FROM `p_" + name_ + "`.`users`");
  auto missing = h->ExecQuery(dialect("DELETE FROM users"));
  EXPECT_EQ(MySQLErrorNumber(missing.Err), 1146u) << missing.Err.Text();  // no such table in p_…
}

// The rendered-statement cache on the server: handles of one pool on other
// databases render apart, and the cached and uncached handles read alike.
TEST_F(MySQL, RenderCacheKeysTheDatabase) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(20), price DECIMAL(10,2))"));
  ASSERT_TRUE(db_->Exec("INSERT INTO items VALUES (1, 'a', 1.25), (2, 'b', 2.50), (3, 'c', 3.75)"));
  OpenOptions off;
  off.RenderCacheEntries = 0;
  auto plain = OpenDatabase(name_, "mysql", tcp_ + name_, nullptr, off);
  ASSERT_TRUE(plain) << plain.error().Text();
  auto read = [](DB& db, const Statement& q) {
    auto rows = db.Query(q);
    if (!rows) return "ERR " + rows.error().Text();
    std::string out;
    while ((*rows)->Next()) {
      for (const auto& v : (*rows)->Values()) out += vesk::text::Sprintf("%v|", v.ToArg());
      out += "\n";
    }
    return out;
  };
  for (int round = 0; round < 2; round++) {
    for (const Args& args : {Args{1}, Args{3}, Args{Args{1, 2}}, Args{Args{2, 3, 1}}}) {
      Statement q = dialect(args[0].kind() == sqx::ValueKind::List ? "SELECT id, name, price FROM items WHERE id IN (?) ORDER BY id"
                                                                 : "SELECT id, name, price FROM items WHERE id = ?",
                            args);
      EXPECT_EQ(read(*db_, q), read(**plain, q));
      EXPECT_EQ(db_->ToSql(q)->SQL, (*plain)->ToSql(q)->SQL);
    }
  }
  EXPECT_GT(db_->Renders()->Stats().hits, 0);
  // The server's pool serves every tenant: the database is part of the key.
  Statement q = dialect("SELECT name FROM items WHERE id = ?", {2});
  auto mine = server_->Open(name_)->ToSql(q);
  auto theirs = server_->Open("elsewhere")->ToSql(q);
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->SQL, "SELECT `name` FROM `" + name_ + "`.`items` WHERE `id` = ?");
  EXPECT_EQ(theirs->SQL, "SELECT `name` FROM `elsewhere`.`items` WHERE `id` = ?");
  EXPECT_EQ(server_->Open(name_)->ToSql(q)->SQL, mine->SQL);
  (void)(*plain)->Close();
}

// The writer's MySQL golden table on the real server: every row that renders
// must be accepted by the server's own parser (prepared, not run), except
// the forms the table marks as refused, which must fail with that error.
TEST_F(MySQL, WriterGoldenTablePreparesOnTheServer) {
  ASSERT_TRUE(server_->Exec("DROP DATABASE IF EXISTS `acme`"));
  ASSERT_TRUE(server_->Exec("CREATE DATABASE `acme`"));
  struct DropAcme {
    DB* server;
    ~DropAcme() { (void)server->Exec("DROP DATABASE IF EXISTS `acme`"); }
  } dropAcme{server_.get()};
  auto acme = OpenDatabase("acme", "mysql", tcp_ + "acme", nullptr);
  ASSERT_TRUE(acme) << acme.error().Text();
  for (const char* stmt : sqx::testing::MySQLGoldenSchema()) {
    auto r = (*acme)->Exec(stmt);
    ASSERT_TRUE(r) << stmt << ": " << r.error().Text();
  }
  ASSERT_TRUE((*acme)->Close());

  // A plain client connection whose default database is acme.
  auto cfg = ParseMySQLDSN(unix_ + "acme");
  ASSERT_TRUE(cfg) << cfg.error().Text();
  std::unique_ptr<MYSQL, decltype(&mysql_close)> conn(mysql_init(nullptr), mysql_close);
  ASSERT_TRUE(conn);
  mysql_options(conn.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  ASSERT_TRUE(mysql_real_connect(conn.get(), "localhost", cfg->User.c_str(), cfg->Passwd.c_str(), "acme", 0,
                                 cfg->Addr.c_str(), 0))
      << mysql_error(conn.get());

  int prepared = 0;
  for (const auto& g : sqx::testing::MySQLGoldenCases()) {
    SCOPED_TRACE(g.name);
    std::string want = g.want;
    if (want.rfind("ERR ", 0) == 0) continue;  // the writer refuses it: nothing reaches a server
    Args args = g.args;
    auto q = sqx::Parse(g.sql, args);
    ASSERT_TRUE(q) << q.error().Text();
    sqx::WriterOptions o;
    o.driver = "mysql";
    o.clock = frozenClock();
    o.quoteIdents = true;
    o.database = g.database;
    o.inlineValues = g.inlineValues;
    auto r = sqx::ToSqlWith(*q, o);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->SQL, want);

    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(mysql_stmt_init(conn.get()), mysql_stmt_close);
    ASSERT_TRUE(st);
    int rc = mysql_stmt_prepare(st.get(), r->SQL.data(), r->SQL.size());
    unsigned err = rc == 0 ? 0 : mysql_stmt_errno(st.get());
    EXPECT_EQ(err, static_cast<unsigned>(g.serverRefusal))
        << r->SQL << "\n" << (rc == 0 ? "" : mysql_stmt_error(st.get()));
    if (rc == 0) {
      prepared++;
      EXPECT_EQ(mysql_stmt_param_count(st.get()), r->Args.size()) << r->SQL;
    }
  }
  EXPECT_GT(prepared, 0);
}


#if defined(VOK_HAVE_GMP)
// The generated statements of the exact-decimal oracle, rendered for MySQL,
// on DECIMAL columns: wherever the SQLite rewriting rounds nothing that exact
// DECIMAL arithmetic keeps (and no 64-bit limit is met), MariaDB must give
// the oracle's values.
namespace {

std::string decimalLiteral(int64_t scaled, int scale) {
  mpz_class z = oracle::bigOf(scaled);
  bool neg = z < 0;
  std::string digits = mpz_class(abs(z)).get_str();
  if (scale > 0) {
    while (static_cast<int>(digits.size()) <= scale) digits.insert(0, "0");
    digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  }
  return (neg ? "-" : "") + digits;
}

// A cell as an exact rational; none for NULL.
std::optional<mpq_class> cellValue(const Value& v) {
  switch (v.kind()) {
    case sqx::ValueKind::Null: return std::nullopt;
    case sqx::ValueKind::Int: return mpq_class(oracle::bigOf(std::get<int64_t>(v.data)));
    case sqx::ValueKind::Uint: return mpq_class(mpz_class(std::to_string(std::get<uint64_t>(v.data))));
    case sqx::ValueKind::Double: return mpq_class(std::get<double>(v.data));
    case sqx::ValueKind::Bytes:
    case sqx::ValueKind::Text: {
      std::string t = v.kind() == sqx::ValueKind::Bytes ? std::get<sqx::ByteString>(v.data).data : std::get<std::string>(v.data);
      bool neg = !t.empty() && t[0] == '-';
      mpq_class q = oracle::textValue(neg ? t.substr(1) : t);
      return neg ? mpq_class(-q) : q;
    }
    default: return mpq_class(-999999);
  }
}

std::optional<mpq_class> oracleValue(const oracle::OValue& v) {
  if (v.null) return std::nullopt;
  if (v.kind == oracle::Kind::Plain) return mpq_class(v.whole);
  mpq_class q(v.scaled, oracle::pow10z(v.scale));
  q.canonicalize();
  return q;
}

std::string showValue(const std::optional<mpq_class>& v) { return v ? v->get_str() : "NULL"; }

}  // namespace

TEST_F(MySQL, DecimalStatementsAgreeWithTheOracle) {
  int compared = 0, skipped = 0;
  for (uint64_t seed : {1u, 2u, 3u}) {
    oracle::Generator gen(seed, true);
    for (int i = 0; i < 300; i++) {
      oracle::Schema s = gen.schema();
      oracle::Statement st = gen.statement(s);
      if (st.writes || st.text.find('?') != std::string::npos || st.text.find('\'') != std::string::npos) {
        skipped++;
        continue;
      }
      oracle::Prediction want = oracle::predict(s, st, true);
      if (want.renderError || want.runError || want.openPoint || want.inexact) {
        skipped++;
        continue;
      }
      ASSERT_TRUE(db_->Exec("DROP TABLE IF EXISTS t"));
      ASSERT_TRUE(db_->Exec("CREATE TABLE t (id BIGINT PRIMARY KEY, a DECIMAL(30," + std::to_string(s.sa) +
                            "), b DECIMAL(30," + std::to_string(s.sb) + "), n BIGINT)"));
      for (const auto& r : s.rows) {
        auto lit = [](const std::optional<int64_t>& v, int scale) {
          return v ? decimalLiteral(*v, scale) : std::string("NULL");
        };
        ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (" + std::to_string(r.id) + ", " + lit(r.a, s.sa) + ", " +
                              lit(r.b, s.sb) + ", " + lit(r.n, 0) + ")"));
      }
      sqx::ValueList args = st.args;
      auto q = sqx::Parse(st.text, args);
      ASSERT_TRUE(q) << st.text << ": " << q.error().Text();
      auto sql = sqx::ToSql(*q, "", "", "mysql");
      ASSERT_TRUE(sql) << sql.error().Text();
      std::string where = "seed " + std::to_string(seed) + " #" + std::to_string(i) + " (" + s.describe() +
                          "): " + sql->SQL + "\n  ";
      auto rows = db_->Query(sql->SQL, sql->Args);
      ASSERT_TRUE(rows) << where << rows.error().Text();
      std::vector<std::vector<std::optional<mpq_class>>> got;
      while ((*rows)->Next()) {
        std::vector<std::optional<mpq_class>> row;
        for (const auto& v : (*rows)->Values()) row.push_back(cellValue(v));
        got.push_back(std::move(row));
      }
      ASSERT_TRUE((*rows)->Close());
      std::vector<std::vector<std::optional<mpq_class>>> expect;
      for (const auto& r : want.rows) {
        std::vector<std::optional<mpq_class>> row;
        for (const auto& v : r) row.push_back(oracleValue(v));
        expect.push_back(std::move(row));
      }
      if (st.unordered) {
        auto key = [](const std::vector<std::optional<mpq_class>>& r) {
          std::string k;
          for (const auto& v : r) k += showValue(v) + "|";
          return k;
        };
        auto sortRows = [&](auto& list) {
          std::sort(list.begin(), list.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
        };
        sortRows(got);
        sortRows(expect);
      }
      ASSERT_EQ(got.size(), expect.size()) << where << "row counts differ";
      for (size_t r = 0; r < got.size(); r++) {
        ASSERT_EQ(got[r].size(), expect[r].size()) << where;
        for (size_t c = 0; c < got[r].size(); c++) {
          ASSERT_EQ(showValue(got[r][c]), showValue(expect[r][c])) << where << "row " << r << " column " << c;
        }
      }
      compared++;
    }
  }
  std::printf("compared %d statements on MariaDB, %d outside the exact set\n", compared, skipped);
  EXPECT_GT(compared, 200);
}
#endif

}  // namespace
}  // namespace pkg::dbx
