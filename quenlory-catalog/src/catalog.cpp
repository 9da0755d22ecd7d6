// Catalog::open: folders, the connection and its settings, the text-index
// check and the schema migration.
#include "catalog/catalog.h"

#include <system_error>

#include "catalog/schema.h"
#include "catalog/smart.h"
#include "catalog/sql.h"

namespace quenlory {

namespace {

constexpr const char* kSettings =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA cache_size = -16384;\n"
    "PRAGMA busy_timeout = 5000;\n"
    "PRAGMA temp_store = MEMORY;\n"
    "PRAGMA mmap_size = 67108864;";

// The search index needs FTS5 with its trigram tokenizer; a temporary table
// shows whether this SQLite has them without touching the file.
Result<void, CatalogError> check_text_index(sqlite3* db) {
  auto r = sql::batch(db,
                      "CREATE VIRTUAL TABLE temp.quenlory_fts_check USING fts5(x, "
                      "tokenize='trigram'); DROP TABLE temp.quenlory_fts_check;");
  if (!r) {
    return err(CatalogError::sql(
        "this SQLite library has no FTS5 full-text index with the trigram tokenizer, which the "
        "catalog needs (" +
        r.error().message + ")"));
  }
  return {};
}

}  // namespace

Result<Catalog, CatalogError> Catalog::open(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (!parent.empty() && path.has_filename()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return err(CatalogError::io(ec.message()));
  }
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) {
    return err(CatalogError::sql("path contains a NUL byte"));
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      text.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);  // closed on every early return
  if (rc != SQLITE_OK) return err(sql::last_error(raw));
  sqlite3_extended_result_codes(raw, 1);
  // A newer file is refused before the settings switch its journal mode, so
  // that it stays byte for byte as it was.
  sqlite3_busy_timeout(raw, 5000);
  CATALOG_CHECK(schema::check_not_newer(raw));
  CATALOG_CHECK(check_text_index(raw));
  CATALOG_CHECK(sql::batch(raw, kSettings));
  if (!smart::register_keyword_photo(raw)) return err(sql::last_error(raw));
  CATALOG_CHECK(schema::migrate_base(raw));
  return Catalog(path, std::move(conn));
}

}  // namespace quenlory
