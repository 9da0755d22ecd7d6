// The catalog's tables, indexes, text index and triggers, created step by step;
// every step commits together with its row in table migration.
#include "catalog/schema.h"

#include "catalog/sql.h"

namespace quenlory::schema {

namespace {

// Step 1, the base tables. Index photo_path is unique only where copy_of is null: a copy may share
// its original's path, but two originals may not. The search index photo_fts takes its content
// from photo_text, and the three triggers keep them in step. On update the old text is removed
// with its exact old value before the new one is added, because FTS5 needs that value to find the
// entries to drop. The cascades act only on a connection that has foreign keys switched on. A
// catalog that has recorded this step never runs it again, so later changes to the tables belong
// in a new step.
constexpr const char* kStep1 = R"sql(
CREATE TABLE photo(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  ext TEXT NOT NULL,
  folder TEXT NOT NULL,
  kind TEXT NOT NULL,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  orientation INTEGER NOT NULL DEFAULT 1,
  bytes INTEGER NOT NULL DEFAULT 0,
  mtime INTEGER NOT NULL DEFAULT 0,
  hash TEXT NOT NULL DEFAULT '',
  dhash TEXT,
  taken INTEGER,
  day TEXT,
  added INTEGER NOT NULL,
  batch INTEGER NOT NULL DEFAULT 0,
  camera TEXT NOT NULL DEFAULT '',
  lens TEXT NOT NULL DEFAULT '',
  iso REAL,
  aperture REAL,
  shutter REAL,
  focal REAL,
  lat REAL,
  lon REAL,
  rating INTEGER NOT NULL DEFAULT 0,
  flag TEXT NOT NULL DEFAULT 'none',
  label TEXT NOT NULL DEFAULT '',
  favorite INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL DEFAULT '',
  caption TEXT NOT NULL DEFAULT '',
  creator TEXT NOT NULL DEFAULT '',
  copyright TEXT NOT NULL DEFAULT '',
  edited INTEGER NOT NULL DEFAULT 0,
  edited_at INTEGER,
  rev INTEGER NOT NULL DEFAULT 1,
  recipe_rev INTEGER NOT NULL DEFAULT 1,
  copy_of INTEGER REFERENCES photo(id) ON DELETE SET NULL,
  copy_name TEXT NOT NULL DEFAULT '',
  stack INTEGER,
  missing INTEGER NOT NULL DEFAULT 0,
  trashed INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX photo_path ON photo(path) WHERE copy_of IS NULL;
CREATE INDEX photo_path_all ON photo(path);
CREATE INDEX photo_taken ON photo(trashed, taken, id, stack);
CREATE INDEX photo_added ON photo(trashed, added, id, stack);
CREATE INDEX photo_name ON photo(trashed, name_key, id, stack);
CREATE INDEX photo_rating ON photo(trashed, rating, taken, id, stack);
CREATE INDEX photo_edited ON photo(trashed, edited, edited_at, id, stack);
CREATE INDEX photo_favorite ON photo(id) WHERE favorite = 1;
CREATE INDEX photo_missing ON photo(id) WHERE missing = 1;
CREATE INDEX photo_folder ON photo(folder, trashed);
CREATE INDEX photo_day ON photo(trashed, day);
CREATE INDEX photo_batch ON photo(batch);
CREATE INDEX photo_hash ON photo(hash);
CREATE INDEX photo_stack ON photo(stack) WHERE stack IS NOT NULL;
CREATE INDEX photo_copy ON photo(copy_of) WHERE copy_of IS NOT NULL;
CREATE INDEX photo_camera ON photo(trashed, camera);
CREATE INDEX photo_lens ON photo(trashed, lens);

CREATE TABLE root(path TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;

CREATE TABLE keyword(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE photo_keyword(
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  keyword INTEGER NOT NULL REFERENCES keyword(id) ON DELETE CASCADE,
  PRIMARY KEY(photo, keyword)
) WITHOUT ROWID;
CREATE INDEX photo_keyword_k ON photo_keyword(keyword, photo);

CREATE TABLE photo_text(
  id INTEGER PRIMARY KEY REFERENCES photo(id) ON DELETE CASCADE,
  text TEXT NOT NULL
);
CREATE VIRTUAL TABLE photo_fts USING fts5(
  text, content='photo_text', content_rowid='id', tokenize='trigram', detail=full
);
CREATE TRIGGER photo_text_i AFTER INSERT ON photo_text BEGIN
  INSERT INTO photo_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER photo_text_d AFTER DELETE ON photo_text BEGIN
  INSERT INTO photo_fts(photo_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER photo_text_u AFTER UPDATE ON photo_text BEGIN
  INSERT INTO photo_fts(photo_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO photo_fts(rowid, text) VALUES (new.id, new.text);
END;

CREATE TABLE album(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  parent INTEGER REFERENCES album(id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  filter TEXT
);
CREATE TABLE album_photo(
  album INTEGER NOT NULL REFERENCES album(id) ON DELETE CASCADE,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  PRIMARY KEY(album, photo)
) WITHOUT ROWID;
CREATE INDEX album_photo_p ON album_photo(photo);

CREATE TABLE recipe(
  photo INTEGER PRIMARY KEY REFERENCES photo(id) ON DELETE CASCADE,
  json TEXT NOT NULL
);
CREATE TABLE history(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  at INTEGER NOT NULL,
  json BLOB NOT NULL
);
CREATE INDEX history_photo ON history(photo, id);
CREATE TABLE snapshot(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  at INTEGER NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX snapshot_photo ON snapshot(photo);

CREATE TABLE person(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  cover TEXT NOT NULL DEFAULT ''
);
CREATE TABLE face(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  person INTEGER REFERENCES person(id) ON DELETE SET NULL,
  box TEXT NOT NULL,
  vector BLOB,
  hidden INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX face_photo ON face(photo);
CREATE INDEX face_person ON face(person, photo);
CREATE TABLE embedding(
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  model TEXT NOT NULL,
  rev INTEGER NOT NULL,
  vector BLOB NOT NULL,
  PRIMARY KEY(photo, model)
);
)sql";

// Step 2 builds on the tables of step 1. An undo step stores no recipe itself: before and after
// point to history rows, and deleting either of those rows deletes the step as well. The indexes
// on before and after let SQLite find the dependent steps without scanning the table. The index on
// photo, future and pos serves reading one photo's steps, split by the future mark and in order of
// pos.
constexpr const char* kStep2 = R"sql(
CREATE TABLE undo_step(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo INTEGER NOT NULL REFERENCES photo(id) ON DELETE CASCADE,
  before INTEGER NOT NULL REFERENCES history(id) ON DELETE CASCADE,
  after INTEGER NOT NULL REFERENCES history(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  future INTEGER NOT NULL DEFAULT 0,
  pos INTEGER NOT NULL
);
CREATE INDEX undo_step_photo ON undo_step(photo, future, pos);
CREATE INDEX undo_step_before ON undo_step(before);
CREATE INDEX undo_step_after ON undo_step(after);
)sql";

// Step k is entry k - 1, so the order is fixed and new scripts go at the end. kSteps must grow
// with the list: too many entries do not compile, and too few would leave a null pointer that the
// loop below would pass on as a script.
constexpr const char* kScripts[kSteps] = {kStep1, kStep2};

// The count stands for the last finished step. That works because steps are recorded in order from
// 1 without gaps, and the primary key over module and step rules out a double row. The filter
// leaves rows of other modules out.
constexpr const char* kCount = "SELECT COUNT(*) FROM migration WHERE module = 'catalog'";

}  // namespace

// Only reads, so a catalog written with more steps than this program knows can be refused before
// anything in it changes.
Result<void, CatalogError> check_not_newer(sqlite3* conn) {
  CATALOG_TRY(has_table, sql::query_int(conn,
                                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                        "AND name = 'migration'"));
  // A database without the table has no recorded steps. The table is looked up first because
  // counting rows in a table that does not exist would be an error.
  if (has_table == 0) return {};
  CATALOG_TRY(n, sql::query_int(conn, kCount));
  // With two known steps, a count of 2 passes and a count of 3 is refused; the error carries the
  // count found.
  if (static_cast<std::uint64_t>(n) > kSteps) {
    return err(CatalogError::newer_schema(static_cast<std::uint64_t>(n)));
  }
  return {};
}

// Brings a catalog up to step kSteps. Must be called outside a transaction, since each step begins
// its own and SQLite does not nest them. Steps committed before a failure remain, and the next
// call goes on after them.
Result<void, CatalogError> migrate_base(sqlite3* conn) {
  CATALOG_CHECK(sql::batch(conn,
                           "CREATE TABLE IF NOT EXISTS migration(module TEXT NOT NULL, step "
                           "INTEGER NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(module, step)) "
                           "WITHOUT ROWID;"));
  CATALOG_TRY(count, sql::query_int(conn, kCount));
  const auto n = static_cast<std::uint64_t>(count);
  // Checked here as well, so the result does not depend on check_not_newer having been called
  // first.
  if (n > kSteps) return err(CatalogError::newer_schema(n));
  // Starts after the last recorded step: a new database has count 0 and runs from step 1, a count
  // of 1 runs only from step 2, and a count equal to kSteps runs nothing.
  for (std::uint64_t k = n + 1; k <= kSteps; ++k) {
    // Takes the write lock at once and not at the first write, so a database locked by another
    // writer fails here, before any of the script has run.
    CATALOG_CHECK(sql::batch(conn, "BEGIN IMMEDIATE;"));
    if (auto r = sql::batch(conn, kScripts[k - 1]); !r) {
      // Called directly with its result ignored, so the caller gets the script's own error. SQLite
      // also rolls back table creation, so no part of the step stays behind.
      sqlite3_exec(conn, "ROLLBACK;", nullptr, nullptr, nullptr);
      return r;
    }
    // On a failure past this point the open fails and closing the connection
    // discards the uncommitted step.
    CATALOG_CHECK(sql::exec(conn,
                            "INSERT INTO migration(module, step, at) VALUES ('catalog', ?1, ?2)",
                            {static_cast<std::int64_t>(k), sql::now_ms()}));
    // The tables and their row become lasting at the same moment. Without the row, the next call
    // would run the script again and fail on tables that already exist.
    CATALOG_CHECK(sql::batch(conn, "COMMIT;"));
  }
  return {};
}

}  // namespace quenlory::schema
