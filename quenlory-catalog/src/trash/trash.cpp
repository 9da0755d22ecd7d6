// The catalog trash, removal of photo rows, "Delete files…" through the
// system Trash, and virtual copies.
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "platform/trash.h"

namespace quenlory {

namespace {

std::string fill(std::string_view tpl, const std::string& list) {
  std::string out(tpl);
  out.replace(out.find("{}"), 2, list);
  return out;
}

// Runs a query whose first column is an id and collects the rows in query order. An error on the
// way is returned in place of a partial list.
Result<std::vector<std::int64_t>, CatalogError> read_ids(sqlite3* db, const std::string& text,
                                                         std::span<const sql::Value> values = {}) {
  CATALOG_TRY(st, sql::Stmt::prepare(db, text, values));
  std::vector<std::int64_t> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) break;
    CATALOG_TRY(id, st.int64(0));
    out.push_back(id);
  }
  return out;
}

}  // namespace

// Returns just the ids whose state really changed, so a caller can reverse exactly this step. The
// test on the opposite state makes unknown ids, repeated ids and photos already in the wanted
// state match no row.
Result<std::vector<std::int64_t>, CatalogError> Catalog::set_trashed(
    const std::vector<std::int64_t>& ids, bool trashed) {
  sqlite3* db = conn.get();
  CATALOG_TRY(
      st, sql::Stmt::compile(db, "UPDATE photo SET trashed = ?1 WHERE id = ?2 AND trashed = ?3"));
  std::vector<std::int64_t> changed;
  for (auto id : ids) {
    const sql::Value v[] = {std::int64_t(trashed), id, std::int64_t(!trashed)};
    CATALOG_CHECK(st.run(v));
    // sqlite3_changes reports on the latest completed write of the connection, so it has to be
    // read before anything else is run.
    if (sqlite3_changes(db) > 0) changed.push_back(id);
  }
  return changed;
}

Result<std::vector<std::int64_t>, CatalogError> Catalog::trashed_ids() {
  return read_ids(conn.get(), "SELECT id FROM photo WHERE trashed = 1 ORDER BY id");
}

// Deletes rows in one transaction and leaves files on disk alone. When a master goes but some of
// its copies stay, the lowest remaining copy becomes the new master and the others are pointed at
// it.
Result<void, CatalogError> Catalog::remove_from_catalog(const std::vector<std::int64_t>& ids) {
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  const auto list = sql::id_list(ids);
  // Read before the deletes, since afterwards nothing tells which stacks lost a photo.
  CATALOG_TRY(stacks,
              read_ids(db, fill("SELECT DISTINCT stack FROM photo WHERE stack IS NOT NULL AND id "
                                "IN ({})",
                                list)));
  // Copies go before their masters: a master deleted first would release
  // its given copies as masters of one shared path.
  CATALOG_TRY(
      copies,
      read_ids(db, fill("SELECT id FROM photo WHERE copy_of IS NOT NULL AND id IN ({})", list)));
  std::vector<std::int64_t> order = ids;
  // Moves the copies to the front and keeps the given order otherwise: ids 1, 2, 3 with 2 being a
  // copy become 2, 1, 3.
  std::stable_partition(order.begin(), order.end(), [&](std::int64_t id) {
    return std::find(copies.begin(), copies.end(), id) != copies.end();
  });
  // Copies that are themselves being removed cannot take over. MIN over no rows still yields one
  // row holding NULL, which leaves next empty below.
  CATALOG_TRY(
      successor,
      sql::Stmt::compile(
          db, fill("SELECT MIN(id) FROM photo WHERE copy_of = ?1 AND id NOT IN ({})", list)));
  for (auto v : order) {
    const sql::Value one[] = {v};
    CATALOG_CHECK(successor.rebind(one));
    CATALOG_TRY(row, successor.step());
    std::optional<std::int64_t> next;
    if (row) {
      CATALOG_TRY(n, successor.opt_int64(0));
      next = n;
    }
    // Done while the old master still exists. Excluding the successor's own row keeps it from
    // becoming a copy of itself. For master 1 with copies 2 and 3, photo 3 now points to 2, then 1
    // is deleted, then 2 loses its copy_of and its copy name.
    if (next) {
      CATALOG_CHECK(sql::exec(db, "UPDATE photo SET copy_of = ?1 WHERE copy_of = ?2 AND id <> ?1",
                              {*next, v}));
    }
    CATALOG_CHECK(sql::exec(db, "DELETE FROM photo WHERE id = ?1", {v}));
    // The successor turns into a master after the delete, so two masters of one path do not exist
    // at the same time.
    if (next) {
      CATALOG_CHECK(
          sql::exec(db, "UPDATE photo SET copy_of = NULL, copy_name = '' WHERE id = ?1", {*next}));
    }
  }
  // Runs last because it judges each stack by the members that are left.
  CATALOG_CHECK(repair_stacks(stacks));
  return tx.commit();
}

