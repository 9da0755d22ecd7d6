// Backups and restore on an imported catalog: names, listing, the schedule,
// a restore under a second open handle, refusals that change nothing, a
// damaged catalog, and a backup cut short by a file-size limit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "catalog/sql.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// Each test starts with two imported photos, a.jpg as id 1 and b.jpg as id 2, and the expected ids
// and counts below build on that.
class BackupTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_EQ(import({picture("a.jpg"), picture("b.jpg")}).size(), 2u);
    backups = dir / "Backups";
  }
  std::string check(const fs::path& db) { return test::sqlite(db, "PRAGMA integrity_check"); }
  // Keeps the order list_backups returns, so tests can check sorting as well as membership.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& b : cat->list_backups()) out.push_back(b.path.filename().string());
    return out;
  }
  std::string names() { return q("SELECT name FROM photo ORDER BY id"); }
  // Backdates a file by ago_ms. The schedule goes by modification time, so this stands in for
  // waiting.
  void set_mtime(const fs::path& p, std::int64_t ago_ms) {
    const auto t = fs::file_time_type::clock::now() - std::chrono::milliseconds(ago_ms);
    fs::last_write_time(p, t);
  }

  fs::path backups;
};

TEST_F(BackupTest, BackupsByHandAndOnSchedule) {
  auto manual = cat->create_backup("manual");
  ASSERT_TRUE(manual) << manual.error().text();
  EXPECT_TRUE(
      std::regex_match(manual->filename().string(),
                       std::regex(R"(catalog-\d{4}-\d\d-\d\d-\d{6}\.\d{3}-manual\.sqlite)")))
      << *manual;
  EXPECT_EQ(manual->parent_path(), backups);
  EXPECT_EQ(check(*manual), "ok");
  EXPECT_EQ(test::sqlite(*manual, "SELECT COUNT(*) FROM photo"), "2");

  // Weekly by default: a fresh backup means none is due.
  EXPECT_EQ(cat->backup_every(), "weekly");
  // The star opens the Result, so this compares the inner optional: the call succeeded and made no
  // backup.
  EXPECT_EQ(*cat->auto_backup(), std::nullopt);
  q("INSERT INTO meta(key, value) VALUES ('backup.every', 'daily')");
  // One minute short of 24 hours (86400000 ms), so daily isn't due yet; the next call puts the
  // file one minute past it.
  set_mtime(*manual, 86400000 - 60000);
  EXPECT_EQ(*cat->auto_backup(), std::nullopt);
  set_mtime(*manual, 86400000 + 60000);
  auto due = cat->auto_backup();
  ASSERT_TRUE(due && *due);
  EXPECT_NE(due->value().filename().string().find("-auto.sqlite"), std::string::npos);
  EXPECT_EQ(check(**due), "ok");
  // The automatic backup just made is now the newest, so it resets the schedule even though the
  // manual one is still over a day old.
  EXPECT_EQ(*cat->auto_backup(), std::nullopt);
  // A word the schedule doesn't know acts like "manual". Both files are aged 30 days, so falling
  // back to daily or weekly would make a backup and fail here.
  for (const char* off : {"manual", "hourly"}) {
    q(std::string("UPDATE meta SET value = '") + off + "' WHERE key = 'backup.every'");
    set_mtime(**due, 30LL * 86400000);
    set_mtime(*manual, 30LL * 86400000);
    EXPECT_EQ(*cat->auto_backup(), std::nullopt) << off;
  }

  // Only ".sqlite" files are listed, newest first, larger names first on a tie.
  test::write_file(backups / "notes.txt", "x");
  test::write_file(backups / "catalog.sqlite-wal", "x");
  test::write_file(backups / "other.sqlite", "x");
  test::write_file(backups / "zzz.sqlite", "x");
  set_mtime(backups / "other.sqlite", 1000);
  // Copies the exact time, because two set_mtime calls would each read the clock and not give a
  // tie.
  fs::last_write_time(backups / "zzz.sqlite", fs::last_write_time(backups / "other.sqlite"));
  const auto list = listed();
  // The manual and the automatic backup plus the two planted .sqlite files; the text file and the
  // -wal file don't count.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "zzz.sqlite");
  EXPECT_EQ(list[1], "other.sqlite");
}

