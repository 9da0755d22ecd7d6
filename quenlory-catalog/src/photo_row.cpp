// Photo rows: reading the fixed column list into Photo records, and
// photos_by_ids.
#include "catalog/photo_row.h"

#include <unordered_map>

#include "catalog/catalog.h"

namespace quenlory {

// Maps result rows to Photo records by column position. collect_photos steps a statement to its
// end and has photo_row read each row, so the statement must select kPhotoColumns in exactly the
// order of the reads. Keywords are not among those columns: attach_keywords adds them in a
// separate pass, and photos_by_ids returns records without them. Kind text other than "raw" or
// "video" reads as Image.
PhotoKind photo_kind_from_text(std::string_view text) {
  if (text == "raw") return PhotoKind::Raw;
  if (text == "video") return PhotoKind::Video;
  return PhotoKind::Image;
}

// Unknown or empty text reads as None, so an odd flag does not make the row fail.
PickFlag pick_flag_from_text(std::string_view text) {
  if (text == "pick") return PickFlag::Pick;
  if (text == "reject") return PickFlag::Reject;
  return PickFlag::None;
}

Result<Photo, CatalogError> photo_row(const sql::Stmt& r) {
  Photo p;
  // Each reader below moves this on by one, so the order of the calls is the column order. Adding,
  // dropping or moving one shifts each field after it.
  int col = 0;
  // Each reader takes the next column; the first failure ends the row.
  auto i64 = [&](auto& out) -> Result<void, CatalogError> {
    CATALOG_TRY(v, r.int64(col++));
    // The cast follows the type of the field, so this one reader serves integer members of
    // different widths.
    out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    return {};
  };
  auto boolean = [&](bool& out) -> Result<void, CatalogError> {
    CATALOG_TRY(v, r.int64(col++));
    out = v != 0;
    return {};
  };
  auto txt = [&](std::string& out) -> Result<void, CatalogError> {
    CATALOG_TRY(v, r.text(col++));
    out = std::move(v);
    return {};
  };
  // NULL stays an empty optional, which keeps "not known" apart from zero.
  auto opt_i64 = [&](std::optional<std::int64_t>& out) -> Result<void, CatalogError> {
    CATALOG_TRY(v, r.opt_int64(col++));
    out = v;
    return {};
  };
  auto opt_real = [&](std::optional<double>& out) -> Result<void, CatalogError> {
    CATALOG_TRY(v, r.opt_real(col++));
    out = v;
    return {};
  };
  std::string kind, flag;
  CATALOG_CHECK(i64(p.id));
  CATALOG_CHECK(txt(p.path));
  CATALOG_CHECK(txt(p.name));
  CATALOG_CHECK(txt(p.ext));
  CATALOG_CHECK(txt(p.folder));
  CATALOG_CHECK(txt(kind));
  p.kind = photo_kind_from_text(kind);
  CATALOG_CHECK(i64(p.width));
  CATALOG_CHECK(i64(p.height));
  CATALOG_CHECK(i64(p.orientation));
  CATALOG_CHECK(i64(p.bytes));
  CATALOG_CHECK(i64(p.mtime));
  CATALOG_CHECK(opt_i64(p.taken_at));
  {
    // The only optional text column, read in place but still through the shared column counter.
    CATALOG_TRY(day, r.opt_text(col++));
    p.day = std::move(day);
  }
  CATALOG_CHECK(i64(p.added_at));
  CATALOG_CHECK(txt(p.camera));
  CATALOG_CHECK(txt(p.lens));
  CATALOG_CHECK(opt_real(p.iso));
  CATALOG_CHECK(opt_real(p.aperture));
  CATALOG_CHECK(opt_real(p.shutter));
  CATALOG_CHECK(opt_real(p.focal));
  CATALOG_CHECK(i64(p.rating));
  CATALOG_CHECK(txt(flag));
  p.flag = pick_flag_from_text(flag);
  CATALOG_CHECK(txt(p.label));
  CATALOG_CHECK(boolean(p.favorite));
  CATALOG_CHECK(txt(p.title));
  CATALOG_CHECK(txt(p.caption));
  CATALOG_CHECK(txt(p.creator));
  CATALOG_CHECK(txt(p.copyright));
  CATALOG_CHECK(boolean(p.edited));
  CATALOG_CHECK(i64(p.rev));
  CATALOG_CHECK(i64(p.recipe_rev));
  CATALOG_CHECK(opt_i64(p.copy_of));
  CATALOG_CHECK(txt(p.copy_name));
  CATALOG_CHECK(opt_i64(p.stack));
  CATALOG_CHECK(boolean(p.missing));
  CATALOG_CHECK(boolean(p.trashed));
  return p;
}

// Expects a prepared statement with its values bound and no row taken yet. An error in a row
// discards the photos gathered so far.
Result<std::vector<Photo>, CatalogError> collect_photos(sql::Stmt& st) {
  std::vector<Photo> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    CATALOG_TRY(p, photo_row(st));
    out.push_back(std::move(p));
  }
}

// Reads the whole link table once and groups the names by photo, instead of running a query for
// each photo. The cost therefore follows the number of links, not the length of the list.
Result<void, CatalogError> attach_keywords(sqlite3* db, std::vector<Photo>& photos) {
  if (photos.empty()) return {};
  CATALOG_TRY(
      st,
      sql::Stmt::prepare(
          db, "SELECT pk.photo, k.name FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword"));
  std::unordered_map<std::int64_t, std::vector<std::string>> names;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) break;
    CATALOG_TRY(id, st.int64(0));
    CATALOG_TRY(name, st.text(1));
    names[id].push_back(std::move(name));
  }
  for (auto& p : photos) {
    // The names are copied, not moved, so a photo listed twice gets them both times. Photos
    // without links are left unchanged.
    if (auto it = names.find(p.id); it != names.end()) p.keywords = it->second;
  }
  return {};
}

// Writes one '?' per id, so three ids give IN (?,?,?). The photos come in SQLite's order, not that
// of the list; unknown ids are missing and repeated ids give one photo. An empty list gives IN (),
// which SQLite accepts and which matches nothing. The list must fit SQLite's limit on bound
// values.
Result<std::vector<Photo>, CatalogError> Catalog::photos_by_ids(
    const std::vector<std::int64_t>& ids) {
  std::string marks;
  std::vector<sql::Value> values;
  for (auto id : ids) {
    if (!marks.empty()) marks += ',';
    marks += '?';
    values.emplace_back(id);
  }
  CATALOG_TRY(st, sql::Stmt::prepare(conn.get(),
                                     "SELECT " + std::string(kPhotoColumns) +
                                         " FROM photo p WHERE p.id IN (" + marks + ")",
                                     values));
  return collect_photos(st);
}

}  // namespace quenlory