// A master and its virtual copies share one path, hence the DISTINCT. The photo paths are returned
// without checking that they exist, which delete_from_disk does; a sidecar is listed only if it is
// a regular file.
Result<std::vector<std::filesystem::path>, CatalogError> Catalog::disk_files(
    const std::vector<std::int64_t>& ids) {
  sqlite3* db = conn.get();
  std::vector<std::string> paths;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(db, fill("SELECT DISTINCT path FROM photo WHERE id IN ({})",
                                                sql::id_list(ids))));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      CATALOG_TRY(p, st.text(0));
      paths.push_back(std::move(p));
    }
  }
  // Finds other photos with the same stem in the same folder. a.jpg and a.cr2 both use a.xmp, so
  // the sidecar must stay while another photo relies on it.
  CATALOG_TRY(twins, sql::Stmt::compile(db,
                                        "SELECT COUNT(*) FROM photo WHERE path <> ?1 AND folder = "
                                        "?2 AND name LIKE ?3"));
  std::vector<std::filesystem::path> out;
  for (const auto& text : paths) {
    const std::filesystem::path p(text);
    out.push_back(p);
    const auto side = xmp::sidecar_path(p);
    const sql::Value v[] = {text, p.parent_path().string(), p.stem().string() + ".%"};
    CATALOG_CHECK(twins.rebind(v));
    CATALOG_TRY(row, twins.step());
    std::int64_t others = 0;
    if (row) {
      CATALOG_TRY(n, twins.int64(0));
      others = n;
    }
    // The error_code overload makes an unreadable sidecar count as absent instead of throwing.
    std::error_code ec;
    if (others == 0 && std::filesystem::is_regular_file(side, ec)) out.push_back(side);
  }
  return out;
}

// Files go to the system Trash first and rows are removed afterwards, so a failed move returns
// before the catalog changes. Photos whose file is already missing still leave the catalog. The
// result counts the moved files, sidecars included, not the photos.
Result<std::uint64_t, CatalogError> Catalog::delete_from_disk(
    const std::vector<std::int64_t>& ids) {
  CATALOG_TRY(files, disk_files(ids));
  std::vector<std::filesystem::path> present;
  std::vector<std::filesystem::path> targets;
  for (const auto& f : files) {
    std::error_code ec;
    if (std::filesystem::status(f, ec).type() == std::filesystem::file_type::not_found || ec)
      continue;
    auto abs = std::filesystem::absolute(f, ec);
    if (ec) continue;
    auto canon = std::filesystem::canonical(abs, ec);
    // present keeps the path as the catalog spells it, for the lookup by path below, while targets
    // holds the resolved absolute path for the Trash. If resolving fails, the plain absolute path
    // is used.
    present.push_back(f);
    targets.push_back(ec ? abs : canon);
  }
  if (!targets.empty()) {
    auto moved = platform::move_to_trash(targets);
    if (!moved) {
      return err(CatalogError::io("Error during a `trash` operation: " + moved.error()));
    }
  }
  std::vector<std::int64_t> remove = ids;
  // Other rows with the same path, such as virtual copies that were not given, lose their file too
  // and so are removed as well.
  for (const auto& f : present) {
    const sql::Value v[] = {f.string()};
    CATALOG_TRY(same, read_ids(conn.get(), "SELECT id FROM photo WHERE path = ?1", v));
    remove.insert(remove.end(), same.begin(), same.end());
  }
  // The path lookup finds the given ids again, so duplicates are dropped.
  std::sort(remove.begin(), remove.end());
  remove.erase(std::unique(remove.begin(), remove.end()), remove.end());
  CATALOG_CHECK(remove_from_catalog(remove));
  return static_cast<std::uint64_t>(targets.size());
}

