// Lightroom collections to albums: plain collections become (or fill) albums
// of the catalog; smart, system-only and other kinds are left out.
#include <unordered_set>

#include "catalog/catalog.h"
#include "catalog/lightroom/lrcat.h"
#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory::lightroom::lrcat {

namespace {

// Reads the collection rows of a Lightroom catalog, finds or creates an album by name for each
// usable one, then links the photos. The Collection records are gathered in full before the first
// album is looked up. The resulting map from collection id to album id then filters and translates
// the image links, together with the caller's map of photo ids. Rows whose fields cannot be read
// are skipped, while a failing statement ends the import with its error.
struct Collection {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::string creation;
};

std::unordered_set<std::string> columns(sqlite3* db, const std::string& table) {
  std::unordered_set<std::string> out;
  auto st = sql::Stmt::prepare(db, "PRAGMA table_info(" + table + ")");
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    if (auto name = st->text(1)) out.insert(std::move(*name));
  }
  return out;
}

// Looks for an existing album first, so two collections with the same name end up sharing one
// album.
Result<std::int64_t, CatalogError> album_for(sqlite3* cat, const std::string& name) {
  const sql::Value v[] = {name};
  CATALOG_TRY(st,
              sql::Stmt::prepare(
                  cat, "SELECT id FROM album WHERE name = ?1 AND kind IN ('album', 'manual')", v));
  CATALOG_TRY(row, st.step());
  if (row) return st.int64(0);
  CATALOG_CHECK(
      sql::exec(cat, "INSERT INTO album(name, parent, kind) VALUES (?1, NULL, 'album')", {name}));
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(cat));
}

}  // namespace

Result<std::uint64_t, CatalogError> import_collections(
    sqlite3* db, Catalog& catalog, const std::unordered_map<std::int64_t, std::int64_t>& photo_ids,
    Notes& notes) {
  if (!has(db, "AgLibraryCollection") || !has(db, "AgLibraryCollectionImage")) return 0;
  const auto cols = columns(db, "AgLibraryCollection");
  // Naming a column the table lacks would make the statement fail to prepare, so a missing
  // creationId reads as '' and a missing systemOnly as 0, which lets the row through.
  const std::string q = std::string("SELECT id_local, name, ") +
                        (cols.contains("creationId") ? "COALESCE(creationId, '')" : "''") +
                        " FROM AgLibraryCollection WHERE NOT " +
                        (cols.contains("systemOnly") ? "COALESCE(systemOnly, 0)" : "0");
  std::vector<Collection> found;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(db, q));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      auto id = st.int64(0);
      auto name = st.opt_text(1);
      auto creation = st.text(2);
      // A NULL name passes here, because opt_text succeeded, and is dropped in the album loop
      // below.
      if (!id || !name || !creation) continue;
      if (*name) **name = text::lossy_utf8(**name);
      found.push_back({*id, std::move(*name), std::move(*creation)});
    }
  }
  sqlite3* cat = catalog.conn.get();
  std::unordered_map<std::int64_t, std::int64_t> albums;
  for (const Collection& c : found) {
    if (!c.name || text::trim(*c.name).empty()) continue;
    if (c.creation.find("smart_collection") != std::string::npos) {
      note(notes, "smart collection");
      continue;
    }
    // An empty creation text counts as a plain collection. Otherwise the text must end in
    // ".collection": "x.collection" passes, "x.group" does not.
    if (!c.creation.empty() && !c.creation.ends_with(".collection")) continue;
    CATALOG_TRY(album, album_for(cat, *c.name));
    albums[c.id] = album;
  }
  CATALOG_TRY(links, sql::Stmt::prepare(db,
                                        "SELECT collection, image FROM AgLibraryCollectionImage "
                                        "ORDER BY collection, positionInCollection, id_local"));
  CATALOG_TRY(insert,
              sql::Stmt::compile(
                  cat, "INSERT OR IGNORE INTO album_photo(album, photo, pos) VALUES (?1, ?2, ?3)"));
  std::int64_t pos = 0;
  while (true) {
    CATALOG_TRY(row, links.step());
    if (!row) break;
    auto collection = links.int64(0);
    auto image = links.int64(1);
    if (!collection || !image) continue;
    const auto a = albums.find(*collection);
    const auto p = photo_ids.find(*image);
    if (a == albums.end() || p == photo_ids.end()) continue;
    // The position runs on over all collections instead of restarting, so two collections merged
    // into one album keep their photos one after the other. Ignored duplicates leave gaps; only
    // the order counts.
    const sql::Value v[] = {a->second, p->second, ++pos};
    CATALOG_CHECK(insert.run(v));
  }
  // Counts the collections that were given an album, including those without photos and those
  // sharing an album.
  return static_cast<std::uint64_t>(albums.size());
}

}  // namespace quenlory::lightroom::lrcat
