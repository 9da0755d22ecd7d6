// Readers of a Lightroom Classic catalog: the table test, the images with
// their paths, marks, texts and develop settings, and the keyword names.
// Every optional table may be missing; odd values count as absent.
#include "catalog/lightroom/lrcat.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory::lightroom::lrcat {

namespace {

// SQLite's own column readers, each giving "absent" for the wrong kind.
std::string raw_text(const sql::Stmt& st, int col) {
  // The bytes are kept as they are because these texts become file paths: replacing invalid UTF-8
  // would name a different file. Text meant for display goes through opt_text instead.
  auto t = st.text(col);
  return t ? std::move(t).value() : std::string();
}

std::optional<std::string> opt_text(const sql::Stmt& st, int col) {
  auto t = st.text(col);
  if (!t) return std::nullopt;
  return text::lossy_utf8(*t);
}

// Rounded half away from zero, saturated to the 64-bit range; 0 for a non-number.
std::int64_t rounded(const sql::Stmt& st, int col) {
  if (st.is_null(col)) return 0;
  // A whole number is returned directly, since a detour through double would lose digits above
  // 2^53.
  if (auto i = st.int64(col)) return *i;
  auto r = st.real(col);
  if (!r || !std::isfinite(*r)) return 0;
  const double v = std::round(*r);
  // 9.2e18 lies just below the 64-bit limit of about 9.223e18, so whatever passes both tests can
  // be cast without overflow.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// Judges the text alone, without touching the disk. An absolute part, a NUL byte or a whole ".."
// component is refused: "2020/../x" leaves the root, while "a..b" does not.
bool leaves_root(std::string_view part) {
  if (part.find('\0') != std::string_view::npos) return true;
  if (!part.empty() && part.front() == '/') return true;
  size_t start = 0;
  while (start <= part.size()) {
    size_t end = part.find('/', start);
    if (end == std::string_view::npos) end = part.size();
    if (part.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Adds a slash only where one is lacking: "/photos/", "2024/" and "a.jpg" join to
// "/photos/2024/a.jpg". An empty folder, meaning the file sits directly in the root, is skipped.
void append_component(std::string& path, std::string_view part) {
  if (part.empty()) return;
  if (!path.empty() && path.back() != '/') path += '/';
  path += part;
}

// The column may hold plain text or a blob. Text must be valid UTF-8 or the settings count as
// absent; a blob goes through settings_from_blob.
std::optional<std::string> develop_settings(const sql::Stmt& st, int col) {
  if (auto t = st.text(col)) {
    if (text::is_valid_utf8(*t)) return std::move(t).value();
    return std::nullopt;
  }
  if (auto b = st.blob(col)) return settings_from_blob(*b);
  return std::nullopt;
}

}  // namespace

// Keeps a failed query apart from a missing table, which check_catalog relies on to report a
// locked file.
Result<bool, CatalogError> check_table(sqlite3* db, const std::string& name) {
  const sql::Value v[] = {name};
  CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE name = ?1", v));
  CATALOG_TRY(row, st.step());
  return row;
}

// For optional tables: a failed check counts as missing, and the reader goes on without that data.
bool has(sqlite3* db, const std::string& name) { return check_table(db, name).value_or(false); }

// Returns text only for a complete zlib stream of valid UTF-8 within the limit; damaged, truncated
// or oversized input gives none.
std::optional<std::string> inflate_text(std::string_view bytes, size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  // zlib counts input in 32 bits, so the size is capped rather than left to wrap around.
  zs.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  // Each pass yields up to 64 KB. Input that runs out early makes inflate return an error other
  // than Z_STREAM_END, which ends the loop and fails the test below.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof buf - zs.avail_out;
    // Checked before appending, so the output never grows past the limit however far the data
    // expands. The error code set here makes the final test fail.
    if (out.size() + got > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.append(buf, got);
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || !text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string settings_from_blob(std::string_view bytes) {
  // Tries the data after the first four bytes, then the whole blob. If neither inflates, the bytes
  // themselves are taken as text. A blob of four bytes or fewer skips the first attempt.
  for (size_t offset : {size_t{4}, size_t{0}}) {
    if (bytes.size() <= offset) continue;
    if (auto t = inflate_text(bytes.substr(offset))) return std::move(*t);
  }
  return text::lossy_utf8(bytes);
}

Result<std::vector<LrImage>, CatalogError> read_images(sqlite3* db) {
  // The query is built from the tables that exist. NULL stands in for each missing column, so the
  // column numbers read below stay fixed and masterImage is always column 11.
  const bool develop = has(db, "Adobe_imageDevelopSettings");
  const bool iptc = has(db, "AgLibraryIPTC");
  const bool creator = has(db, "AgHarvestedIptcMetadata") && has(db, "AgInternedIptcCreator");
  std::string q =
      "SELECT i.id_local, r.absolutePath, COALESCE(d.pathFromRoot, ''), "
      "COALESCE(f.idx_filename, f.baseName || '.' || f.extension), i.rating, i.pick, "
      "i.colorLabels, ";
  q += develop ? "s.text, " : "NULL, ";
  q += iptc ? "x.caption, x.copyright, " : "NULL, NULL, ";
  q += creator ? "ic.value, " : "NULL, ";
  q += "i.masterImage FROM Adobe_images i JOIN AgLibraryFile f ON f.id_local = i.rootFile "
       "JOIN AgLibraryFolder d ON d.id_local = f.folder "
       "JOIN AgLibraryRootFolder r ON r.id_local = d.rootFolder ";
  if (develop) q += "LEFT JOIN Adobe_imageDevelopSettings s ON s.image = i.id_local ";
  if (iptc) q += "LEFT JOIN AgLibraryIPTC x ON x.image = i.id_local ";
  if (creator)
    q += "LEFT JOIN AgHarvestedIptcMetadata h ON h.image = i.id_local "
         "LEFT JOIN AgInternedIptcCreator ic ON ic.id_local = h.creatorRef ";
  // Keeps one row per image even when a joined table holds several rows for it, and fixes the
  // image order that the later stages follow.
  q += "GROUP BY i.id_local ORDER BY i.id_local";

  CATALOG_TRY(st, sql::Stmt::prepare(db, q));
  std::vector<LrImage> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    CATALOG_TRY(id, st.int64(0));
    if (!st.is_null(11)) continue;  // a virtual copy
    LrImage im;
    im.id_local = id;
    const std::string root = raw_text(st, 1);
    const std::string folder = raw_text(st, 2);
    const std::string file = raw_text(st, 3);
    // The root must be an absolute path and the other two parts must stay below it. A failing
    // image stays in the list with an empty path, so that it is counted as missing.
    im.outside_root = root.empty() || root.front() != '/' || root.find('\0') != std::string::npos ||
                      leaves_root(folder) || leaves_root(file);
    if (!im.outside_root) {
      std::string path = root;
      append_component(path, folder);
      append_component(path, file);
      im.path = path;
    }
    // Limits the rating to 0 to 5: 4.5 rounds to 5, and NULL becomes 0.
    im.rating = std::clamp<std::int64_t>(rounded(st, 4), 0, 5);
    im.pick = rounded(st, 5);
    if (auto label = st.text(6)) im.label = text::to_lower(text::lossy_utf8(*label));
    im.settings = develop_settings(st, 7);
    im.caption = opt_text(st, 8);
    im.copyright = opt_text(st, 9);
    im.creator = opt_text(st, 10);
    out.push_back(std::move(im));
  }
}

// Loads the keyword tree first, then writes each tag as its path from the top, such as
// "Places|France|Paris". Missing tables give an empty result, and a read error ends that pass but
// keeps the rows already read.
Result<KeywordsByImage, CatalogError> read_keywords(sqlite3* db) {
  KeywordsByImage out;
  if (!has(db, "AgLibraryKeyword") || !has(db, "AgLibraryKeywordImage")) return out;
  struct Entry {
    std::optional<std::string> name;
    std::optional<std::int64_t> parent;
  };
  std::unordered_map<std::int64_t, Entry> tree;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT id_local, name, parent FROM AgLibraryKeyword"));
    while (true) {
      auto row = st.step();
      if (!row || !*row) break;
      auto id = st.int64(0);
      auto name = st.opt_text(1);
      auto parent = st.opt_int64(2);
      if (!id || !name || !parent) continue;
      if (*name) **name = text::lossy_utf8(**name);
      tree[*id] = Entry{std::move(*name), *parent};
    }
  }
  CATALOG_TRY(st, sql::Stmt::prepare(db, "SELECT image, tag FROM AgLibraryKeywordImage"));
  while (true) {
    auto row = st.step();
    if (!row || !*row) break;
    auto image = st.int64(0);
    auto tag = st.int64(1);
    if (!image || !tag) continue;
    auto it = tree.find(*tag);
    if (it == tree.end() || !it->second.name) continue;
    // The views point into names owned by tree, which must not change while levels is in use.
    std::deque<std::string_view> levels{*it->second.name};
    const Entry* cur = &it->second;
    // The limit of 20 parents ends the walk even if the parent links form a circle.
    for (int added = 0; added < 20 && cur->parent; ++added) {
      auto p = tree.find(*cur->parent);
      // A parent without a name ends the path and is not part of it.
      if (p == tree.end() || !p->second.name) break;
      levels.push_front(*p->second.name);
      cur = &p->second;
    }
    std::string joined;
    for (size_t i = 0; i < levels.size(); ++i) {
      if (i) joined += '|';
      std::string level(levels[i]);
      // The bar separates levels, so one inside a name is replaced: "A|B" under "Places" becomes
      // "Places|A/B", not three levels.
      std::replace(level.begin(), level.end(), '|', '/');
      joined += level;
    }
    const std::string_view trimmed = text::trim(joined);
    if (!trimmed.empty()) out[*image].emplace_back(trimmed);
  }
  return out;
}

void note(Notes& notes, const std::string& name) { ++notes[name]; }

}  // namespace quenlory::lightroom::lrcat

namespace quenlory {

// The notes already carry their counts, so they are only joined: ". Not brought over: file not
// found (3), masks (2)". Without notes the sentence ends after the keyword tags.
std::string LightroomImportReport::summary() const {
  std::string s = "Lightroom: " + std::to_string(photos) + " photos, " + std::to_string(edits) +
                  " edits, " + std::to_string(albums) + " albums, " + std::to_string(keyword_tags) +
                  " keyword tags";
  if (!notes.empty()) {
    s += ". Not brought over: ";
    for (size_t i = 0; i < notes.size(); ++i) {
      if (i) s += ", ";
      s += notes[i];
    }
  }
  return s;
}

}  // namespace quenlory