// The copy takes its settings from the given photo but points to the master: copying photo 7,
// itself a copy of 3, gives a row with copy_of 3 and the recipe of 7. Copies therefore do not
// become copies of copies.
Result<std::int64_t, CatalogError> Catalog::create_virtual_copy(std::int64_t id) {
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  std::int64_t master = id;
  std::optional<std::int64_t> stack;
  {
    const sql::Value v[] = {id};
    CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT copy_of, stack FROM photo WHERE id = ?1", v));
    CATALOG_TRY(row, st.step());
    if (!row) return err(CatalogError::sql("query returned no rows"));
    CATALOG_TRY(copy_of, st.opt_int64(0));
    CATALOG_TRY(s, st.opt_int64(1));
    if (copy_of) master = *copy_of;
    stack = s;
  }
  // Numbers the new copy after those the master has now: with two copies the next is "Copy 3".
  CATALOG_TRY(n, sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE copy_of = ?1", {master}));
  // The copy joins the stack of its source, or one named after the master. The update below leaves
  // a master that already has a stack where it is.
  const std::int64_t stack_id = stack.value_or(master);
  CATALOG_CHECK(sql::exec(db, "UPDATE photo SET stack = ?1 WHERE id = ?2 AND stack IS NULL",
                          {stack_id, master}));
  // Serves as both the insert list and the select list, so the two cannot drift apart. A new photo
  // column that copies should inherit has to be added here.
  constexpr const char* kColumns =
      "path, name, name_key, ext, folder, kind, width, height, orientation, bytes, mtime, hash, "
      "dhash, taken, day, batch, camera, lens, iso, aperture, shutter, focal, lat, lon, rating, "
      "flag, label, favorite, title, caption, creator, copyright, edited, edited_at, missing, "
      "trashed";
  CATALOG_CHECK(sql::exec(db,
                          std::string("INSERT INTO photo(") + kColumns +
                              ", added, copy_of, copy_name, stack) SELECT " + kColumns +
                              ", ?1, ?2, ?3, ?4 FROM photo WHERE id = ?5",
                          {sql::now_ms(), master, "Copy " + std::to_string(n + 1), stack_id, id}));
  // Must be read before the inserts below, which can change the last row id.
  const std::int64_t copy = sqlite3_last_insert_rowid(db);
  // Selecting from the source row means that a photo without a recipe simply adds none; keywords
  // and text work alike.
  CATALOG_CHECK(
      sql::exec(db, "INSERT INTO recipe(photo, json) SELECT ?1, json FROM recipe WHERE photo = ?2",
                {copy, id}));
  CATALOG_CHECK(sql::exec(db,
                          "INSERT INTO photo_keyword(photo, keyword) SELECT ?1, keyword FROM "
                          "photo_keyword WHERE photo = ?2",
                          {copy, id}));
  CATALOG_CHECK(sql::exec(
      db, "INSERT INTO photo_text(id, text) SELECT ?1, text FROM photo_text WHERE id = ?2",
      {copy, id}));
  CATALOG_CHECK(tx.commit());
  return copy;
}

}  // namespace quenlory
