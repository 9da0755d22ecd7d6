// Marks and descriptive metadata of photos: rating, pick flag, colour label,
// the four texts and keywords, and the search text rebuilt after them. Every
// change raises rev and rewrites the sidecar; a failed sidecar write leaves
// the change standing.
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory {

// Setters change the photo row first and write the sidecar afterwards, so the sidecar is made from
// the new values. Rating, flag and label act on one photo and leave the search text alone, as it
// does not contain them. set_iptc and set_keywords change many photos in one transaction and call
// metadata_changed after the commit, which rebuilds the search text before the sidecars are saved.
// Ratings above 5 are stored as 5, so 9 becomes 5.
Result<void, CatalogError> Catalog::set_rating(std::int64_t id, std::uint8_t rating) {
  const std::int64_t r = std::min<std::int64_t>(rating, 5);
  CATALOG_CHECK(
      sql::exec(conn.get(), "UPDATE photo SET rating = ?1, rev = rev + 1 WHERE id = ?2", {r, id}));
  (void)save_xmp(id, false);
  return {};
}

// The flag is stored under its text name, the same text that the flag filter of query_photos
// compares with.
Result<void, CatalogError> Catalog::set_flag(std::int64_t id, PickFlag flag) {
  CATALOG_CHECK(sql::exec(conn.get(), "UPDATE photo SET flag = ?1, rev = rev + 1 WHERE id = ?2",
                          {std::string(pick_flag_name(flag)), id}));
  (void)save_xmp(id, false);
  return {};
}

// The label is stored as given, neither trimmed nor checked against a list.
Result<void, CatalogError> Catalog::set_label(std::int64_t id, const std::string& label) {
  CATALOG_CHECK(sql::exec(conn.get(), "UPDATE photo SET label = ?1, rev = rev + 1 WHERE id = ?2",
                          {label, id}));
  (void)save_xmp(id, false);
  return {};
}

// Overwrites all four texts of each photo with the same trimmed values; an empty field clears what
// was there.
Result<void, CatalogError> Catalog::set_iptc(const std::vector<std::int64_t>& ids,
                                             const IptcFields& fields) {
  sqlite3* db = conn.get();
  {
    // One transaction spans the whole list, and the commit is reached only if each update
    // succeeded. The block ends before metadata_changed, so the statement and transaction objects
    // are gone by then.
    CATALOG_TRY(tx, sql::Transaction::begin(db));
    CATALOG_TRY(st, sql::Stmt::compile(db,
                                       "UPDATE photo SET title = ?1, caption = ?2, creator = ?3, "
                                       "copyright = ?4, rev = rev + 1 WHERE id = ?5"));
    for (auto id : ids) {
      const sql::Value v[] = {
          std::string(text::trim(fields.title)), std::string(text::trim(fields.caption)),
          std::string(text::trim(fields.creator)), std::string(text::trim(fields.copyright)), id};
      CATALOG_CHECK(st.run(v));
    }
    CATALOG_CHECK(tx.commit());
  }
  return metadata_changed(ids);
}

// Replaces the keywords of each photo instead of adding to them; an empty list removes them all.
Result<void, CatalogError> Catalog::set_keywords(const std::vector<std::int64_t>& ids,
                                                 const std::vector<std::string>& keywords) {
  sqlite3* db = conn.get();
  std::vector<std::string> cleaned;
  for (const auto& k : keywords) {
    auto c = iptc::clean_keyword(k);
    // Cleaning can leave nothing, as with " | ", and such entries are dropped.
    if (!c.empty()) cleaned.push_back(std::move(c));
  }
  {
    CATALOG_TRY(tx, sql::Transaction::begin(db));
    CATALOG_TRY(unlink, sql::Stmt::compile(db, "DELETE FROM photo_keyword WHERE photo = ?1"));
    // The name may already exist, and an ignored insert reports no new row id. The link statement
    // therefore finds the id by name, which works in both cases and needs this insert to run
    // first.
    CATALOG_TRY(add, sql::Stmt::compile(db, "INSERT OR IGNORE INTO keyword(name) VALUES (?1)"));
    CATALOG_TRY(link, sql::Stmt::compile(db,
                                         "INSERT OR IGNORE INTO photo_keyword(photo, keyword) "
                                         "SELECT ?1, id FROM keyword WHERE name = ?2"));
    CATALOG_TRY(rev, sql::Stmt::compile(db, "UPDATE photo SET rev = rev + 1 WHERE id = ?1"));
    for (auto id : ids) {
      const sql::Value one[] = {id};
      CATALOG_CHECK(unlink.run(one));
      for (const auto& k : cleaned) {
        const sql::Value name[] = {k};
        CATALOG_CHECK(add.run(name));
        const sql::Value pair[] = {id, k};
        CATALOG_CHECK(link.run(pair));
      }
      // Raised once per photo, however many keywords were linked.
      CATALOG_CHECK(rev.run(one));
    }
    // Removes names that no photo uses any more. It has to wait until the new links are in, or a
    // keyword still wanted could be deleted. In the subquery the bare "keyword" is the column of
    // photo_keyword, while keyword.id belongs to the outer row.
    CATALOG_CHECK(sql::exec(db,
                            "DELETE FROM keyword WHERE NOT EXISTS (SELECT 1 FROM photo_keyword "
                            "WHERE keyword = keyword.id)"));
    CATALOG_CHECK(tx.commit());
  }
  return metadata_changed(ids);
}

// The metadata is already committed when this runs. If the search text cannot be rebuilt, the
// error is returned and no sidecar is written.
Result<void, CatalogError> Catalog::metadata_changed(const std::vector<std::int64_t>& ids) {
  CATALOG_CHECK(reindex_text(ids));
  for (auto id : ids) (void)save_xmp(id, false);
  return {};
}

Result<void, CatalogError> Catalog::reindex_text(const std::vector<std::int64_t>& ids) {
  sqlite3* db = conn.get();
  // Joins names, texts, camera, lens and keywords in lower case; a keyword "Places|Rome" is
  // indexed as "places rome". group_concat gives NULL for a photo without keywords, and one NULL
  // would turn the whole joined text into NULL, hence the COALESCE.
  CATALOG_TRY(read, sql::Stmt::compile(
                        db,
                        "SELECT lower(p.name || ' ' || p.copy_name || ' ' || p.title || ' ' || "
                        "p.caption || ' ' || p.camera || ' ' || p.lens || ' ' ||\n"
                        "COALESCE((SELECT group_concat(replace(k.name, '|', ' '), ' ') FROM "
                        "photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo = "
                        "p.id), ''))\nFROM photo p WHERE p.id = ?1"));
  // The last condition leaves a row untouched when its text has not changed.
  CATALOG_TRY(write, sql::Stmt::compile(db,
                                        "INSERT INTO photo_text(id, text) VALUES (?1, ?2) ON "
                                        "CONFLICT(id) DO UPDATE SET text = excluded.text WHERE "
                                        "text <> excluded.text"));
  for (auto id : ids) {
    const sql::Value v[] = {id};
    CATALOG_CHECK(read.rebind(v));
    CATALOG_TRY(row, read.step());
    // An unknown id is an error here and stops the loop; ids after it are not indexed.
    if (!row) return err(CatalogError::sql("query returned no rows"));
    CATALOG_TRY(text, read.text(0));
    const sql::Value w[] = {id, std::move(text)};
    CATALOG_CHECK(write.run(w));
  }
  return {};
}

}  // namespace quenlory
