// Catalog::import_lrcat: a Lightroom Classic catalog brought in in three
// stages: the existing files (one transaction), marks, keywords and albums
// (one transaction), then one stored recipe per unedited photo.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/lightroom/crs.h"
#include "catalog/lightroom/lrcat.h"
#include "catalog/sql.h"
#include "recipe_store.h"
#include "text_util.h"

namespace quenlory {

namespace {

namespace lr = lightroom::lrcat;

Result<Connection, CatalogError> open_read_only(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // SQLite takes a C string, which ends at the first NUL, so such a path would open a different,
  // shorter one.
  if (text.find('\0') != std::string::npos) {
    return err(CatalogError::sql("path contains a NUL byte"));
  }
  sqlite3* raw = nullptr;
  // Read-only mode leaves the Lightroom catalog unwritten and never creates a missing file.
  // NOMUTEX means that two threads must not use this connection at once; the parallel conversion
  // later does not touch it.
  const int rc =
      sqlite3_open_v2(text.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before rc is tested, because SQLite usually returns a handle even when opening fails;
  // it still has to be closed, and the error message is read from it.
  Connection conn(raw);
  if (rc != SQLITE_OK) return err(sql::last_error(raw));
  // Waits up to five seconds for another program's lock before a query fails as busy.
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

// A failed table check means "not a catalog", unless another program holds
// the file: then SQLite's own error says so.
Result<void, CatalogError> check_catalog(sqlite3* db) {
  auto found = lr::check_table(db, "Adobe_images");
  if (!found) {
    // The low byte is the primary result code. An extended code such as 517 (SQLITE_BUSY_SNAPSHOT)
    // reduces to 5, SQLITE_BUSY, and is recognised too.
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return err(std::move(found).error());
    return err(CatalogError::io(std::string(lr::kNotACatalog)));
  }
  if (!*found) return err(CatalogError::io(std::string(lr::kNotACatalog)));
  return {};
}

bool is_regular(const lr::LrImage& im) {
  if (im.outside_root) return false;
  std::error_code ec;
  // status follows symbolic links, and with the error code it reports failures without throwing. A
  // path that cannot be examined then counts as not regular, hence as missing.
  return std::filesystem::is_regular_file(std::filesystem::status(im.path, ec));
}

std::string flag_for(std::int64_t pick) {
  // Only the sign matters.
  return pick < 0 ? "reject" : pick == 0 ? "none" : "pick";
}

// Compares against lower-case names, which works because read_images lowers the label. Any other
// non-empty label is counted in the notes and comes back empty.
std::string label_for(const std::string& label, lr::Notes& notes) {
  for (const char* colour : {"red", "yellow", "green", "blue", "purple"})
    if (label == colour) return label;
  if (!label.empty()) lr::note(notes, "custom color label");
  return {};
}

// An unedited photo, by its id in this catalog, with the settings text still to be converted once
// the marks are committed.
struct Pending {
  std::int64_t photo;
  std::string settings;
};

struct Stage2 {
  std::uint64_t photos = 0;
  std::uint64_t keyword_tags = 0;
  std::uint64_t albums = 0;
  std::vector<Pending> pending;
};

// Runs after import_files, which creates the photo rows looked up here. All writes share one
// transaction, and an error returns before the commit at the end. Settings are only queued, so
// converting them does not hold this transaction open.
Result<Stage2, CatalogError> marks_and_keywords(sqlite3* lrdb, Catalog& catalog,
                                                const std::vector<lr::LrImage>& images,
                                                const lr::KeywordsByImage& keywords,
                                                lr::Notes& notes) {
  sqlite3* db = catalog.conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  // Copies can share the path of their original; the condition on copy_of picks the original.
  CATALOG_TRY(find,
              sql::Stmt::compile(db, "SELECT id FROM photo WHERE path = ?1 AND copy_of IS NULL"));
  // Each field is filled only while it still has its empty value: a photo already rated 3 keeps 3
  // when Lightroom says 5. rev goes up for every matched photo, whether or not a field changed.
  CATALOG_TRY(fill, sql::Stmt::compile(
                        db,
                        "UPDATE photo SET rating = CASE WHEN rating = 0 THEN ?1 ELSE rating END, "
                        "flag = CASE WHEN flag = 'none' THEN ?2 ELSE flag END, "
                        "label = CASE WHEN label = '' THEN ?3 ELSE label END, "
                        "caption = CASE WHEN caption = '' THEN ?4 ELSE caption END, "
                        "creator = CASE WHEN creator = '' THEN ?5 ELSE creator END, "
                        "copyright = CASE WHEN copyright = '' THEN ?6 ELSE copyright END, "
                        "rev = rev + 1 WHERE id = ?7"));
  CATALOG_TRY(add_keyword,
              sql::Stmt::compile(db, "INSERT OR IGNORE INTO keyword(name) VALUES (?1)"));
  CATALOG_TRY(keyword_id, sql::Stmt::compile(db, "SELECT id FROM keyword WHERE name = ?1"));
  CATALOG_TRY(link, sql::Stmt::compile(
                        db, "INSERT OR IGNORE INTO photo_keyword(photo, keyword) VALUES (?1, ?2)"));
  CATALOG_TRY(search, sql::Stmt::compile(
                          db, "UPDATE photo_text SET text = text || ' ' || ?1 WHERE id = ?2"));
  CATALOG_TRY(edited, sql::Stmt::compile(db, "SELECT edited FROM photo WHERE id = ?1"));

  Stage2 out;
  // Maps Lightroom image ids to photo ids here; import_collections uses it to find the album
  // members.
  std::unordered_map<std::int64_t, std::int64_t> photo_ids;
  static const std::vector<std::string> kNone;
  for (const lr::LrImage& im : images) {
    if (im.outside_root) continue;
    const sql::Value path[] = {text::lossy_utf8(im.path.native())};
    CATALOG_CHECK(find.rebind(path));
    CATALOG_TRY(row, find.step());
    // The disk is not checked at this point: a photo whose file is gone but which already has a
    // row still gets its marks. Without a row there is nothing to mark.
    if (!row) continue;
    CATALOG_TRY(photo, find.int64(0));
    photo_ids[im.id_local] = photo;
    ++out.photos;

    const sql::Value values[] = {im.rating,
                                 flag_for(im.pick),
                                 label_for(im.label, notes),
                                 im.caption.value_or(""),
                                 im.creator.value_or(""),
                                 im.copyright.value_or(""),
                                 photo};
    CATALOG_CHECK(fill.run(values));

    const auto kw = keywords.find(im.id_local);
    const std::vector<std::string>& names = kw == keywords.end() ? kNone : kw->second;
    for (const std::string& name : names) {
      const sql::Value n[] = {name};
      CATALOG_CHECK(add_keyword.run(n));
      // The id is looked up instead of taken from the insert, because an ignored insert of an
      // existing keyword yields no new id.
      CATALOG_CHECK(keyword_id.rebind(n));
      CATALOG_TRY(found, keyword_id.step());
      if (!found) return err(CatalogError::sql("query returned no rows"));
      CATALOG_TRY(kid, keyword_id.int64(0));
      const sql::Value pair[] = {photo, kid};
      CATALOG_CHECK(link.run(pair));
      // Must directly follow link.run, as sqlite3_changes reports the latest write. It is 0 when
      // the photo already had the keyword, so only new links are counted.
      out.keyword_tags += static_cast<std::uint64_t>(sqlite3_changes(db));
    }

    std::string appended;
    for (const std::string& name : names) appended += name + " ";
    appended += im.caption.value_or("");
    // The search text gets the keywords and the caption in lower case. Trimming removes the space
    // after the last keyword, so a photo with neither ends up empty and is skipped.
    appended = text::to_lower(text::trim(appended));
    if (!appended.empty()) {
      const sql::Value v[] = {appended, photo};
      CATALOG_CHECK(search.run(v));
    }

    const sql::Value id[] = {photo};
    CATALOG_CHECK(edited.rebind(id));
    CATALOG_TRY(has_row, edited.step());
    if (!has_row) return err(CatalogError::sql("query returned no rows"));
    CATALOG_TRY(is_edited, edited.int64(0));
    // A photo already edited here keeps its own recipe; its Lightroom settings are not queued.
    if (is_edited == 0 && im.settings) out.pending.push_back({photo, *im.settings});
  }
  // Has to wait until the loop has filled photo_ids, and stays before the commit so that albums
  // and marks land together.
  CATALOG_TRY(albums, lr::import_collections(lrdb, catalog, photo_ids, notes));
  out.albums = albums;
  CATALOG_CHECK(tx.commit());
  return out;
}

// One photo's develop settings as a recipe ready to store.
struct Converted {
  std::vector<std::string> notes;
  bool edited = false;
  // Holds an empty placeholder unless edited is true, so edited must be tested before this is
  // used.
  Result<recipes::Ready, CatalogError> ready = recipes::Ready{};
};

// Runs on worker threads: it works only on its argument and its own result, and leaves the
// database and the shared notes to the caller.
Converted convert(const std::string& text) {
  auto converted = lightroom::crs::crs_to_recipe(lightroom::crs::crs_from_lua(text), true);
  Converted out;
  out.notes = std::move(converted.notes);
  // Settings that amount to no change still deliver their notes but need no stored recipe, so the
  // JSON text is not made for them.
  out.edited = Recipe::is_edited(converted.recipe);
  if (out.edited) out.ready = recipes::ready(converted.recipe);
  return out;
}

}  // namespace

Result<LightroomImportReport, CatalogError> Catalog::import_lrcat(
    const std::filesystem::path& lrcat) {
  CATALOG_TRY(lrconn, open_read_only(lrcat));
  // The connection has to stay open beyond the two reads below, because stage two reads the
  // collections through it.
  sqlite3* lrdb = lrconn.get();
  CATALOG_CHECK(check_catalog(lrdb));
  CATALOG_TRY(images, lr::read_images(lrdb));
  CATALOG_TRY(keywords, lr::read_keywords(lrdb));

  std::vector<std::filesystem::path> existing;
  for (const lr::LrImage& im : images)
    if (is_regular(im)) existing.push_back(im.path);
  LightroomImportReport report;
  lr::Notes notes;
  // Counts files that are not there as well as paths rejected as outside their root: 100 images
  // with 97 regular files give 3.
  report.missing = images.size() - existing.size();
  if (report.missing > 0) notes["file not found"] = report.missing;

  // Must come before marks_and_keywords, which finds photos by the rows created here.
  CATALOG_CHECK(import_files(existing));
  CATALOG_TRY(stage2, marks_and_keywords(lrdb, *this, images, keywords, notes));
  report.photos = stage2.photos;
  report.keyword_tags = stage2.keyword_tags;
  report.albums = stage2.albums;

  // Each recipe is stored in its own transaction, in image order; the
  // conversions and JSON texts of a run of photos are made in parallel first.
  std::optional<recipes::Store> store;
  const std::optional<std::string> label("From Lightroom");
  constexpr size_t kRun = 512;
  // One buffer is reused for every run, which limits how many converted recipes are in memory.
  // With 1000 pending photos the runs are 512 and 488.
  std::vector<Converted> run(std::min(kRun, stage2.pending.size()));
  for (size_t start = 0; start < stage2.pending.size(); start += kRun) {
    const size_t n = std::min(kRun, stage2.pending.size() - start);
    // Each task writes only its own slot, so no lock is needed. parallel_for returns when all
    // tasks are done, so the loop below sees finished results.
    tbb::parallel_for(size_t{0}, n,
                      [&](size_t i) { run[i] = convert(stage2.pending[start + i].settings); });
    for (size_t i = 0; i < n; ++i) {
      Converted& c = run[i];
      // Counted before the edited test, so a photo without a stored recipe still reports what was
      // left behind.
      for (const std::string& note : c.notes) lr::note(notes, note);
      if (!c.edited) continue;
      // Stops the import, but the recipes saved before this photo remain, each having had its own
      // transaction.
      if (!c.ready) return err(std::move(c.ready).error());
      // Opened at the first edited photo, so an import without edits never opens the store.
      if (!store) {
        CATALOG_TRY(opened, recipes::Store::open(conn.get()));
        store.emplace(std::move(opened));
      }
      CATALOG_CHECK(store->save(stage2.pending[start + i].photo, *c.ready, label));
      ++report.edits;
    }
  }
  for (const auto& [name, count] : notes)
    report.notes.push_back(name + " (" + std::to_string(count) + ")");
  return report;
}

}  // namespace quenlory
