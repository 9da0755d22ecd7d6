// The recipe store: a photo's current recipe, its labelled history and its
// snapshots. A save changes the recipe, the edited mark and the revision
// counters together or not at all.
#include "catalog/recipes.h"

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "recipe_store.h"
#include "text_util.h"

namespace quenlory {

namespace {

// A repaired recipe as JSON text. Text that would not read back (the reader
// would give the default recipe) is refused rather than stored.
Result<std::string, CatalogError> recipe_text(const Recipe& clean) {
  // The text is parsed once before any caller stores it. Only the success of the parse counts: the
  // recipe read back is dropped, and the reader's message travels on in the error.
  std::string text = Recipe::to_json_string(clean);
  if (auto back = Recipe::read_json(text); !back) {
    return err(CatalogError::io("the recipe could not be written as JSON: " + back.error()));
  }
  return text;
}

// The stored recipe text; none when the photo has no row.
Result<std::optional<std::string>, CatalogError> stored_text(sqlite3* db, std::int64_t photo) {
  // The photo id is the primary key of table recipe, so one step gives the only row there can be.
  const sql::Value v[] = {photo};
  CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT json FROM recipe WHERE photo = ?1", v));
  CATALOG_TRY(row, st.step());
  // No row is a normal answer and not an error. Both readers below turn it into the default
  // recipe, while a failing query is returned as an error.
  if (!row) return std::optional<std::string>();
  CATALOG_TRY(text, st.text(0));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

namespace recipes {

// The repair comes first, so the stored text and the edited mark describe the same recipe.
Result<Ready, CatalogError> ready(const Recipe& recipe) {
  const Recipe clean = Recipe::sanitize(recipe);
  CATALOG_TRY(text, recipe_text(clean));
  return Ready{std::move(text), Recipe::is_edited(clean) ? 1 : 0};
}

// Compiles the three statements once; save binds fresh values on each call. The store keeps the
// bare connection pointer and does not close it, so the connection must outlive the store.
Result<Store, CatalogError> Store::open(sqlite3* db) {
  // The photo is the primary key, so a second save replaces the first row and a photo has at most
  // one current recipe.
  CATALOG_TRY(recipe,
              sql::Stmt::compile(db, "INSERT OR REPLACE INTO recipe(photo, json) VALUES (?1, ?2)"));
  // The counters grow inside the statement, so no earlier read of their values is needed.
  CATALOG_TRY(photo, sql::Stmt::compile(db,
                                        "UPDATE photo SET edited = ?1, edited_at = ?2, rev = rev + "
                                        "1, recipe_rev = recipe_rev + 1 WHERE id = ?3"));
  CATALOG_TRY(history,
              sql::Stmt::compile(
                  db, "INSERT INTO history(photo, label, at, json) VALUES (?1, ?2, ?3, ?4)"));
  return Store(db, std::move(recipe), std::move(photo), std::move(history));
}

Result<void, CatalogError> Store::save(std::int64_t photo, const Ready& recipe,
                                       const std::optional<std::string>& label) {
  // Read once, so that edited_at and the history entry of one save carry the same time.
  const std::int64_t now = sql::now_ms();
  // Each failing statement below returns before the commit on the last line, so a half-done save
  // is never committed.
  CATALOG_TRY(tx, sql::Transaction::begin(db_));
  const sql::Value row[] = {photo, recipe.text};
  CATALOG_CHECK(recipe_.run(row));
  const sql::Value mark[] = {recipe.edited, now, photo};
  CATALOG_CHECK(photo_.run(mark));
  // The test is for presence: an empty label still adds an entry, and only an absent one leaves
  // the history alone.
  if (label) {
    // Column history.json is a BLOB, unlike recipe.json, and history() reads it back as one.
    const sql::Value entry[] = {photo, *label, now, sql::Blob{recipe.text}};
    CATALOG_CHECK(history_.run(entry));
  }
  return tx.commit();
}

}  // namespace recipes

Result<Recipe, CatalogError> Catalog::get_recipe(std::int64_t photo) {
  CATALOG_TRY(text, stored_text(conn.get(), photo));
  if (!text) return Recipe::make_default();
  return Recipe::from_json_str(*text);
}

// The strict counterpart of get_recipe: a stored text that cannot be parsed is reported as an
// error here and not replaced by a default, and what was read is repaired before it is returned.
Result<Recipe, CatalogError> Catalog::read_stored_recipe(std::int64_t photo) {
  CATALOG_TRY(text, stored_text(conn.get(), photo));
  if (!text) return Recipe::make_default();
  auto read = Recipe::read_json(*text);
  if (!read) return err(CatalogError::io("the stored recipe could not be read: " + read.error()));
  return Recipe::sanitize(std::move(read).value());
}

// The recipe is made ready before any statement is compiled, so a refused one never reaches the
// database. The store made here serves this single save.
Result<void, CatalogError> Catalog::set_recipe(std::int64_t photo, const Recipe& recipe,
                                               const std::optional<std::string>& label) {
  CATALOG_TRY(ready, recipes::ready(recipe));
  CATALOG_TRY(store, recipes::Store::open(conn.get()));
  return store.save(photo, ready, label);
}

// Ids grow with each insert, so descending id means newest first; entries beyond the latest 100
// stay in the table but are not returned.
Result<std::vector<HistoryEntry>, CatalogError> Catalog::history(std::int64_t photo) {
  const sql::Value v[] = {photo};
  CATALOG_TRY(
      st, sql::Stmt::prepare(
              conn.get(),
              "SELECT id, label, at, json FROM history WHERE photo = ?1 ORDER BY id DESC LIMIT 100",
              v));
  std::vector<HistoryEntry> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    HistoryEntry e;
    CATALOG_TRY(id, st.int64(0));
    CATALOG_TRY(label, st.text(1));
    CATALOG_TRY(at, st.int64(2));
    CATALOG_TRY(json, st.blob(3));
    e.id = id;
    e.label = std::move(label);
    e.at = at;
    // The lenient reader is used here, so one unreadable entry does not make the whole list fail.
    e.recipe = Recipe::from_json_str(text::lossy_utf8(json));
    out.push_back(std::move(e));
  }
}

// Adds a snapshot row only: the current recipe, the edited mark and the revision counters stay as
// they are.
Result<std::int64_t, CatalogError> Catalog::save_snapshot(std::int64_t photo,
                                                          const std::string& name,
                                                          const Recipe& recipe) {
  CATALOG_TRY(text, recipe_text(Recipe::sanitize(recipe)));
  sqlite3* db = conn.get();
  CATALOG_CHECK(sql::exec(db, "INSERT INTO snapshot(photo, name, at, json) VALUES (?1, ?2, ?3, ?4)",
                          {photo, name, sql::now_ms(), text}));
  // SQLite keeps this id per connection, so it must be read before another insert runs on the same
  // one.
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

Result<std::vector<SnapshotEntry>, CatalogError> Catalog::snapshots(std::int64_t photo) {
  const sql::Value v[] = {photo};
  CATALOG_TRY(st,
              sql::Stmt::prepare(
                  conn.get(),
                  "SELECT id, name, at, json FROM snapshot WHERE photo = ?1 ORDER BY id DESC", v));
  std::vector<SnapshotEntry> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    SnapshotEntry e;
    CATALOG_TRY(id, st.int64(0));
    CATALOG_TRY(name, st.text(1));
    CATALOG_TRY(at, st.int64(2));
    CATALOG_TRY(json, st.text(3));
    e.id = id;
    e.name = std::move(name);
    e.at = at;
    e.recipe = Recipe::from_json_str(json);
    out.push_back(std::move(e));
  }
}

}  // namespace quenlory