TEST_F(BackupTest, RestoreUnderAnIdleSecondHandle) {
  auto backup = cat->create_backup("manual");
  ASSERT_TRUE(backup);
  ASSERT_EQ(import({picture("c.jpg")}).size(), 1u);
  auto other = Catalog::open(file);
  ASSERT_TRUE(other);
  // Id 3 is c.jpg, imported after the backup, so the restore must make it vanish for this handle
  // too.
  ASSERT_EQ(other->photos_by_ids({3})->size(), 1u);

  auto before = cat->restore_from(*backup);
  ASSERT_TRUE(before) << before.error().text();
  // The returned path is a copy of the catalog as it was just before the restore, hence three
  // photos in it and two in the live file.
  EXPECT_NE(before->filename().string().find("-before-restore.sqlite"), std::string::npos);
  EXPECT_EQ(test::sqlite(*before, "SELECT COUNT(*) FROM photo"), "3");
  EXPECT_EQ(names(), "a.jpg\nb.jpg");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All)), "1 2");
  const auto list = listed();
  EXPECT_NE(std::find(list.begin(), list.end(), before->filename().string()), list.end());

  // The idle handle reads the restored rows and its write lands on them.
  EXPECT_TRUE(other->photos_by_ids({3})->empty());
  ASSERT_TRUE(other->set_rating(2, 4));
  EXPECT_EQ(q("SELECT id, rating FROM photo ORDER BY id"), "1|0\n2|4");
  EXPECT_EQ(check(file), "ok");
  ASSERT_TRUE(cat->set_rating(1, 2));
  EXPECT_EQ(q("SELECT rating FROM photo WHERE id = 1"), "2");
}

