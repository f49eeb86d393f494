// The MySQL golden table of the writer: dialect text, bound values and
// options, the exact text and value count expected, and what a MariaDB
// server says when the text is prepared there. The writer's own test checks
// the text; a test that has a server (the database layer's MariaDB fixture)
// creates kMySQLGoldenSchema in database acme, renders each row the same
// way, and prepares it on a connection whose default database is acme.
#pragma once

#include <vector>

#include "pkg/sqx/value.h"

namespace pkg::sqx::testing {

struct MySQLGolden {
  const char* name;
  const char* sql;  // dialect text
  ValueList args;
  const char* want;  // exact text, or "ERR " and the writer's error
  size_t nargs = 0;  // values returned
  const char* database = "";  // the writer's database option
  bool inlineValues = false;
  // The server's error number when it refuses to prepare the text; 0 when
  // it must prepare.
  int serverRefusal = 0;
};

// The fixture schema, run in database acme before the table.
inline const std::vector<const char*>& MySQLGoldenSchema() {
  static const std::vector<const char*> s = {
      "CREATE TABLE users (id INT PRIMARY KEY, name VARCHAR(50), email VARCHAR(50), age INT, created DATETIME)",
      "CREATE TABLE orders (id INT PRIMARY KEY, user_id INT, total DOUBLE, status VARCHAR(10), created DATETIME)",
  };
  return s;
}

inline const std::vector<MySQLGolden>& MySQLGoldenCases() {
  static const std::vector<MySQLGolden> cases = {
      {"select", "SELECT id, name FROM users WHERE id = ?", {7},
       "SELECT `id`, `name` FROM `acme`.`users` WHERE `id` = ?", 1, "acme"},
      {"no database", "SELECT id FROM users", {}, "SELECT `id` FROM `users`"},
      {"qualifier not prefixed", "SELECT users.name FROM users", {}, "SELECT `users`.`name` FROM `acme`.`users`", 0,
       "acme"},
      {"foreign database", "SELECT id FROM other.users", {}, "ERR invalid database other", 0, "acme"},
      {"string backslash", "SELECT 'a\\\\b'", {}, "SELECT INSERT('x', 1, 1, X'615c62')"},
      {"inline backslash", "SELECT ?", {"a\\'b"}, "SELECT INSERT('x', 1, 1, X'615c2762')", 0, "", true},
      {"inline values", "SELECT ?, ?, ?, ?", {-5, 1e6, true, nullptr}, "SELECT (-5), 1e+06, true, null", 0, "", true},
      {"true false", "SELECT TRUE, FALSE", {}, "SELECT true, false"},
      {"in list", "SELECT id FROM users WHERE id IN (?)", {ValueList{1, 2, 3}},
       "SELECT `id` FROM `users` WHERE `id` IN (?, ?, ?)", 3},
      {"empty in", "SELECT id FROM users WHERE id IN (?) OR id NOT IN (?)", {ValueList{}, nullptr},
       "SELECT `id` FROM `users` WHERE 1=0 OR 1=1"},
      {"is null", "SELECT id FROM users WHERE name = NULL AND email != ?", {nullptr},
       "SELECT `id` FROM `users` WHERE `name` IS NULL AND `email` IS NOT NULL"},
      {"ignore", "INSERT IGNORE INTO users (id) VALUES (1)", {},
       "INSERT IGNORE INTO `acme`.`users` (`id`) VALUES (1)", 0, "acme"},
      {"upsert values", "INSERT INTO users (id, name) VALUES (1, 'a') ON DUPLICATE KEY UPDATE name = VALUES(name)", {},
       "INSERT INTO `users` (`id`, `name`) VALUES (1, 'a') ON DUPLICATE KEY UPDATE `name` = VALUES(`name`)"},
      {"upsert all", "INSERT INTO users (id, name) VALUES (1, 'a') ON DUPLICATE KEY UPDATE", {},
       "INSERT INTO `users` (`id`, `name`) VALUES (1, 'a') ON DUPLICATE KEY UPDATE `id` = VALUES(`id`), `name` = "
       "VALUES(`name`)"},
      {"update", "UPDATE users SET name = ?, age = age + 1 WHERE id = ? ORDER BY id LIMIT 1", {"n", 3},
       "UPDATE `users` SET `name` = ?, `age` = `age` + 1 WHERE `id` = ? ORDER BY `id` LIMIT 1", 2},
      {"delete", "DELETE FROM users WHERE id = 1 LIMIT 1", {}, "DELETE FROM `users` WHERE `id` = 1 LIMIT 1"},
      {"for update", "SELECT id FROM users FOR UPDATE", {}, "SELECT `id` FROM `users` FOR UPDATE"},
      {"join", "SELECT u.id FROM users u LEFT JOIN orders o ON o.user_id = u.id", {},
       "SELECT `u`.`id` FROM `acme`.`users` AS `u` LEFT JOIN `acme`.`orders` AS `o` ON `o`.`user_id` = `u`.`id`", 0,
       "acme"},
      {"cte", "WITH x AS (SELECT id FROM users WHERE id > ?) SELECT id FROM x", {1},
       "WITH `x` AS (SELECT `id` FROM `users` WHERE `id` > 1) SELECT `id` FROM `x`"},
      {"if", "SELECT IF(age > 1, name, email) FROM users", {}, "SELECT IF(`age` > 1, `name`, `email`) FROM `users`"},
      {"rand", "SELECT RAND()", {}, "SELECT RAND()"},
      {"clock", "SELECT NOW(), START_OF_DAY(), END_OF_DAY()", {},
       "SELECT '2024-03-05 07:08:09', '2024-03-05 00:00:00', '2024-03-05 23:59:59'"},
      {"date add", "SELECT DATE_ADD(created, INTERVAL 5 DAY), DATE_SUB(created, INTERVAL ? DAY) FROM users", {2},
       "SELECT DATE_ADD(`created`, INTERVAL 5 DAY), DATE_SUB(`created`, INTERVAL ? DAY) FROM `users`", 1},
      {"tsdiff", "SELECT TIMESTAMPDIFF(MONTH, created, created) FROM users", {},
       "SELECT TIMESTAMPDIFF(MONTH, `created`, `created`) FROM `users`"},
      {"start of week", "SELECT START_OF_WEEK(created) FROM users", {},
       "SELECT DATE_FORMAT(DATE_SUB(`created`, INTERVAL WEEKDAY(`created`) DAY), '%Y-%m-%d') FROM `users`"},
      {"start of quarter", "SELECT START_OF_QUARTER(?)", {"2024-05-05"},
       "SELECT CONCAT(YEAR(?), '-', LPAD((QUARTER(?) - 1) * 3 + 1, 2, '0'), '-01')", 2},
      {"group concat", "SELECT GROUP_CONCAT(DISTINCT name ORDER BY name SEPARATOR ';') FROM users", {},
       "SELECT GROUP_CONCAT(DISTINCT `name` ORDER BY `name` SEPARATOR ';') FROM `users`"},
      {"count", "SELECT COUNT(DISTINCT name, email), COUNT(*) FROM users", {},
       "SELECT COUNT(DISTINCT `name`,`email`), COUNT(*) FROM `users`"},
      {"window", "SELECT ROW_NUMBER() OVER (PARTITION BY name ORDER BY id DESC) FROM users", {},
       "SELECT ROW_NUMBER() OVER (PARTITION BY `name` ORDER BY `id` DESC) FROM `users`"},
      {"cast", "SELECT CAST(age AS TEXT), CAST(name AS INTEGER) FROM users", {},
       "SELECT CAST(`age` AS CHAR), CAST(`name` AS SIGNED) FROM `users`"},
      {"case", "SELECT CASE WHEN age > 1 THEN 'a' ELSE 'b' END FROM users", {},
       "SELECT CASE\nWHEN `age` > 1 THEN 'a' ELSE 'b' END FROM `users`"},
      {"set", "SET @x = 1", {}, "SET @x = 1"},
      {"show tables", "SHOW TABLES", {}, "SHOW TABLES FROM `acme`", 0, "acme"},
      {"show columns", "SHOW COLUMNS FROM users", {}, "SHOW COLUMNS FROM `acme`.`users`", 0, "acme"},
      {"show full processlist", "SHOW FULL PROCESSLIST", {}, "SHOW FULL PROCESSLIST"},
      {"savepoint", "SAVEPOINT sp1", {}, "SAVEPOINT sp1"},
      {"rollup", "SELECT name, COUNT(*) FROM users GROUP BY name HAVING COUNT(*) > 0 WITH ROLLUP", {},
       "SELECT `name`, COUNT(*) FROM `users` GROUP BY `name` WITH ROLLUP HAVING COUNT(*) > 0"},
      // MariaDB (10.11) has no ORDER BY together with ROLLUP.
      {"rollup order", "SELECT name, COUNT(*) FROM users GROUP BY name ORDER BY name LIMIT 5 WITH ROLLUP", {},
       "SELECT `name`, COUNT(*) FROM `users` GROUP BY `name` WITH ROLLUP ORDER BY `name` LIMIT 5", 0, "", false, 1221},
      {"limit", "SELECT id FROM users LIMIT 20, 10", {}, "SELECT `id` FROM `users` LIMIT 20, 10"},
      {"union", "SELECT id FROM users UNION ALL SELECT id FROM orders", {},
       "SELECT `id` FROM `users` UNION ALL SELECT `id` FROM `orders`"},
      {"create table",
       "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', body TEXT DEFAULT '', "
       "c VARCHAR(5) COLLATE binary)",
       {},
       "CREATE TABLE `t` (`id` int AUTO_INCREMENT NOT NULL, `name` varchar(20) NOT NULL DEFAULT 'x', `body` text NOT "
       "NULL, `c` varchar(5) COLLATE utf8mb4_bin NOT NULL, PRIMARY KEY(`id`)) ENGINE=InnoDb DEFAULT CHARACTER SET = "
       "utf8mb4 DEFAULT COLLATE = utf8mb4_general_ci"},
      {"text default", "CREATE TABLE t (body TEXT DEFAULT 'x')", {},
       "ERR MySQL cannot carry default 'x' on text/blob column \"body\""},
      {"create db", "CREATE DATABASE IF NOT EXISTS shop", {}, "CREATE DATABASE IF NOT EXISTS `shop`"},
      {"drop index", "DROP INDEX i ON users", {}, "DROP INDEX `i` ON `users`"},
      {"add fk", "ALTER TABLE orders ADD CONSTRAINT fk FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE",
       {},
       "ALTER TABLE `orders` ADD CONSTRAINT `fk` FOREIGN KEY(`user_id`) REFERENCES `users`(`id`) ON DELETE CASCADE"},
      {"drop pk", "ALTER TABLE orders DROP PRIMARY KEY", {}, "ALTER TABLE `orders` DROP PRIMARY KEY"},
      {"rename table", "RENAME TABLE orders TO orders2", {}, "RENAME TABLE `orders` TO `orders2`"},
      {"truncate", "TRUNCATE TABLE orders", {}, "TRUNCATE TABLE `orders`"},
      {"modify", "ALTER TABLE users MODIFY name VARCHAR(60) NULL AFTER id", {},
       "ALTER TABLE `users` MODIFY `name` varchar(60) NULL AFTER `id`"},
      {"auto increment", "ALTER TABLE users AUTO_INCREMENT = 100", {}, "ALTER TABLE `users` AUTO_INCREMENT=100"},
  };
  return cases;
}

}  // namespace pkg::sqx::testing
