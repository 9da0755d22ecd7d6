// The library query as one SELECT with bound values, stack collapsing and
// keywords; and the counts, folders, distinct values and exposure bounds.
#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "catalog/album_scope.h"
#include "catalog/catalog.h"
#include "catalog/photo_row.h"
#include "catalog/smart.h"
#include "text_util.h"

namespace quenlory {

namespace {

// Builds the library query as SQL text with bound values, and reads summaries of the photo table.
// scope_condition and filters append to one Builder; query_photos joins the conditions with AND,
// collects the photos, collapses stacks and adds keywords. The marks are plain '?', so values must
// be added in the order their marks appear in the text. counts repeats several scope conditions,
// and a change to one needs the same change in the other. The week here is 7 × 86,400,000
// milliseconds.
constexpr std::int64_t kWeekMs = 604'800'000;

// "-MM-DD" of today in UTC.
std::string today_month_day() {
  const std::time_t t = static_cast<std::time_t>(sql::now_ms() / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  // tm_mon counts from 0, so 5 March gives "-03-05".
  std::snprintf(buf, sizeof buf, "-%02d-%02d", tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

using smart::like_escape;

// Conditions and values grow together: the number and order of values must match the '?' marks
// over all conditions.
struct Builder {
  std::vector<std::string> conditions;
  std::vector<sql::Value> values;
  void add(std::string cond, std::initializer_list<sql::Value> v = {}) {
    conditions.push_back(std::move(cond));
    values.insert(values.end(), v);
  }
};

// Each scope adds exactly one condition, which also settles whether trashed photos show; only the
// Trash scope lists them.
void scope_condition(sqlite3* db, const LibraryScope& s, Builder& b) {
  using K = LibraryScope::Kind;
  switch (s.kind) {
    case K::All:
      return b.add("p.trashed = 0");
    case K::Recent:
      return b.add("p.trashed = 0 AND p.added >= ?", {sql::now_ms() - kWeekMs});
    case K::LastImport:
      // The newest batch is sought among photos not in the trash, so trashing a whole import makes
      // the one before it the last import.
      return b.add(
          "p.trashed = 0 AND p.batch = (SELECT COALESCE(MAX(batch), 0) FROM photo WHERE trashed = "
          "0)");
    case K::Favorites:
      return b.add("p.trashed = 0 AND p.favorite = 1");
    case K::Edited:
      return b.add("p.trashed = 0 AND p.edited = 1");
    case K::OnThisDay:
      // Compares only the end of the day text, so "2021-03-05" and "2024-03-05" both match on 5
      // March.
      return b.add("p.trashed = 0 AND p.day LIKE '%' || ?", {today_month_day()});
    case K::Trash:
      return b.add("p.trashed = 1");
    case K::Folder:
      if (!s.subfolders) return b.add("p.trashed = 0 AND p.folder = ?", {s.text});
      // LIKE narrows through the index; the prefix test makes it exact and
      // case-sensitive, so "_", "%" and letter case in names match only themselves.
      return b.add(
          "p.trashed = 0 AND (p.folder = ? OR (p.folder LIKE ? ESCAPE '\\' AND substr(p.folder, "
          "1, length(?)) = ?))",
          {s.text, like_escape(s.text) + "/%", s.text + "/", s.text + "/"});
    case K::Album: {
      auto c = smart::album_scope_sql(db, s.id, 0);
      // The parentheses keep an OR inside the album's condition from escaping the trash test.
      b.conditions.push_back("p.trashed = 0 AND (" + c.sql + ")");
      for (auto& v : c.values) b.values.push_back(std::move(v));
      return;
    }
    case K::Person:
      return b.add(
          "p.trashed = 0 AND EXISTS(SELECT 1 FROM face f WHERE f.photo = p.id AND f.person = ? AND "
          "f.hidden = 0)",
          {s.id});
    case K::Date:
      // An empty date stands for the photos without a day.
      if (s.text.empty()) return b.add("p.trashed = 0 AND (p.day IS NULL OR p.day = '')");
      // A year, a month or a full day all work: "2024" matches "2024-03-05" through the LIKE, a
      // full day through the equality. The dash keeps "2024-1" from matching "2024-10-02".
      return b.add("p.trashed = 0 AND (p.day = ? OR p.day LIKE ? || '-%')", {s.text, s.text});
  }
}

void filters(const PhotoQuery& q, Builder& b) {
  if (q.flag) b.add("p.flag = ?", {std::string(pick_flag_name(*q.flag))});
  // Asking for unrated photos overrides a minimum rating; both together could match nothing.
  if (q.unrated_only) {
    b.add("p.rating = 0");
  } else if (q.min_rating > 0) {
    b.add("p.rating >= ?", {static_cast<std::int64_t>(q.min_rating)});
  }
  if (q.label) b.add("p.label = ?", {*q.label});
  if (q.edited_only) b.add("p.edited = 1");
  if (q.camera) b.add("p.camera = ?", {*q.camera});
  if (q.lens) b.add("p.lens = ?", {*q.lens});
  // The whole stored name must match, so "Places" does not find photos tagged "Places|Rome".
  if (q.keyword) {
    b.add(
        "EXISTS(SELECT 1 FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo "
        "= p.id AND k.name = ?)",
        {*q.keyword});
  }
  if (q.day) b.add("(p.day = ? OR p.day LIKE ? || '-%')", {*q.day, *q.day});
  // Both ends of a range are included. A NULL value fails BETWEEN, so photos without that exposure
  // value drop out once its range is set.
  const std::pair<const char*, const std::optional<Range>*> ranges[] = {
      {"p.iso", &q.iso}, {"p.aperture", &q.aperture}, {"p.focal", &q.focal}};
  for (const auto& [column, range] : ranges) {
    if (*range)
      b.add(std::string(column) + " BETWEEN ? AND ?", {(*range)->first, (*range)->second});
  }
  const auto text = std::string(text::trim(q.text));
  if (text.empty()) return;
  // Texts under three characters are matched against name and camera only; longer ones go to the
  // full-text index. query_photos repeats this limit, and the two must agree.
  if (text::char_count(text) < 3) {
    b.add("(p.name LIKE '%' || ? || '%' OR p.camera LIKE '%' || ? || '%')", {text, text});
    return;
  }
  // The text becomes one quoted phrase, so words and signs such as OR or * lose their meaning as
  // search operators. Quotes inside are doubled: a "b" becomes "a ""b""".
  std::string phrase = "\"";
  for (char c : text) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
  b.add("p.id IN (SELECT rowid FROM photo_fts WHERE photo_fts MATCH ?)", {phrase + "\""});
}

// A column name cannot be bound as a value, so it is chosen from fixed names here. The last return
// serves values outside the enum.
const char* sort_column(PhotoSort s) {
  switch (s) {
    case PhotoSort::Taken:
      return "p.taken";
    case PhotoSort::Added:
      return "p.added";
    case PhotoSort::Name:
      return "p.name_key";
    case PhotoSort::Rating:
      return "p.rating";
    case PhotoSort::Edited:
      return "p.edited_at";
  }
  return "p.taken";
}

// One photo per stack: its top photo when that is in the list, else the first
// member met. Done in place, keeping the order.
void collapse_stacks(std::vector<Photo>& photos) {
  // A stack is named by the id of its top photo. If 7, 5 and 9 are listed and belong to stack 5,
  // only 5 stays; if 5 is not listed, 7 stays as the first member met.
  std::unordered_set<std::int64_t> stacks;
  for (const auto& p : photos) {
    if (p.stack) stacks.insert(*p.stack);
  }
  if (stacks.empty()) return;
  std::unordered_set<std::int64_t> tops, shown;
  for (const auto& p : photos) {
    if (stacks.count(p.id)) tops.insert(p.id);
  }
  std::erase_if(photos, [&](const Photo& p) {
    // Photos outside a stack stay.
    if (!p.stack) return false;
    if (tops.count(*p.stack)) return p.id != *p.stack;
    return !shown.insert(*p.stack).second;
  });
}

}  // namespace

Result<std::vector<Photo>, CatalogError> Catalog::query_photos(const PhotoQuery& q) {
  sqlite3* db = conn.get();
  Builder b;
  scope_condition(db, q.scope, b);
  filters(q, b);
  // With a text search the few matching ids drive the statement; left to
  // itself SQLite walks the whole sort index and tests every photo.
  const bool fts = text::char_count(text::trim(q.text)) >= 3;
  std::string text = "SELECT " + std::string(kPhotoColumns) + " FROM photo p" +
                     (fts ? " NOT INDEXED" : "") + " WHERE ";
  for (size_t i = 0; i < b.conditions.size(); ++i) {
    if (i) text += " AND ";
    text += b.conditions[i];
  }
  const char* dir = q.descending ? " DESC" : " ASC";
  // The id breaks ties in the same direction, so photos with equal sort values keep a fixed order.
  text += std::string(" ORDER BY ") + sort_column(q.sort) + dir + ", p.id" + dir;
  CATALOG_TRY(st, sql::Stmt::prepare(db, text, b.values));
  CATALOG_TRY(photos, collect_photos(st));
  // Collapsing comes first, so keywords are copied only for the photos that remain.
  if (!q.expand_stacks) collapse_stacks(photos);
  CATALOG_CHECK(attach_keywords(db, photos));
  return photos;
}

// Counts single photos, not stacks, so a number can exceed the length of the collapsed list for
// the same scope.
Result<LibraryCounts, CatalogError> Catalog::counts() {
  sqlite3* db = conn.get();
  LibraryCounts c;
  const std::int64_t since = sql::now_ms() - kWeekMs;
  CATALOG_TRY(all, sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 0"));
  c.all = all;
  CATALOG_TRY(
      recent,
      sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND added >= ?1", {since}));
  c.recent = recent;
  CATALOG_TRY(last,
              sql::query_int(db,
                             "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND batch = (SELECT "
                             "COALESCE(MAX(batch), 0) FROM photo WHERE trashed = 0)"));
  c.last_import = last;
  CATALOG_TRY(fav,
              sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND favorite = 1"));
  c.favorites = fav;
  CATALOG_TRY(edited,
              sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND edited = 1"));
  c.edited = edited;
  CATALOG_TRY(
      day, sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND day LIKE '%' || ?1",
                          {today_month_day()}));
  c.on_this_day = day;
  CATALOG_TRY(trash, sql::query_int(db, "SELECT COUNT(*) FROM photo WHERE trashed = 1"));
  c.trash = trash;
  return c;
}

Result<std::vector<FolderCount>, CatalogError> Catalog::folders() {
  // "+trashed" keeps the planner on the covering folder index, already in
  // folder order, instead of a trashed index and a sort.
  CATALOG_TRY(st,
              sql::Stmt::prepare(conn.get(),
                                 "SELECT folder, COUNT(*) FROM photo WHERE +trashed = 0 GROUP BY "
                                 "folder ORDER BY folder"));
  std::vector<FolderCount> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    CATALOG_TRY(folder, st.text(0));
    CATALOG_TRY(count, st.int64(1));
    const std::filesystem::path p(folder);
    const auto last = p.filename();
    // The last part of the path serves as the name: "/a/b" shows as "b". A path without a usable
    // last part, such as "/", shows in full.
    const bool plain = !last.empty() && last != "." && last != "..";
    auto name = plain ? text::lossy_utf8(last.native()) : folder;
    out.push_back({std::move(folder), std::move(name), count});
  }
}

// Runs the given SQL as it stands and keeps the first column of each row. A failure returns the
// values read up to then, without an error.
std::vector<std::string> Catalog::distinct_values(const std::string& text) {
  std::vector<std::string> out;
  auto st = sql::Stmt::prepare(conn.get(), text);
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) return out;
    if (auto v = st->text(0)) out.push_back(std::move(v).value());
  }
}

// Values of zero or less are left out, so they do not pull the lower bound down. A column whose
// query fails keeps an empty range while the others are still read.
ExposureBounds Catalog::exposure_bounds() {
  ExposureBounds b;
  const std::pair<const char*, std::optional<Range>*> columns[] = {
      {"iso", &b.iso}, {"aperture", &b.aperture}, {"focal", &b.focal}};
  for (const auto& [column, out] : columns) {
    const std::string c = column;
    auto st =
        sql::Stmt::prepare(conn.get(), "SELECT MIN(" + c + "), MAX(" + c +
                                           ") FROM photo WHERE trashed = 0 AND " + c + " > 0");
    if (!st) continue;
    auto row = st->step();
    if (!row || !*row) continue;
    auto lo = st->opt_real(0);
    auto hi = st->opt_real(1);
    // MIN and MAX give one row even when no photo qualifies, with NULL in both fields; the range
    // then stays empty.
    if (lo && hi && *lo && *hi) *out = Range{**lo, **hi};
  }
  return b;
}

}  // namespace quenlory
