// Storing recipes: a recipe made ready as JSON text (work that needs no
// connection), and the statements of a save, prepared once for many saves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalog/error.h"
#include "catalog/sql.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::recipes {

// A repaired recipe as JSON text with its edited mark.
struct Ready {
  std::string text;
  std::int64_t edited = 0;
};

// Text that would not read back (the reader would give the default recipe)
// is refused rather than stored.
Result<Ready, CatalogError> ready(const Recipe& recipe);

class Store {
 public:
  static Result<Store, CatalogError> open(sqlite3* db);
  // One transaction: the recipe, the photo's edited mark and revision
  // counters, and a history entry when a label is given.
  Result<void, CatalogError> save(std::int64_t photo, const Ready& recipe,
                                  const std::optional<std::string>& label);

 private:
  Store(sqlite3* db, sql::Stmt recipe, sql::Stmt photo, sql::Stmt history)
      : db_(db),
        recipe_(std::move(recipe)),
        photo_(std::move(photo)),
        history_(std::move(history)) {}
  sqlite3* db_;
  sql::Stmt recipe_, photo_, history_;
};

}  // namespace quenlory::recipes
