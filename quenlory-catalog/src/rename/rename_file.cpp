// Renaming photo files on disk with their own sidecars and every catalog row
// of the file. A target that exists is never replaced, and a failure after a
// move puts the moved files back, so disk and rows always agree.
#include <set>

#include "catalog/catalog.h"
#include "catalog/smart.h"
#include "catalog/sql.h"
#include "platform/no_replace.h"
#include "text_util.h"

namespace quenlory {

namespace {

std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

Result<void, CatalogError> move(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  auto r = platform::rename_no_replace(from, to);
  if (!r) return err(CatalogError::io(r.error()));
  return {};
}

// Looks at the entry itself without following links, so a dangling link also counts as existing. A
// lookup that ends in an error gives false.
bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace

// Moves the photo file, then its sidecar, then updates the rows in one transaction. Disk changes
// cannot join that transaction, so they are undone by hand when a later step fails.
Result<void, CatalogError> Catalog::rename_file(const std::filesystem::path& old_path,
                                                const std::filesystem::path& new_path) {
  sqlite3* db = conn.get();
  const std::string old_text = path_text(old_path);
  const std::string old_name = path_text(old_path.filename());
  // Counts rows of other files in the folder with the same stem, such as a.png beside a.jpg, which
  // may share the sidecar. Copies with the same path are not counted. The escape matters because
  // "_" in a stem would otherwise match any character.
  CATALOG_TRY(others, sql::query_int(db,
                                     "SELECT COUNT(*) FROM photo WHERE path <> ?1 AND folder = ?2 "
                                     "AND name LIKE ?3 ESCAPE '\\'",
                                     {old_text, path_text(old_path.parent_path()),
                                      smart::like_escape(text::file_stem(old_name)) + ".%"}));
  CATALOG_CHECK(move(old_path, new_path));
  const auto old_side = xmp::sidecar_path(old_path);
  const auto new_side = xmp::sidecar_path(new_path);
  bool side_moved = false;
  std::error_code ec;
  // The sidecar stays where it is when another file shares the stem or the new sidecar name is
  // taken.
  if (others == 0 && std::filesystem::is_regular_file(old_side, ec) && !entry_exists(new_side)) {
    if (auto r = move(old_side, new_side); !r) {
      (void)platform::rename_no_replace(new_path, old_path);
      return r;
    }
    side_moved = true;
  }
  // Results are ignored so that the caller gets the error that led here.
  auto put_back = [&] {
    if (side_moved) (void)platform::rename_no_replace(new_side, old_side);
    (void)platform::rename_no_replace(new_path, old_path);
  };
  // A lambda, so that each early return inside it ends at the one check below that puts the files
  // back.
  auto update = [&]() -> Result<void, CatalogError> {
    CATALOG_TRY(tx, sql::Transaction::begin(db));
    std::vector<std::int64_t> ids;
    {
      // The inner block ends the reading statement before the update changes the same rows.
      // Several ids can come back, because copies share the path of their original.
      const sql::Value v[] = {old_text};
      CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT id FROM photo WHERE path = ?1", v));
      while (true) {
        CATALOG_TRY(row, st.step());
        if (!row) break;
        CATALOG_TRY(id, st.int64(0));
        ids.push_back(id);
      }
    }
    const std::string new_name = path_text(new_path.filename());
    CATALOG_CHECK(sql::exec(db,
                            "UPDATE photo SET path = ?1, name = ?2, name_key = ?3 WHERE path = ?4",
                            {path_text(new_path), new_name, name_key(new_name), old_text}));
    // The same text as every other writer builds, so that later edits keep it.
    CATALOG_CHECK(reindex_text(ids));
    return tx.commit();
  };
  if (auto r = update(); !r) {
    put_back();
    return r;
  }
  return {};
}

// All names are applied or, as far as the moves back succeed, none. The steps returned list only
// files whose path changed.
Result<std::vector<RenameStep>, CatalogError> Catalog::batch_rename(
    const std::vector<std::pair<std::int64_t, std::string>>& names) {
  sqlite3* db = conn.get();
  std::set<std::string> planned;
  std::vector<RenameStep> steps;
  // Goes backwards because a later file may have taken a name freed earlier: after a to c and b to
  // a, b must leave a before c can return to it.
  auto undo = [&] {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      (void)rename_file(it->new_path, it->old_path);
  };
  auto one = [&](std::int64_t id, const std::string& base_name) -> Result<void, CatalogError> {
    const sql::Value v[] = {id};
    CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT path, ext FROM photo WHERE id = ?1", v));
    CATALOG_TRY(row, st.step());
    if (!row) return err(CatalogError::sql("query returned no rows"));
    CATALOG_TRY(current, st.text(0));
    CATALOG_TRY(ext_column, st.text(1));
    const std::filesystem::path path(current);
    const auto folder = path.parent_path();
    const std::string file = path_text(path.filename());
    // "a.tar.gz" keeps "gz". A name without a dot, or with its only dot in front, takes the
    // extension from the row.
    const size_t dot = file.rfind('.');
    const std::string ext =
        dot == std::string::npos || dot == 0 ? ext_column : file.substr(dot + 1);
    const std::string base = rename::safe_name(base_name);
    CATALOG_TRY(held, sql::Stmt::compile(db, "SELECT COUNT(*) FROM photo WHERE path = ?1"));
    std::filesystem::path chosen;
    // Tries base.ext, then base-2.ext, base-3.ext and so on until a name is free.
    for (std::uint64_t k = 1;; ++k) {
      const std::string name = base + (k >= 2 ? "-" + std::to_string(k) : "") + "." + ext;
      const auto candidate = folder / name;
      const std::string text = path_text(candidate);
      // Compared in lower case, so two photos of one batch never get names that differ only in
      // ASCII case and would clash on some file systems.
      if (planned.count(text::to_lower(text))) continue;
      // This must come before the existence check, which would find the photo's own file and force
      // a needless suffix.
      if (text == current) {
        chosen = candidate;
        break;
      }
      if (entry_exists(candidate)) continue;
      const sql::Value c[] = {text};
      CATALOG_CHECK(held.rebind(c));
      CATALOG_TRY(has, held.step());
      // A count that cannot be read is taken as 1, so the name counts as held.
      if (has && held.int64(0).value_or(1) > 0) continue;  // a catalogued missing file
      chosen = candidate;
      break;
    }
    // A photo that keeps its name reserves it too, before the early return below.
    planned.insert(text::to_lower(path_text(chosen)));
    if (path_text(chosen) == current) return {};
    CATALOG_CHECK(rename_file(path, chosen));
    steps.push_back({path, chosen});
    return {};
  };
  for (const auto& [id, base] : names) {
    if (auto r = one(id, base); !r) {
      undo();
      return err(std::move(r).error());
    }
  }
  return steps;
}

}  // namespace quenlory
