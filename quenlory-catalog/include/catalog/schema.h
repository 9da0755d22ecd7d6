// The catalog's schema and its migration steps ('catalog' module of table migration).
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "catalog/error.h"
#include "contract/result.h"

namespace quenlory::schema {

// Number of migration steps this build knows.
inline constexpr std::uint64_t kSteps = 2;

// Creates table migration when needed and applies the missing 'catalog' steps.
Result<void, CatalogError> migrate_base(sqlite3* conn);

// Refuses a file with more steps than this build knows, reading only: a file
// without a migration table counts as 0.
Result<void, CatalogError> check_not_newer(sqlite3* conn);

}  // namespace quenlory::schema