TEST_F(BackupTest, RestoreRefusedWhileAnotherHandleReads) {
  auto backup = cat->create_backup("manual");
  ASSERT_TRUE(backup);
  auto other = Catalog::open(file);
  ASSERT_TRUE(other);
  // The backup holds rating 0 for this photo, so finding 3 at the end proves the refused restore
  // replaced nothing.
  ASSERT_TRUE(other->set_rating(1, 3));
  // BEGIN alone takes no lock in SQLite; the SELECT starts the read that the restore has to run
  // into.
  ASSERT_TRUE(sql::batch(other->conn.get(), "BEGIN; SELECT COUNT(*) FROM photo;"));
  auto r = cat->restore_from(*backup);
  // Ends the read before the asserts, so an early return can't leave the transaction open and the
  // last write isn't held up by it.
  ASSERT_TRUE(sql::batch(other->conn.get(), "COMMIT;"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CatalogError::Kind::Io);
  EXPECT_EQ(r.error().message, "the catalog is open elsewhere; close other windows first");
  EXPECT_EQ(q("SELECT rating FROM photo WHERE id = 1"), "3");
  ASSERT_TRUE(cat->set_rating(2, 1));
}

TEST_F(BackupTest, RefusedBackupsChangeNothing) {
  auto good = cat->create_backup("manual");
  ASSERT_TRUE(good);
  const auto newer = dir / "newer.sqlite";
  fs::copy_file(*good, newer);
  // A migration step above those this build knows marks the file as coming from a newer program;
  // the error reports that step number.
  test::sqlite(newer, "INSERT INTO migration(module, step, at) VALUES ('catalog', 3, 0)");
  const auto empty = dir / "empty.sqlite";
  test::write_file(empty, "");
  const auto foreign = dir / "foreign.sqlite";
  test::sqlite(foreign, "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  const auto junk = dir / "junk.sqlite";
  test::write_file(junk, std::string(8192, 'j'));

  const auto rows = names();
  // Compared again at the end: a refusal must come before any before-restore copy is left in the
  // list.
  const auto before = listed();
  auto n = cat->restore_from(newer);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, CatalogError::Kind::NewerSchema);
  EXPECT_EQ(n.error().steps, 3u);
  for (const auto& p : {empty, foreign}) {
    auto r = cat->restore_from(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().text(), "io error: backup is damaged: no catalog in this file");
  }
  auto j = cat->restore_from(junk);
  ASSERT_FALSE(j);
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(j.error().message.rfind("backup is damaged: ", 0), 0u) << j.error().message;
  EXPECT_FALSE(cat->restore_from(dir / "missing.sqlite"));
  EXPECT_EQ(names(), rows);
  EXPECT_EQ(listed(), before);
  // SQLite accepts a zero-length file as a new database, so this checks that probing the file
  // didn't write into it.
  EXPECT_EQ(test::read_file(empty), "");
}

TEST_F(BackupTest, ADamagedCatalogRestores) {
  auto good = cat->create_backup("manual");
  ASSERT_TRUE(good);
  // SQLite numbers pages from 1, so page n starts at (n - 1) * page_size: with 4096-byte pages,
  // page 5 begins at byte 16384.
  const auto page = std::stoll(q("SELECT rootpage FROM sqlite_master WHERE name = 'photo'"));
  const auto size = std::stoll(q("PRAGMA page_size"));
  // Moves all changes into the main file and empties the log. A good copy of the page left in the
  // log would hide the damage done below.
  q("PRAGMA wal_checkpoint(TRUNCATE)");
  // The handle must be closed before the file is changed behind SQLite's back, or cached pages
  // could mask the damage.
  cat.reset();
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * size);
    const std::string junk(64, '\xff');
    f.write(junk.data(), junk.size());
  }
  auto reopened = Catalog::open(file);
  ASSERT_TRUE(reopened) << reopened.error().text();
  cat.emplace(std::move(reopened).value());
  // Makes sure the damage took hold; without this the restore could pass on a healthy file.
  ASSERT_FALSE(backup::integrity_check(cat->conn.get()));

  auto before = cat->restore_from(*good);
  ASSERT_TRUE(before) << before.error().text();
  // VACUUM cannot read the damaged file: the copy holds its pages as they were.
  EXPECT_NE(
      test::run("sqlite3 " + test::sh_quote(before->string()) + " 'PRAGMA integrity_check' 2>&1"),
      "ok\n");
  // Only the root page of photo was overwritten, so other tables in the saved copy can still be
  // read.
  EXPECT_EQ(test::sqlite(*before, "SELECT COUNT(*) FROM migration"), "2");
  EXPECT_EQ(check(file), "ok");
  EXPECT_EQ(names(), "a.jpg\nb.jpg");
}

TEST_F(BackupTest, ABackupCutShortLeavesNothingListed) {
  // 400 rows of 800 hex characters make at least 320000 bytes, well past the 65536-byte limit set
  // below, so the backup can't fit.
  q("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400) INSERT INTO "
    "meta(key, value) SELECT 'fill' || x, hex(randomblob(400)) FROM n");
  // The limit can't be raised again once the hard value is lowered, so it is set in a child and
  // the parent stays free to write.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process; ignored, the oversized write fails with an error
    // that create_backup has to handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto c = Catalog::open(file);
    // Exit codes tell the parent what happened: 2 for a failed open, 0 for a backup that wrongly
    // succeeded, 3 for the expected failure. _exit keeps the child from running the test program's
    // own shutdown.
    if (!c) _exit(2);
    _exit(c->create_backup("manual") ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(listed().empty());
  std::vector<std::string> left;
  std::error_code ec;
  // The error_code form makes a missing folder read as empty instead of throwing. Looking at the
  // raw folder also catches partial files that list_backups would filter out.
  for (const auto& e : fs::directory_iterator(backups, ec)) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  auto now = cat->create_backup("manual");
  ASSERT_TRUE(now);
  EXPECT_EQ(listed().size(), 1u);
}

}  // namespace
}  // namespace quenlory
