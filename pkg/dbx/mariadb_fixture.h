// The state file of the throw-away MariaDB server that CTest starts for the
// MySQL tests and benchmarks (mariadb_fixture.sh); VOK_DBX_MARIADB names it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace pkg::dbx::testing {

// A value (MYSQL_TCP_DSN, MYSQL_UNIX_DSN) of the fixture's state file;
// empty without a fixture.
inline std::string MariaDBFixtureValue(const std::string& key) {
  const char* path = std::getenv("VOK_DBX_MARIADB");
  if (!path) return "";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

}  // namespace pkg::dbx::testing
