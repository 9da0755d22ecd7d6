// keyword_photo(photo, 'id,id,...'): whether the photo carries one of the
// listed keywords. The photos of the list are read once per statement into a
// sorted list, so a rule costs a binary search per photo instead of a
// temporary index built and searched by SQLite.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/smart.h"

namespace quenlory::smart {

namespace {

using PhotoSet = std::vector<std::int64_t>;

std::vector<std::int64_t> parse_ids(std::string_view text) {
  std::vector<std::int64_t> out;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (ec == std::errc() && end == part.data() + part.size()) out.push_back(id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// The photos linked to any of `keywords`, sorted and unique; false when a read fails.
bool read_photos(sqlite3* db, const std::vector<std::int64_t>& keywords, PhotoSet& out) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT photo FROM photo_keyword WHERE keyword = ?1", -1, &st,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  bool ok = true;
  for (std::int64_t k : keywords) {
    sqlite3_bind_int64(st, 1, k);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
      ok = false;
      break;
    }
  }
  sqlite3_finalize(st);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return ok;
}

void keyword_photo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* set = static_cast<PhotoSet*>(sqlite3_get_auxdata(ctx, 1));
  bool fresh = false;
  if (!set) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    set = new PhotoSet;
    if (!read_photos(sqlite3_context_db_handle(ctx),
                     parse_ids(text ? std::string_view(text) : std::string_view()), *set)) {
      delete set;
      sqlite3_result_error(ctx, "the keyword links could not be read", -1);
      return;
    }
    fresh = true;
  }
  // As "photo IN (...)": no match over an empty list, unknown for a NULL photo.
  if (set->empty()) {
    sqlite3_result_int(ctx, 0);
  } else if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
  } else {
    sqlite3_result_int(
        ctx, std::binary_search(set->begin(), set->end(), sqlite3_value_int64(argv[0])) ? 1 : 0);
  }
  // Last: SQLite may free the list at once.
  if (fresh) sqlite3_set_auxdata(ctx, 1, set, [](void* p) { delete static_cast<PhotoSet*>(p); });
}

}  // namespace

bool register_keyword_photo(sqlite3* db) {
  return sqlite3_create_function_v2(db, "keyword_photo", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                    nullptr, keyword_photo, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace quenlory::smart
