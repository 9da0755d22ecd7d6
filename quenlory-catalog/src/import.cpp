// Photo import: choose the new paths, probe them in parallel, then write all
// rows, keywords and search texts in one transaction and stack RAW twins.
#include "catalog/import.h"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <unordered_map>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory {

namespace import {

namespace {

// Brings new files into the catalog and stacks RAW photos with their image twins. import_files
// drops repeated and known paths, then probe_files reads the rest in parallel without touching the
// database. The rows are then written one after another in a single transaction, with search texts
// queued in Writers and flushed in batches. stack_twins comes last because it queries the rows
// just inserted. A path that probe_one refuses, for lack of a known extension or a working stat,
// appears neither as added nor as skipped in the report.
std::optional<ProbeResult> probe_one(const std::filesystem::path& path, std::int64_t now) {
  const auto file = path.filename();
  if (file.empty() || file == "." || file == "..") return std::nullopt;
  const std::string& raw_name = file.native();
  const auto dot = raw_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view raw_ext = std::string_view(raw_name).substr(dot + 1);
  if (!text::is_valid_utf8(raw_ext)) return std::nullopt;
  const auto kind = kind_for_ext(raw_ext);
  if (!kind) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;

  ProbeResult r;
  r.kind = *kind;
  r.ext = text::ascii_lower(raw_ext);
  r.bytes = static_cast<std::uint64_t>(st.st_size);
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1000000;
  r.mtime = st.st_mtim.tv_sec < 0 ? now : mtime;
  r.path = text::lossy_utf8(path.native());
  r.name = text::lossy_utf8(raw_name);
  r.folder = text::lossy_utf8(path.parent_path().native());
  auto hash = fast_hash(path, r.bytes);
  if (hash) r.hash = std::move(hash).value();
  r.meta = probe_file(path);
  r.sidecar = xmp::read_sidecar(path);
  return r;
}

}  // namespace

// Each task writes only its own slot, so no lock is needed and the order of candidates survives
// whichever task ends first. Refused files are squeezed out, so result positions need not match
// candidate positions.
std::vector<ProbeResult> probe_files(const std::vector<std::filesystem::path>& candidates,
                                     std::int64_t now) {
  std::vector<std::optional<ProbeResult>> slots(candidates.size());
  tbb::parallel_for(size_t{0}, candidates.size(),
                    [&](size_t i) { slots[i] = probe_one(candidates[i], now); });
  std::vector<ProbeResult> out;
  out.reserve(candidates.size());
  for (auto& s : slots) {
    if (s) out.push_back(std::move(*s));
  }
  return out;
}

// Groups the folder's photos by lower-cased stem, so IMG_1.CR2 and img_1.jpg meet under img_1. A
// group is stacked only if it has a raw, an image and at least one id from new_ids.
Result<void, CatalogError> stack_twins(sqlite3* conn, const std::string& folder,
                                       const std::unordered_set<std::int64_t>& new_ids) {
  if (new_ids.empty()) return {};
  struct Member {
    std::int64_t id;
    std::string kind;
    std::optional<std::int64_t> stack;
  };
  std::unordered_map<std::string, std::vector<Member>> groups;
  {
    const sql::Value v[] = {folder};
    CATALOG_TRY(st, sql::Stmt::prepare(conn,
                                       "SELECT id, name, kind, stack FROM photo WHERE folder = ?1 "
                                       "AND copy_of IS NULL AND kind <> 'video' ORDER BY id",
                                       v));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      CATALOG_TRY(id, st.int64(0));
      CATALOG_TRY(name, st.text(1));
      CATALOG_TRY(kind, st.text(2));
      CATALOG_TRY(stack, st.opt_int64(3));
      groups[text::to_lower(text::file_stem(name))].push_back({id, std::move(kind), stack});
    }
  }
  for (const auto& [key, members] : groups) {
    const Member* raw = nullptr;
    bool has_new = false, has_image = false;
    for (const auto& m : members) {
      // Rows arrive by id, so this is the raw with the lowest id.
      if (m.kind == "raw" && !raw) raw = &m;
      has_new = has_new || new_ids.count(m.id);
      has_image = has_image || m.kind == "image";
    }
    // Groups without a new photo are left alone, so an import does not restack older photos.
    if (!raw || members.size() < 2 || !has_new || !has_image) continue;
    // An existing stack of the raw is reused, otherwise its own id names the stack: raw 7 and
    // image 8, both unstacked, get stack 7.
    const std::int64_t stack = raw->stack.value_or(raw->id);
    for (const auto& m : members) {
      // A member that is already in a stack stays there, even if it is a different one.
      if (m.stack) continue;
      CATALOG_CHECK(sql::exec(conn, "UPDATE photo SET stack = ?1 WHERE id = ?2", {stack, m.id}));
    }
  }
  return {};
}

}  // namespace import

