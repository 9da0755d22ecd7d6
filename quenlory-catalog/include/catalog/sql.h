// Thin statement layer over one SQLite connection: fixed SQL text, bound values,
// typed column reads that fail instead of guessing, and deferred transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/error.h"
#include "contract/result.h"

namespace quenlory::sql {

struct Blob {
  std::string bytes;
};

// One bound value; monostate binds NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

template <typename T>
Value opt(const std::optional<T>& v) {
  if (!v) return std::monostate{};
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(*v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(*v);
  } else {
    return std::string(*v);
  }
}

CatalogError last_error(sqlite3* db);

class Stmt {
 public:
  // Prepares `text` and binds `values` to ?1, ?2, ...; a count that differs from
  // the statement's parameters fails.
  static Result<Stmt, CatalogError> prepare(sqlite3* db, std::string_view text,
                                            std::span<const Value> values = {});
  // Prepares `text` for values bound later with rebind or run.
  static Result<Stmt, CatalogError> compile(sqlite3* db, std::string_view text);

  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt() { sqlite3_finalize(st_); }

  // Resets the statement and binds new values, for a statement run once per
  // row inside one operation.
  Result<void, CatalogError> rebind(std::span<const Value> values);
  // Rebinds and steps to the end.
  Result<void, CatalogError> run(std::span<const Value> values);

  // True when a row is ready, false at the end.
  Result<bool, CatalogError> step();

  Result<std::int64_t, CatalogError> int64(int col) const;
  Result<std::optional<std::int64_t>, CatalogError> opt_int64(int col) const;
  Result<double, CatalogError> real(int col) const;
  Result<std::optional<double>, CatalogError> opt_real(int col) const;
  Result<std::string, CatalogError> text(int col) const;
  Result<std::optional<std::string>, CatalogError> opt_text(int col) const;
  Result<std::string, CatalogError> blob(int col) const;
  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

 private:
  Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  CatalogError type_error(int col, const char* wanted) const;

  sqlite3* db_;
  sqlite3_stmt* st_;
};

// Runs one statement to its end.
Result<void, CatalogError> exec(sqlite3* db, std::string_view text,
                                std::initializer_list<Value> values = {});
// Runs a script of statements without values (sqlite3_exec).
Result<void, CatalogError> batch(sqlite3* db, const char* script);
// The first column of the first row as an integer; no row fails.
Result<std::int64_t, CatalogError> query_int(sqlite3* db, std::string_view text,
                                             std::initializer_list<Value> values = {});

// A write transaction, begun by begin(); one that is not committed is rolled
// back when it goes out of scope.
class Transaction {
 public:
  static Result<Transaction, CatalogError> begin(sqlite3* db);
  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void, CatalogError> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Float vectors are stored as consecutive little-endian 4-byte floats; a
// blob of n bytes reads as its first n / 4 floats.
Blob blob_from_floats(std::span<const float> values);
std::vector<float> floats_from_blob(std::string_view bytes);

// Ids written as decimal integers joined by ",", for "IN ({})" templates.
std::string id_list(std::span<const std::int64_t> ids);

// Milliseconds since the Unix epoch, UTC, truncated.
std::int64_t now_ms();

}  // namespace quenlory::sql

// Early return of a failed Result from an expression; binds the value to `var`.
#define CATALOG_TRY(var, expr)                                      \
  auto var##_result_ = (expr);                                      \
  if (!var##_result_) return err(std::move(var##_result_).error()); \
  auto var = std::move(var##_result_).value()

#define CATALOG_CHECK(expr)                                           \
  do {                                                                \
    auto check_result_ = (expr);                                      \
    if (!check_result_) return err(std::move(check_result_).error()); \
  } while (0)
