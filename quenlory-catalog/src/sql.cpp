// Statements with bound values, typed column reads and deferred transactions.
#include "catalog/sql.h"

#include <bit>
#include <chrono>

namespace quenlory::sql {

// SQLite keeps only the message of the latest call on a connection, so this must run before
// anything else uses db. Without a connection there is no message to ask for.
CatalogError last_error(sqlite3* db) {
  return CatalogError::sql(db ? sqlite3_errmsg(db) : "out of memory");
}

namespace {

int bind_one(sqlite3_stmt* st, int i, const Value& v) {
  // One overload for each type a Value can hold; std::visit will not compile if a new type is
  // added without one.
  struct Binder {
    sqlite3_stmt* st;
    int i;
    int operator()(std::monostate) const { return sqlite3_bind_null(st, i); }
    int operator()(std::int64_t x) const { return sqlite3_bind_int64(st, i, x); }
    int operator()(double x) const { return sqlite3_bind_double(st, i, x); }
    int operator()(const std::string& s) const {
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's values may go away
      // before the statement is stepped. The explicit length keeps embedded zero bytes.
      return sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(const Blob& b) const {
      return sqlite3_bind_blob64(st, i, b.bytes.data(), b.bytes.size(), SQLITE_TRANSIENT);
    }
  };
  return std::visit(Binder{st, i}, v);
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// Compiles and binds in one go, so the result is ready for step().
Result<Stmt, CatalogError> Stmt::prepare(sqlite3* db, std::string_view text,
                                         std::span<const Value> values) {
  CATALOG_TRY(stmt, compile(db, text));
  CATALOG_CHECK(stmt.rebind(values));
  return stmt;
}

Result<Stmt, CatalogError> Stmt::compile(sqlite3* db, std::string_view text) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &st, &tail) != SQLITE_OK) {
    return err(last_error(db));
  }
  // Text with only blanks or comments compiles without an error but yields no statement.
  if (!st) return err(CatalogError::sql("empty statement"));
  return Stmt(db, st);
}

Result<void, CatalogError> Stmt::rebind(std::span<const Value> values) {
  // SQLite refuses to bind to a statement that has been stepped and not reset. The return code is
  // ignored because it only repeats the failure of the last step.
  sqlite3_reset(st_);
  const int want = sqlite3_bind_parameter_count(st_);
  // A reset keeps the old bindings, so with too few values a parameter would silently reuse the
  // one from the previous run. SQLite reports the highest parameter number, so a repeated ?1
  // counts once.
  if (want != static_cast<int>(values.size())) {
    return err(CatalogError::sql("wrong number of parameters: the statement has " +
                                 std::to_string(want) + ", " + std::to_string(values.size()) +
                                 " given"));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1.
    if (bind_one(st_, static_cast<int>(i + 1), values[i]) != SQLITE_OK) return err(last_error(db_));
  }
  return {};
}

// For a compiled statement used repeatedly: binds fresh values and steps to the end, discarding
// any rows.
Result<void, CatalogError> Stmt::run(std::span<const Value> values) {
  CATALOG_CHECK(rebind(values));
  while (true) {
    CATALOG_TRY(row, step());
    if (!row) return {};
  }
}

// True means a row is ready for the column readers, false that the statement has finished.
Result<bool, CatalogError> Stmt::step() {
  switch (sqlite3_step(st_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return err(last_error(db_));
  }
}

CatalogError Stmt::type_error(int col, const char* wanted) const {
  const char* name = sqlite3_column_name(st_, col);
  return CatalogError::sql(std::string("invalid column type ") +
                           type_name(sqlite3_column_type(st_, col)) + " at index " +
                           std::to_string(col) + ", name " + (name ? name : "?") + ", expected " +
                           wanted);
}

// SQLite itself would turn the text "12" into 12 and NULL into 0; here both are errors, so a wrong
// column does not pass as data.
Result<std::int64_t, CatalogError> Stmt::int64(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return err(type_error(col, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(st_, col));
}

// Only NULL gives the empty optional; a wrong type is still an error, and the other opt_ readers
// follow the same rule.
Result<std::optional<std::int64_t>, CatalogError> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>();
  CATALOG_TRY(v, int64(col));
  return std::optional<std::int64_t>(v);
}

Result<double, CatalogError> Stmt::real(int col) const {
  const int t = sqlite3_column_type(st_, col);
  // Whole numbers may be stored as integers, so these are accepted too and 4 reads as 4.0.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return err(type_error(col, "REAL"));
  return sqlite3_column_double(st_, col);
}

Result<std::optional<double>, CatalogError> Stmt::opt_real(int col) const {
  if (is_null(col)) return std::optional<double>();
  CATALOG_TRY(v, real(col));
  return std::optional<double>(v);
}

Result<std::string, CatalogError> Stmt::text(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return err(type_error(col, "TEXT"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  // The length is asked for after sqlite3_column_text, so it counts the UTF-8 bytes just fetched,
  // and embedded zero bytes survive.
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

Result<std::optional<std::string>, CatalogError> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  CATALOG_TRY(v, text(col));
  return std::optional<std::string>(std::move(v));
}

Result<std::string, CatalogError> Stmt::blob(int col) const {
  const int t = sqlite3_column_type(st_, col);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) return err(type_error(col, "BLOB"));
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  // SQLite returns a null pointer for a blob of length zero, so an empty literal stands in for it.
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

// Steps until the statement is done, because a statement that returns rows may not have finished
// its work at the first one.
Result<void, CatalogError> exec(sqlite3* db, std::string_view text,
                                std::initializer_list<Value> values) {
  CATALOG_TRY(st, Stmt::prepare(db, text, std::span(values.begin(), values.size())));
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return {};
  }
}

// Runs several statements separated by semicolons, without parameters.
Result<void, CatalogError> batch(sqlite3* db, const char* script) {
  char* msg = nullptr;
  if (sqlite3_exec(db, script, nullptr, nullptr, &msg) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it.
    std::string text = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return err(CatalogError::sql(std::move(text)));
  }
  return {};
}

// Reads the first column of the first row and ignores the rest. A NULL there is an error, so
// max(id) over an empty table fails instead of giving 0.
Result<std::int64_t, CatalogError> query_int(sqlite3* db, std::string_view text,
                                             std::initializer_list<Value> values) {
  CATALOG_TRY(st, Stmt::prepare(db, text, std::span(values.begin(), values.size())));
  CATALOG_TRY(row, st.step());
  if (!row) return err(CatalogError::sql("query returned no rows"));
  return st.int64(0);
}

Result<Transaction, CatalogError> Transaction::begin(sqlite3* db) {
  // Immediate: a deferred transaction that reads first cannot wait for the
  // write lock later (SQLite answers "database is locked" at once), so every
  // writer takes the lock up front and waits up to the busy timeout.
  CATALOG_CHECK(batch(db, "BEGIN IMMEDIATE"));
  return Transaction(db);
}

Transaction::~Transaction() {
  // db_ is null after a commit. SQLite may also have rolled back by itself after a serious error,
  // and autocommit is then on again, leaving nothing to undo.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void, CatalogError> Transaction::commit() {
  auto r = batch(db_, "COMMIT");
  if (!r) return r;  // the destructor rolls back if the connection is still inside
  // From here the destructor has nothing to do.
  db_ = nullptr;
  return {};
}

// Bytes are written lowest first whatever the machine's own order: 1.0 has the bits 0x3F800000 and
// is stored as 00 00 80 3F.
Blob blob_from_floats(std::span<const float> values) {
  Blob b;
  b.bytes.reserve(values.size() * 4);
  for (float f : values) {
    const auto u = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) b.bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  return b;
}

std::vector<float> floats_from_blob(std::string_view bytes) {
  // Only whole groups of four bytes are read: 10 bytes give two floats and the last two are
  // ignored.
  std::vector<float> out(bytes.size() / 4);
  for (size_t k = 0; k < out.size(); ++k) {
    std::uint32_t u = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would
    // otherwise extend its sign and spoil the higher bits.
    for (int i = 0; i < 4; ++i)
      u |= std::uint32_t(static_cast<unsigned char>(bytes[4 * k + i])) << (8 * i);
    out[k] = std::bit_cast<float>(u);
  }
  return out;
}

// Gives "3,7" for 3 and 7, without blanks, which is the form keyword_photo parses.
std::string id_list(std::span<const std::int64_t> ids) {
  std::string out;
  for (auto id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// This is wall-clock time, which can jump when the system clock is set, so it suits timestamps
// rather than measuring durations.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace quenlory::sql
