// The catalog check with its automatic backup on real SQLite files, a copy
// damaged with dd, the schedule, sizes, and restores and what they refuse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "catalog/sql.h"
#include "photo_fixtures.h"
#include "ui/dialogs/settings/catalog_check.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// Relies on the check finishing before it returns: the reply is taken with one try_recv and no
// waiting. Without a reply the expectation fails, and an empty CheckReply keeps the callers from
// reading an empty optional.
CheckReply check_now(const fs::path& db, bool automatic) {
  auto ch = ReplyChannel<CheckReply>::make();
  catalog_ui::check(ch.tx, db.string(), automatic);
  auto r = ch.rx.try_recv();
  EXPECT_TRUE(r);
  return r ? std::move(*r) : CheckReply{};
}

// The error_code overload makes a missing Backups folder an empty list instead of an exception.
// The result is sorted because directory order is unspecified.
std::vector<fs::path> backups(const fs::path& db) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(db.parent_path() / "Backups", ec))
    out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CatalogCheck, SizeTexts) {
  // Sizes are rounded up to whole kilobytes, so one byte shows as 1 KB. One byte short of a
  // megabyte still shows as 1024 KB, and the unit changes at exactly 1048576.
  EXPECT_EQ(catalog_ui::size_text(1), "1 KB");
  EXPECT_EQ(catalog_ui::size_text(1048575), "1024 KB");
  EXPECT_EQ(catalog_ui::size_text(1048576), "1.0 MB");
}

TEST(CatalogCheck, FirstCheckBacksUpOnScheduleAndCheckNowNever) {
  Folder f("check");
  QuenloryApp app = test_photos::app_on(f.dir, {});
  const fs::path db = app.catalog->path;
  const CheckReply first = check_now(db, true);
  EXPECT_FALSE(first.problem);
  ASSERT_TRUE(first.note);
  auto made = backups(db);
  // Has to stop the test on failure, because made[0] is read right after it.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(*first.note, "Backup made: " + made[0].string());
  EXPECT_TRUE(made[0].filename().string().starts_with("catalog-"));
  EXPECT_TRUE(made[0].filename().string().ends_with("-auto.sqlite"));
  EXPECT_EQ(test_photos::sqlite(made[0], "PRAGMA integrity_check"), "ok\n");

  for (int i = 0; i < 2; ++i) EXPECT_FALSE(check_now(db, false).note);  // "Check now" twice
  EXPECT_FALSE(check_now(db, true).note);                               // the weekly one is not due

  catalog_ui::set_schedule(app, "daily");
  EXPECT_EQ(app.catalog->backup_every(), "daily");
  // Ages the backup by changing nothing but its file time, so 23 and 25 hours fall on either side
  // of the daily limit without any waiting.
  test_photos::sh("touch -d '23 hours ago' " + test_shell::sq(made[0].string()));
  EXPECT_FALSE(check_now(db, true).note);
  test_photos::sh("touch -d '25 hours ago' " + test_shell::sq(made[0].string()));
  EXPECT_TRUE(check_now(db, true).note);
  catalog_ui::set_schedule(app, "manual");
  // Clears the folder first, so that a recent backup cannot be the reason why the manual schedule
  // makes none. The loop runs over a finished list, so deleting does not disturb it.
  for (const fs::path& p : backups(db)) fs::remove(p);
  EXPECT_FALSE(check_now(db, true).note);
}

TEST(CatalogCheck, DamagedCatalogShowsTheProblemAndGetsNoBackup) {
  Folder f("damaged");
  // Declared outside the block so that the path outlives the app, whose catalog connection is
  // closed at the end of the block, before the file is copied.
  fs::path db;
  {
    std::vector<fs::path> files;
    for (int i = 0; i < 30; ++i)
      files.push_back(test_photos::magick(f.dir, "p" + std::to_string(i) + ".jpg",
                                          "-size 32x24 xc:gray" + std::to_string(i * 3)));
    QuenloryApp app = test_photos::app_on(f.dir, files);
    db = app.catalog->path;
    (void)sql::batch(app.catalog->conn.get(), "PRAGMA wal_checkpoint(TRUNCATE);");
  }
  const fs::path copy = f.dir / "copy.sqlite";
  // Copies the main database file alone. The checkpoint above has moved the write-ahead log into
  // it; otherwise recent rows could be missing from the copy.
  fs::copy_file(db, copy);
  const auto pages = std::stoi(test_photos::sqlite(copy, "PRAGMA page_count"));
  ASSERT_GT(pages, 4);
  // Overwrites one 4096-byte block near the end and leaves the header page intact, so the file can
  // still be opened. dd counts blocks from 0: with 40 pages, seek=38 hits the 39th. conv=notrunc
  // keeps the page after it.
  ASSERT_TRUE(test_photos::sh("dd if=/dev/urandom of=" + test_shell::sq(copy.string()) +
                              " bs=4096 seek=" + std::to_string(pages - 2) +
                              " count=1 conv=notrunc status=none"));
  const CheckReply r = check_now(copy, true);
  ASSERT_TRUE(r.problem);
  EXPECT_FALSE(r.note);
  EXPECT_TRUE(backups(copy).empty());

  QuenloryApp app;
  // Opening has to succeed in spite of the damage, since the app can only report the problem and
  // offer a restore with the catalog open.
  auto opened = Catalog::open(copy);
  ASSERT_TRUE(opened) << opened.error().text();
  app.catalog.emplace(std::move(*opened));
  ASSERT_TRUE(test_photos::wait_for([&] { return catalog_ui::poll_check(app); }));
  ASSERT_TRUE(app.check_result && app.check_result->problem);
  EXPECT_EQ(app.status, "The catalog has problems: " + *app.check_result->problem +
                            ". Restore a backup in Settings.");
}

