// The catalog's side of sidecars: the switches in table meta, the fields of a
// photo as a sidecar record, and writing a photo's sidecar.
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace quenlory {

namespace {

// A failed prepare or step, a missing row and unreadable text all come back as nullopt, so a
// caller can't tell an error from an absent key. Each switch below picks its default by how it
// compares with nullopt.
std::optional<std::string> meta_value(sqlite3* db, const char* text) {
  auto st = sql::Stmt::prepare(db, text);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->text(0);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

}  // namespace

// Off unless the stored value is exactly "1": nullopt compares unequal to it, so a missing key or
// a failed read means off.
bool Catalog::mcp_enabled() {
  return meta_value(conn.get(), "SELECT value FROM meta WHERE key = 'mcp'") == "1";
}

// The default is the other way round here: nullopt differs from "0", so sidecars stay on until the
// key says "0".
bool Catalog::xmp_sidecars_enabled() {
  return meta_value(conn.get(), "SELECT value FROM meta WHERE key = 'xmp'") != "0";
}

// An unknown id is a success holding an empty optional; only SQL trouble is an error.
Result<std::optional<Catalog::XmpFields>, CatalogError> Catalog::xmp_fields(std::int64_t id) {
  sqlite3* db = conn.get();
  const sql::Value v[] = {id};
  CATALOG_TRY(st, sql::Stmt::prepare(db,
                                     "SELECT path, rating, flag, label, title, caption, creator, "
                                     "copyright FROM photo WHERE id = ?1",
                                     v));
  CATALOG_TRY(row, st.step());
  if (!row) return std::optional<XmpFields>();
  XmpFields out;
  CATALOG_TRY(path_text, st.text(0));
  out.path = path_text;
  CATALOG_TRY(rating, st.int64(1));
  // Clamping comes before the narrowing cast, which would otherwise wrap: a stored 300 gives 5
  // here, not 44.
  out.fields.rating = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rating, 0, 5));
  // Must keep the order of SELECT columns 2 to 7, since the loop pairs them by position.
  std::string* texts[] = {&out.fields.flag,    &out.fields.label,   &out.fields.title,
                          &out.fields.caption, &out.fields.creator, &out.fields.copyright};
  for (int i = 0; i < 6; ++i) {
    CATALOG_TRY(t, st.text(2 + i));
    *texts[i] = std::move(t);
  }
  CATALOG_TRY(kw, sql::Stmt::prepare(db,
                                     "SELECT k.name FROM photo_keyword pk JOIN keyword k ON k.id "
                                     "= pk.keyword WHERE pk.photo = ?1 ORDER BY k.name",
                                     v));
  while (true) {
    CATALOG_TRY(more, kw.step());
    if (!more) break;
    CATALOG_TRY(name, kw.text(0));
    out.fields.keywords.push_back(std::move(name));
  }
  return std::optional<XmpFields>(std::move(out));
}

// Success doesn't mean a file was written: the switch being off, an unknown id and a virtual copy
// all return without error. Force skips only the switch, not the other two checks.
Result<void, CatalogError> Catalog::save_xmp(std::int64_t id, bool force) {
  if (!force && !xmp_sidecars_enabled()) return {};
  const sql::Value v[] = {id};
  {
    CATALOG_TRY(st, sql::Stmt::prepare(conn.get(),
                                       "SELECT copy_of IS NOT NULL FROM photo WHERE id = ?1", v));
    CATALOG_TRY(row, st.step());
    if (!row) return {};
    CATALOG_TRY(is_copy, st.int64(0));
    if (is_copy) return {};
  }
  CATALOG_TRY(fields, xmp_fields(id));
  if (!fields) return {};
  auto w = xmp::write_sidecar(fields->path, fields->fields);
  if (!w) return err(CatalogError::io(w.error()));
  return {};
}

}  // namespace quenlory
