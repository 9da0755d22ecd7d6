// An album as one SQL condition over photo p, for the library's album scope.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "catalog/sql.h"

namespace quenlory::smart {

struct Condition {
  std::string sql;
  std::vector<sql::Value> values;  // in the order of the "?" in sql
};

// Never fails: a missing album, or one nine or more levels down, gives "0".
Condition album_scope_sql(sqlite3* conn, std::int64_t album, int depth);

}  // namespace quenlory::smart
