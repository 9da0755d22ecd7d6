// Backups: consistent copies of the catalog written beside it under
// "Backups", listed newest first, made on a schedule, checked for damage, and
// restored into the open catalog through SQLite's online backup.
#include "catalog/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "catalog/sql.h"
#include "platform/no_replace.h"
#include "text_util.h"

namespace quenlory {

namespace backup {

// Makes, lists, schedules, checks and restores copies of the catalog. New copies go through
// write_copy, which gives a file its final name only once it is complete and synced, so the list
// does not show half-written ones. A restore checks the source, saves the current catalog, then
// overwrites the pages of the open connection and migrates the result.
Result<void, std::string> integrity_check(sqlite3* conn) {
  auto st = sql::Stmt::prepare(conn, "PRAGMA integrity_check");
  if (!st) return err(std::move(st).error().message);
  std::vector<std::string> rows;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    if (auto t = st->text(0)) rows.push_back(std::move(t).value());
  }
  // SQLite reports a sound database as the single row "ok"; anything else, even no rows, is
  // returned as an error with the rows joined by "; ".
  if (rows.size() == 1 && rows[0] == "ok") return {};
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : "; ") + r;
  return err(std::move(out));
}

}  // namespace backup

namespace {

struct ConnCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Owned = std::unique_ptr<sqlite3, ConnCloser>;

// A catalog given as a bare file name has an empty parent path, so the current folder stands in
// for it.
std::filesystem::path backup_folder(const std::filesystem::path& catalog) {
  const auto parent = catalog.parent_path();
  return (parent.empty() ? std::filesystem::path(".") : parent) / "Backups";
}

// Fixed-width fields make the text order of stamps their time order. For example, 1700000000123 ms
// gives "2023-11-14-221320.123".
std::string utc_stamp() {
  const auto ms = sql::now_ms();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d-%02d%02d%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// A name beside `dest` that the backup list skips (its extension is not "sqlite").
std::filesystem::path temporary_name(const std::filesystem::path& dest) {
  // The process id separates concurrent processes and the counter separates calls within one, so
  // two copies do not share a temporary file.
  static std::atomic<unsigned> counter{0};
  return dest.parent_path() / ("." + dest.filename().string() + "." + std::to_string(::getpid()) +
                               "-" + std::to_string(counter++) + ".partial");
}

void remove_with_side_files(const std::filesystem::path& p) {
  std::error_code ec;
  // Removal is best effort: a side file that does not exist is normal, and errors are ignored.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    std::filesystem::remove(p.string() + suffix, ec);
}

Result<void, CatalogError> sync_file(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(CatalogError::io(std::strerror(errno)));
  const bool ok = ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno.
  const int e = errno;
  ::close(fd);
  if (!ok) return err(CatalogError::io(std::strerror(e)));
  return {};
}

Result<Owned, CatalogError> open_file(const std::filesystem::path& p, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(p.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a handle even when opening fails, so it is owned before rc is
  // checked, and the error is read while it is still open.
  Owned db(raw);
  if (rc != SQLITE_OK) return err(sql::last_error(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

// Copies every page of `from` into `to` under SQLite's locks; an error rolls
// the destination back.
Result<void, CatalogError> copy_pages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) return err(sql::last_error(to));
  // The argument -1 copies all remaining pages in one step. Success is SQLITE_DONE, not SQLITE_OK,
  // and finish must run whatever the step returned, to release the backup object.
  const int step = sqlite3_backup_step(b, -1);
  const int done = sqlite3_backup_finish(b);
  if (step != SQLITE_DONE) return err(CatalogError::sql(sqlite3_errstr(step)));
  if (done != SQLITE_OK) return err(sql::last_error(to));
  return {};
}

// The page-by-page copy, which also copies a file that VACUUM cannot read.
Result<void, CatalogError> page_copy(sqlite3* from, const std::filesystem::path& dest) {
  CATALOG_TRY(out, open_file(dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  CATALOG_CHECK(copy_pages(from, out.get()));
  // A copy of a log-mode catalog would still say so; a backup is one plain file.
  CATALOG_CHECK(sql::batch(out.get(), "PRAGMA journal_mode = DELETE;"));
  // Plain sqlite3_close reports a connection that is still busy, where the deleter's
  // sqlite3_close_v2 would defer the close. The file must be closed before write_copy syncs and
  // renames it.
  if (sqlite3_close(out.release()) != SQLITE_OK) return err(CatalogError::io("close failed"));
  return {};
}

// Writes a copy to a temporary name, syncs it and moves it to `dest` without
// replacing anything; a failure leaves no file behind.
Result<void, CatalogError> write_copy(sqlite3* conn, const std::filesystem::path& dest,
                                      bool pages) {
  const auto parent = dest.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return err(CatalogError::io(ec.message()));
  }
  const auto tmp = temporary_name(dest);
  // The lambda gathers every failure into one result, so the cleanup below covers all of them.
  auto written = [&]() -> Result<void, CatalogError> {
    if (pages) {
      CATALOG_CHECK(page_copy(conn, tmp));
    } else {
      // VACUUM INTO refuses a target that already has content, which the fresh temporary name
      // avoids.
      CATALOG_CHECK(sql::exec(conn, "VACUUM INTO ?1", {text::lossy_utf8(tmp.native())}));
    }
    // Syncing before the rename keeps the final name from pointing at contents that a power loss
    // could still drop.
    CATALOG_CHECK(sync_file(tmp));
    auto moved = platform::rename_no_replace(tmp, dest);
    if (!moved) return err(CatalogError::io(moved.error()));
    return {};
  }();
  if (!written) {
    remove_with_side_files(tmp);
    return written;
  }
  if (!parent.empty()) {
    // The rename is recorded in the folder, so the folder is synced too. This is best effort, as
    // the copy is already in place.
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return {};
}

// Rows of the 'catalog' module in the migration table; 0 without the table.
Result<std::int64_t, CatalogError> catalog_steps(sqlite3* db) {
  // Counting rows in a table that does not exist would be an error, so its presence is checked
  // first.
  CATALOG_TRY(has, sql::query_int(db,
                                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                  "name = 'migration'"));
  if (has == 0) return std::int64_t{0};
  return sql::query_int(db, "SELECT COUNT(*) FROM migration WHERE module = 'catalog'");
}

}  // namespace

Result<void, CatalogError> Catalog::backup_to(const std::filesystem::path& dest) {
  return write_copy(conn.get(), dest, false);
}

Result<std::filesystem::path, CatalogError> Catalog::create_backup(const std::string& label) {
  const auto dest = backup_folder(path) / ("catalog-" + utc_stamp() + "-" + label + ".sqlite");
  CATALOG_CHECK(backup_to(dest));
  return dest;
}

std::vector<BackupInfo> Catalog::list_backups() {
  std::vector<BackupInfo> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(backup_folder(path), ec);
  // A folder that does not exist yet simply means no backups.
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& p = it->path();
    const std::string name = p.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "sqlite") continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is listed with its own time and size.
    if (::lstat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) continue;
    out.push_back(
        {p, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
         static_cast<std::uint64_t>(st.st_size)});
  }
  std::stable_sort(out.begin(), out.end(), [](const BackupInfo& a, const BackupInfo& b) {
    // Equal times fall back to the path, so the order does not depend on how the folder is read.
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path > b.path;
  });
  return out;
}

// A missing or unreadable setting means "weekly", while a stored value other than "weekly" or
// "daily" makes auto_backup do nothing.
std::string Catalog::backup_every() {
  auto st = sql::Stmt::prepare(conn.get(), "SELECT value FROM meta WHERE key = 'backup.every'");
  if (!st) return "weekly";
  auto row = st->step();
  if (!row || !*row) return "weekly";
  auto v = st->text(0);
  return v ? std::move(v).value() : std::string("weekly");
}

Result<std::optional<std::filesystem::path>, CatalogError> Catalog::auto_backup() {
  using Out = std::optional<std::filesystem::path>;
  const auto list = list_backups();
  const auto every = backup_every();
  std::int64_t period = 0;
  if (every == "weekly") {
    period = 604800000;
  } else if (every == "daily") {
    period = 86400000;
  } else {
    return Out();
  }
  // The list is newest first, so only its front matters. Backups of any label count, so one made
  // before a restore also postpones the next automatic one.
  if (!list.empty() && sql::now_ms() - list.front().modified < period) return Out();
  CATALOG_TRY(p, create_backup("auto"));
  return Out(std::move(p));
}

Result<std::filesystem::path, CatalogError> Catalog::restore_from(
    const std::filesystem::path& backup) {
  CATALOG_TRY(source, open_file(backup, SQLITE_OPEN_READONLY));
  if (auto ok = backup::integrity_check(source.get()); !ok) {
    return err(CatalogError::io("backup is damaged: " + ok.error()));
  }
  // Whether the backup is a catalog this build can open is known before
  // anything changes.
  CATALOG_TRY(steps, catalog_steps(source.get()));
  if (steps == 0) return err(CatalogError::io("backup is damaged: no catalog in this file"));
  // A backup with fewer steps than this build passes and is brought up to date by the migration at
  // the end.
  if (static_cast<std::uint64_t>(steps) > schema::kSteps) {
    return err(CatalogError::newer_schema(static_cast<std::uint64_t>(steps)));
  }

  sqlite3* db = conn.get();
  // The current state is saved before its pages are overwritten, and the path of that copy is what
  // the caller gets back.
  auto before = create_backup("before-restore");
  if (!before) {
    // VACUUM reads every row and stops at damage; the page copy does not.
    const auto dest = backup_folder(path) / ("catalog-" + utc_stamp() + "-before-restore.sqlite");
    CATALOG_CHECK(write_copy(db, dest, true));
    before = dest;
  }

  CATALOG_CHECK(sql::batch(db, "PRAGMA wal_checkpoint(TRUNCATE);"));
  std::error_code ec;
  const auto wal = std::filesystem::file_size(path.string() + "-wal", ec);
  // A completed TRUNCATE checkpoint leaves the log empty, so remaining bytes mean that another
  // connection held it back. A log file that does not exist sets ec and is fine.
  if (!ec && wal > 0) {
    return err(CatalogError::io("the catalog is open elsewhere; close other windows first"));
  }
  CATALOG_CHECK(copy_pages(source.get(), db));
  source.reset();
  // The copied pages bring the backup's own schema with them, so the migration has to run again on
  // the open connection.
  CATALOG_CHECK(schema::migrate_base(db));
  return std::move(before).value();
}

}  // namespace quenlory
