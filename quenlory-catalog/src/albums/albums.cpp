// Albums: creating manual and smart albums, adding photos, replacing a smart
// filter, and the album list with its photo counts.
#include <algorithm>
#include <variant>

#include "catalog/album_scope.h"
#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory {

// Creates and fills albums, replaces the filters of smart ones and lists them all with photo
// counts. The list starts from the stored membership counts, then replaces the count of each album
// that has a filter by evaluating its condition from album_scope_sql. Equal conditions are merged
// first, so one statement can count them together.
Result<std::int64_t, CatalogError> Catalog::create_album(const std::string& name,
                                                         const std::optional<std::string>& filter) {
  sqlite3* db = conn.get();
  CATALOG_CHECK(sql::exec(
      db, "INSERT INTO album(name, parent, kind, filter) VALUES (?1, NULL, ?2, ?3)",
      {std::string(text::trim(name)), std::string(filter ? "smart" : "album"), sql::opt(filter)}));
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

Result<std::vector<std::int64_t>, CatalogError> Catalog::add_to_album(
    std::int64_t album, const std::vector<std::int64_t>& photos) {
  sqlite3* db = conn.get();
  // MAX without GROUP BY returns a row even for an empty album, so its first photo gets position
  // 1; with a highest position of 7 the next gets 8.
  CATALOG_TRY(st, sql::Stmt::compile(db,
                                     "INSERT OR IGNORE INTO album_photo(album, photo, pos) SELECT "
                                     "?1, ?2, COALESCE(MAX(pos), 0) + 1 FROM album_photo WHERE "
                                     "album = ?1"));
  std::vector<std::int64_t> added;
  for (auto photo : photos) {
    const sql::Value v[] = {album, photo};
    CATALOG_CHECK(st.run(v));
    // An ignored insert changes no row, so the result holds only the photos that this call really
    // added.
    if (sqlite3_changes(db) > 0) added.push_back(photo);
  }
  return added;
}

Result<void, CatalogError> Catalog::set_album_filter(std::int64_t album,
                                                     const std::string& filter) {
  // An id of another kind of album matches no row, which still counts as success.
  return sql::exec(conn.get(), "UPDATE album SET filter = ?1 WHERE id = ?2 AND kind = 'smart'",
                   {filter, album});
}

namespace {

bool same_value(const sql::Value& a, const sql::Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<sql::Blob>(&a)) return x->bytes == std::get<sql::Blob>(b).bytes;
  if (const auto* x = std::get_if<double>(&a)) return std::get<double>(b) == *x;
  if (const auto* x = std::get_if<std::int64_t>(&a)) return std::get<std::int64_t>(b) == *x;
  if (const auto* x = std::get_if<std::string>(&a)) return std::get<std::string>(b) == *x;
  // With equal indexes, an alternative not tested above is equal by its type alone.
  return true;
}

// Two rules can share the same text and differ only in a bound value, so both parts must match.
bool same_condition(const smart::Condition& a, const smart::Condition& b) {
  return a.sql == b.sql && a.values.size() == b.values.size() &&
         std::equal(a.values.begin(), a.values.end(), b.values.begin(), same_value);
}

}  // namespace

std::vector<AlbumInfo> Catalog::albums() {
  sqlite3* db = conn.get();
  std::vector<AlbumInfo> out;
  auto st = sql::Stmt::prepare(db,
                               "SELECT a.id, a.name, CASE WHEN a.kind = 'smart' THEN a.filter END, "
                               "(SELECT COUNT(*) FROM album_photo ap WHERE ap.album = a.id) FROM "
                               "album a ORDER BY a.name COLLATE NOCASE, a.id");
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto id = st->int64(0);
    auto name = st->text(1);
    auto filter = st->opt_text(2);
    auto count = st->int64(3);
    if (!id || !name || !filter || !count) continue;
    out.push_back({*id, std::move(name).value(), std::move(filter).value(), *count});
  }
  // Every smart album is counted in one pass over the photos; when that
  // statement fails, each album is counted alone and a failing one shows 0.
  std::vector<AlbumInfo*> smart;
  std::vector<smart::Condition> conditions;
  for (auto& a : out) {
    if (!a.filter) continue;
    // These pointers stay valid because out no longer grows from here on.
    smart.push_back(&a);
    conditions.push_back(smart::album_scope_sql(db, a.id, 0));
  }
  if (smart.empty()) return out;
  // Albums with the same condition share one column.
  std::vector<size_t> column(conditions.size());
  // The pointers go into conditions, which is complete by now and must not be resized while they
  // are used.
  std::vector<const smart::Condition*> distinct;
  for (size_t i = 0; i < conditions.size(); ++i) {
    auto same = std::find_if(distinct.begin(), distinct.end(), [&](const smart::Condition* d) {
      return same_condition(*d, conditions[i]);
    });
    // When nothing matches, same is the end, so the index is that of the entry pushed next.
    // Conditions A, B, A give columns 0, 1, 0.
    column[i] = static_cast<size_t>(same - distinct.begin());
    if (same == distinct.end()) distinct.push_back(&conditions[i]);
  }
  std::string text;
  std::vector<sql::Value> values;
  for (const auto* c : distinct) {
    text += text.empty() ? "SELECT " : ", ";
    // SUM over no rows is NULL, which COALESCE turns into 0. The values are appended in the same
    // order as the columns, so that placeholders and values stay paired.
    text += "COALESCE(SUM(CASE WHEN (" + c->sql + ") THEN 1 ELSE 0 END), 0)";
    values.insert(values.end(), c->values.begin(), c->values.end());
  }
  // One read of every row beats an index walk that looks each row up again.
  text += " FROM photo p WHERE +p.trashed = 0";
  if (auto all = sql::Stmt::prepare(db, text, values)) {
    if (auto row = all->step(); row && *row) {
      bool read = true;
      std::vector<std::int64_t> counts;
      for (size_t i = 0; i < distinct.size() && read; ++i) {
        auto n = all->int64(static_cast<int>(i));
        read = bool(n);
        if (n) counts.push_back(*n);
      }
      // Counts are assigned only when every column was read; otherwise the loop below recounts
      // each album.
      if (read) {
        for (size_t i = 0; i < smart.size(); ++i) smart[i]->count = counts[column[i]];
        return out;
      }
    }
  }
  for (size_t i = 0; i < smart.size(); ++i) {
    const auto& c = conditions[i];
    // This replaces the membership count from the first query, so a failure below does not leave
    // that number standing.
    smart[i]->count = 0;
    auto n = sql::Stmt::prepare(
        db, "SELECT COUNT(*) FROM photo p WHERE p.trashed = 0 AND (" + c.sql + ")", c.values);
    if (!n) continue;
    auto row = n->step();
    if (row && *row) smart[i]->count = n->int64(0).value_or(0);
  }
  return out;
}

}  // namespace quenlory