// Paths come back as stored, after lossy UTF-8 conversion, so a caller must convert its paths the
// same way before looking them up.
Result<std::unordered_set<std::string>, CatalogError> Catalog::cataloged_paths() {
  CATALOG_TRY(st, sql::Stmt::prepare(conn.get(), "SELECT path FROM photo WHERE copy_of IS NULL"));
  std::unordered_set<std::string> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    CATALOG_TRY(p, st.text(0));
    out.insert(std::move(p));
  }
}

namespace {

// The keyword id is looked up by name because an ignored insert does not set the last row id.
Result<void, CatalogError> link_keyword(sqlite3* db, std::int64_t photo, const std::string& name) {
  CATALOG_CHECK(sql::exec(db, "INSERT OR IGNORE INTO keyword(name) VALUES (?1)", {name}));
  CATALOG_TRY(kw, sql::query_int(db, "SELECT id FROM keyword WHERE name = ?1", {name}));
  return sql::exec(db, "INSERT OR IGNORE INTO photo_keyword(photo, keyword) VALUES (?1, ?2)",
                   {photo, kw});
}

// Search texts go in with many rows a statement: each statement that
// touches the text index ends with the index writing out what it holds.
constexpr size_t kTextRows = 256;

// pending is a flat run of id and text pairs. Three rows make six values, the loop runs for 2 and
// 4, and the statement ends up with three value groups. The queue is cleared only after the insert
// has succeeded.
Result<void, CatalogError> insert_texts(sqlite3* db, std::vector<sql::Value>& pending) {
  if (pending.empty()) return {};
  std::string text = "INSERT INTO photo_text(id, text) VALUES (?, ?)";
  for (size_t i = 2; i < pending.size(); i += 2) text += ", (?, ?)";
  CATALOG_TRY(st, sql::Stmt::prepare(db, text, pending));
  CATALOG_TRY(done, st.step());
  (void)done;
  pending.clear();
  return {};
}

// The statements run once per file, prepared once per import, and the
// search texts waiting for their statement.
struct Writers {
  sql::Stmt photo;
  // Alternates photo id and search text, so its length is twice the number of waiting rows.
  std::vector<sql::Value> texts;
};

Result<Writers, CatalogError> prepare_writers(sqlite3* db) {
  CATALOG_TRY(photo,
              sql::Stmt::compile(
                  db,
                  "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, "
                  "orientation, bytes, mtime, hash, dhash, taken, day, added, batch, camera, "
                  "lens, iso, aperture, shutter, focal, rating, label) VALUES (?1, ?2, ?3, "
                  "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                  "?20, ?21, ?22, ?23, ?24, ?25)"));
  return Writers{std::move(photo), {}};
}

// Writes the photo row, then the sidecar fields and keywords, but only queues the search text. The
// caller must call insert_texts once more after the last photo.
Result<std::int64_t, CatalogError> insert_photo(sqlite3* db, Writers& w,
                                                const import::ProbeResult& f, std::int64_t now,
                                                std::int64_t batch) {
  const auto& m = f.meta;
  // Empty without a capture time, and also when day_of finds the year out of its range.
  const std::optional<std::string> day = m.taken ? day_of(*m.taken) : std::nullopt;
  // Bound by position: the order must match the column list in prepare_writers, from path as ?1 to
  // label as ?25.
  const sql::Value values[] = {
      f.path,
      f.name,
      name_key(f.name),
      f.ext,
      f.folder,
      std::string(photo_kind_name(f.kind)),
      static_cast<std::int64_t>(m.width),
      static_cast<std::int64_t>(m.height),
      static_cast<std::int64_t>(m.orientation),
      static_cast<std::int64_t>(f.bytes),
      f.mtime,
      f.hash,
      std::monostate{},  // the probe gives no difference hash; the duplicate search fills it
      sql::opt(m.taken),
      sql::opt(day),
      now,
      batch,
      m.camera,
      m.lens,
      sql::opt(m.iso),
      sql::opt(m.aperture),
      sql::opt(m.shutter),
      sql::opt(m.focal),
      static_cast<std::int64_t>(f.sidecar ? f.sidecar->rating : 0),
      f.sidecar ? f.sidecar->label : std::string(),
  };
  CATALOG_CHECK(w.photo.run(values));
  // Must be read here, because the inserts in link_keyword change the connection's last row id.
  const std::int64_t id = sqlite3_last_insert_rowid(db);

  std::string keywords;
  if (const auto& s = f.sidecar) {
    // Runs only with a sidecar; an empty flag is stored as the word none.
    CATALOG_CHECK(sql::exec(db,
                            "UPDATE photo SET title = ?1, caption = ?2, creator = ?3, copyright = "
                            "?4, flag = ?5 WHERE id = ?6",
                            {s->title, s->caption, s->creator, s->copyright,
                             s->flag.empty() ? std::string("none") : s->flag, id}));
    for (const auto& k : s->keywords) {
      CATALOG_CHECK(link_keyword(db, id, k));
      if (!keywords.empty()) keywords += ' ';
      keywords += k;
    }
  }
  std::string search = text::to_lower(f.name) + " " + text::to_lower(m.camera) + " " +
                       text::to_lower(m.lens) + " " + text::to_lower(keywords);
  w.texts.emplace_back(id);
  w.texts.emplace_back(std::move(search));
  // Two values per row, so the flush comes at 512 values, which is 256 photos.
  if (w.texts.size() >= 2 * kTextRows) CATALOG_CHECK(insert_texts(db, w.texts));
  return id;
}

}  // namespace

// All photos of one call share one batch number and one added time.
Result<ImportReport, CatalogError> Catalog::import_files(
    const std::vector<std::filesystem::path>& paths) {
  const std::int64_t now = sql::now_ms();
  CATALOG_TRY(known, cataloged_paths());
  std::unordered_set<std::string> seen;
  std::vector<std::filesystem::path> candidates;
  for (const auto& p : paths) {
    auto text = text::lossy_utf8(p.native());
    // The insert comes first, so a known path is also recorded in seen, which the skipped count
    // relies on.
    if (!seen.insert(text).second || known.count(text)) continue;
    candidates.push_back(p);
  }
  ImportReport report;
  // Counts distinct paths already in the catalog, not repeats: for a, a, b with b known, seen has
  // 2, candidates 1, and skipped is 1.
  report.skipped = seen.size() - candidates.size();
  if (candidates.empty()) return report;

  sqlite3* db = conn.get();
  // On an empty table MAX is NULL and counts as 0, so the first batch is 1.
  CATALOG_TRY(batch, sql::query_int(db, "SELECT COALESCE(MAX(batch), 0) + 1 FROM photo"));
  // Files are read before the transaction begins, so slow disk work does not prolong it.
  const auto files = import::probe_files(candidates, now);

  CATALOG_TRY(tx, sql::Transaction::begin(db));
  CATALOG_TRY(writers, prepare_writers(db));
  std::unordered_set<std::string> folders;
  for (const auto& f : files) {
    CATALOG_TRY(id, insert_photo(db, writers, f, now, batch));
    folders.insert(f.folder);
    report.added.push_back(id);
  }
  // Flushes the last, partly filled batch: of 300 photos, 256 went out during the loop and 44 go
  // here.
  CATALOG_CHECK(insert_texts(db, writers.texts));
  const std::unordered_set<std::int64_t> new_ids(report.added.begin(), report.added.end());
  for (const auto& folder : folders) CATALOG_CHECK(import::stack_twins(db, folder, new_ids));
  CATALOG_CHECK(tx.commit());
  return report;
}

}  // namespace quenlory