TEST(CatalogCheck, RestoreWaitsForTheWorkersAndForgetsPhotoState) {
  Folder f("restore");
  const fs::path a = test_photos::magick(f.dir, "a.jpg", "-size 64x48 xc:'#ff0000'");
  QuenloryApp app = test_photos::app_on(f.dir, {a});
  catalog_ui::back_up_now(app);
  ASSERT_TRUE(app.catalog_note.starts_with("Backup made: ")) << app.catalog_note;
  // Drops the 13 characters of "Backup made: " to leave the path, which the restore calls below
  // take.
  const std::string backup = app.catalog_note.substr(13);

  // A face scan holds a connection: the restore is refused.
  people_ui::set_grouping(app, true);
  ASSERT_TRUE(test_photos::make_model("face_detect", app.models_dir / "face-detect.onnx"));
  ASSERT_TRUE(test_photos::make_model("face_embed", app.models_dir / "face-embed.onnx"));
  people_ui::start_face_scan(app);
  ASSERT_TRUE(app.face_rx);
  catalog_ui::restore(app, backup);
  EXPECT_EQ(app.catalog_note, "Restore failed: the face scan is still running");
  ASSERT_TRUE(test_photos::wait_for([&] { return people_ui::poll_face_scan(app); }));
  // Getting the scan's result is not the same as the worker being gone, so the count of running
  // face workers is awaited too before restoring again.
  ASSERT_TRUE(test_photos::wait_for([&] { return app.running->faces == 0; }));

  // Plants a texture and a selection under a real photo id, so that finding both empty afterwards
  // is the work of the restore and not of a fresh app.
  app.thumb_textures[app.photos[0].id] = GpuTex{};
  app.selected_ids = {app.photos[0].id};
  catalog_ui::restore(app, backup);
  ASSERT_TRUE(app.catalog_note.starts_with("Restored. The catalog before it was saved as "))
      << app.catalog_note;
  EXPECT_TRUE(app.thumb_textures.empty());
  EXPECT_TRUE(app.selected_ids.empty());
  EXPECT_FALSE(app.dups.groups);
  bool before = false;
  for (const fs::path& p : backups(app.catalog->path))
    before |= p.filename().string().ends_with("-before-restore.sqlite");
  EXPECT_TRUE(before);
  EXPECT_TRUE(app.check_rx);  // the restored catalog is checked
  ASSERT_TRUE(test_photos::wait_for([&] { return catalog_ui::poll_check(app); }));
  EXPECT_FALSE(app.check_result->problem);
}

TEST(CatalogCheck, ABackupCutShortLeavesNoFinishedFile) {
  Folder f("cut");
  fs::path db;
  {
    QuenloryApp app = test_photos::app_on(f.dir, {});
    db = app.catalog->path;
    // A value of 600000 bytes makes the catalog far larger than the 100000 bytes a file may reach
    // in the child, so the backup has to break off midway.
    ASSERT_TRUE(sql::exec(app.catalog->conn.get(),
                          "INSERT INTO meta(key, value) VALUES ('filler', ?1)",
                          {std::string(600000, 'x')}));
  }
  // The file size limit belongs to a process, so it is set in a child and the parent can go on
  // writing normally.
  const pid_t child = fork();
  if (child == 0) {
    // Ignoring the signal turns a write past the limit into an ordinary error that the backup code
    // sees. By default the signal would end the child first.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto cat = Catalog::open(db);
    // Leaves with _exit so that the child does not run the exit handlers and static destructors it
    // inherited from the test program. Both a failed open and a failed backup give 3.
    _exit(cat && cat->create_backup("manual") ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // A leftover partial file is allowed, but not under the extension of a finished backup, which is
  // what would let it be listed and restored.
  for (const fs::path& p : backups(db)) EXPECT_NE(p.extension(), ".sqlite") << p;
  QuenloryApp app = test_photos::app_on(f.dir, {});
  EXPECT_TRUE(app.catalog->list_backups().empty());
  EXPECT_TRUE(check_now(db, true).note);  // the schedule still wants its first backup
}

}  // namespace
}  // namespace quenlory
