// The catalog trash, removal with virtual copies and stacks, and "Delete
// files…" through GIO's freedesktop Trash inside the test's own folder.
#include <stdlib.h>

#include "catalog/sql.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

class TrashTest : public test::LibraryTest {
 protected:
  // A line such as "4|3|Copy 2|3" reads: photo 4, a copy of 3, named "Copy 2", in stack 3. Empty
  // columns are NULL, so "2|||" is a master in no stack.
  std::string rows() { return q("SELECT id, copy_of, copy_name, stack FROM photo ORDER BY id"); }
};

TEST_F(TrashTest, TrashAndPutBackReportOnlyChanges) {
  // The checks below name photos by number, which relies on a fresh catalog giving out 1, 2, 3 in
  // the order of import.
  auto ids_ = import({picture("a.jpg"), picture("b.jpg"), picture("c.jpg")});
  ASSERT_TRUE(cat->set_trashed({2}, true));
  // Photo 2 is already in the trash and 99 does not exist, so only 1 counts as changed. Putting
  // back {1, 2, 3} later leaves out 3 for the same reason: it was not trashed.
  auto moved = cat->set_trashed({1, 2, 99}, true);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, std::vector<std::int64_t>{1});
  EXPECT_EQ(*cat->trashed_ids(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All)), "3");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::Trash)), "1 2");
  auto back = cat->set_trashed({1, 2, 3}, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(TrashTest, VirtualCopiesJoinTheMastersStack) {
  auto ids_ = import({picture("a.jpg"), picture("b.jpg")});
  ASSERT_TRUE(cat->set_keywords({1}, {"sea"}));
  // Gives the master a recipe and a rating, so the checks can tell whether copies take these along
  // with the keyword.
  q("INSERT INTO recipe(photo, json) VALUES (1, '{}'); UPDATE photo SET rating = 4 WHERE id = 1");
  auto c1 = cat->create_virtual_copy(1);
  ASSERT_TRUE(c1) << c1.error().text();
  // Copying a copy still points at the master: the new row has copy_of 1, not 3, and the numbering
  // goes on with "Copy 2". The master had no stack, so its own id becomes the stack of the three.
  auto c2 = cat->create_virtual_copy(*c1);
  ASSERT_TRUE(c2);
  EXPECT_EQ(q("SELECT id, copy_of, copy_name, stack, rating, rev FROM photo WHERE id IN (1, 3, 4) "
              "ORDER BY id"),
            "1|||1|4|2\n3|1|Copy 1|1|4|1\n4|1|Copy 2|1|4|1");
  EXPECT_EQ(q("SELECT COUNT(*) FROM recipe"), "3");
  EXPECT_EQ(q("SELECT photo FROM photo_keyword ORDER BY photo"), "1\n3\n4");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "sea"), "1 3 4");

  // With a stack already set, the copy joins that one: both rows show 9, and no new stack 2 is
  // formed.
  q("UPDATE photo SET stack = 9 WHERE id = 2");
  auto c3 = cat->create_virtual_copy(2);
  ASSERT_TRUE(c3);
  EXPECT_EQ(q("SELECT stack FROM photo WHERE id IN (2, 5) ORDER BY id"), "9\n9");
  EXPECT_FALSE(cat->create_virtual_copy(99));
  EXPECT_EQ(q("SELECT COUNT(*) FROM photo"), "5");
}

TEST_F(TrashTest, RemovalHandsTheFileToTheLowestCopy) {
  auto ids_ = import({picture("a.jpg"), picture("b.jpg")});
  ASSERT_TRUE(cat->create_virtual_copy(1));  // 3
  ASSERT_TRUE(cat->create_virtual_copy(1));  // 4
  ASSERT_TRUE(cat->remove_from_catalog({1}));
  // Copy 3 is the lowest, so it becomes the master: its copy_of and copy_name are cleared, copy 4
  // now points at 3, and stack 1 is renamed to 3 because its old top photo is gone.
  EXPECT_EQ(rows(), "2|||\n3|||3\n4|3|Copy 2|3");

  // A copy goes alone; the last-but-one member dissolves the stack.
  ASSERT_TRUE(cat->remove_from_catalog({4}));
  // Only photo 3 is left in stack 3, and a stack of one is dissolved, so its stack goes back to
  // NULL.
  EXPECT_EQ(rows(), "2|||\n3|||");

  // A master given together with several of its copies goes in one call.
  ASSERT_TRUE(cat->create_virtual_copy(2));  // 5
  ASSERT_TRUE(cat->create_virtual_copy(2));  // 6
  ASSERT_TRUE(cat->create_virtual_copy(2));  // 7
  // The heir must be a row that survives the call. Copies 5 and 6 are lower but go too, so 7 takes
  // over the file, and being alone it keeps no stack.
  ASSERT_TRUE(cat->remove_from_catalog({2, 5, 6}));
  EXPECT_EQ(rows(), "3|||\n7|||");
  EXPECT_EQ(q("SELECT path LIKE '%b.jpg' FROM photo WHERE id = 7"), "1");
}

TEST_F(TrashTest, DeleteFilesMovesThemToTheTrashThenRemovesRows) {
  // GLib reads these once per process; this is the only test that reaches GIO.
  const auto data = dir / "data";
  // Both variables must be set before the first GIO call. They point into the test's folder, so
  // deleted files land in data/Trash and not in the home trash of whoever runs the tests.
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::filesystem::create_directories(data);

  // The raw file and the JPEG share a stem, so IMG_1.xmp serves both of them, while IMG_3.xmp
  // belongs to one photo only. The two deletions below depend on this difference.
  const auto raw = photos / "IMG_1.dng";
  std::filesystem::copy_file(picture("IMG_1.jpg"), raw);
  const auto shared = photos / "IMG_1.xmp";
  const auto alone = photos / "IMG_3.xmp";
  test::write_file(shared, "<x/>");
  test::write_file(alone, "<x/>");
  auto ids_ = import({photos / "IMG_1.jpg", raw, picture("IMG_3.jpg"), picture("gone.jpg"),
                      picture("master.jpg")});
  ASSERT_EQ(ids_.size(), 5u);
  // Guards the numbering: the later calls use id 2 for the raw file.
  EXPECT_EQ(q("SELECT id FROM photo WHERE name = 'IMG_1.dng'"), "2");
  // The sidecar is left out for photo 2, since the JPEG twin stays and still needs it. Photo 3 has
  // no twin, so its sidecar is listed after the picture.
  ASSERT_EQ(*cat->disk_files({2}), std::vector<std::filesystem::path>{raw});
  ASSERT_EQ(*cat->disk_files({3}),
            (std::vector<std::filesystem::path>{photos / "IMG_3.jpg", alone}));

  // A plain file where the Trash folder belongs: nothing moves, no row goes.
  test::write_file(data / "Trash", "not a folder");
  const auto before = q("SELECT id FROM photo ORDER BY id");
  auto failed = cat->delete_from_disk({2});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CatalogError::Kind::Io);
  // Only the start of the message is compared, because the rest is the reason reported by the
  // system. A rfind that may match only at position 0 is a prefix test.
  EXPECT_EQ(failed.error().message.rfind("Error during a `trash` operation: ", 0), 0u)
      << failed.error().message;
  EXPECT_EQ(q("SELECT id FROM photo ORDER BY id"), before);
  EXPECT_TRUE(std::filesystem::exists(raw));

  // Once the Trash works, the same call finishes the job.
  std::filesystem::remove(data / "Trash");
  auto done = cat->delete_from_disk({2});
  ASSERT_TRUE(done) << done.error().text();
  // The result counts files moved, not rows removed: 1 here, 2 for a photo with its own sidecar,
  // and 0 for a photo whose file is already missing.
  EXPECT_EQ(*done, 1u);
  EXPECT_FALSE(std::filesystem::exists(raw));
  EXPECT_TRUE(std::filesystem::exists(shared)) << "the JPEG twin still uses the sidecar";
  EXPECT_TRUE(std::filesystem::exists(data / "Trash/files/IMG_1.dng"));
  // The freedesktop Trash keeps the original path in a .trashinfo file, which is what lets a file
  // manager restore the picture later.
  const auto info = test::read_file(data / "Trash/info/IMG_1.dng.trashinfo");
  EXPECT_NE(info.find("Path=" + raw.string() + "\n"), std::string::npos) << info;

  auto with_sidecar = cat->delete_from_disk({3});
  ASSERT_TRUE(with_sidecar);
  EXPECT_EQ(*with_sidecar, 2u);
  EXPECT_TRUE(std::filesystem::exists(data / "Trash/files/IMG_3.xmp"));

  // A file that has vanished must not keep its row in the catalog: the call succeeds with 0 files
  // moved, and the last listing of names no longer has gone.jpg.
  std::filesystem::remove(photos / "gone.jpg");
  auto gone = cat->delete_from_disk({4});
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, 0u);

  // A master and two copies from the trash, in ascending order.
  ASSERT_TRUE(cat->create_virtual_copy(5));
  ASSERT_TRUE(cat->create_virtual_copy(5));
  auto trashed = cat->set_trashed({5, 6, 7}, true);
  ASSERT_TRUE(trashed);
  auto all = cat->delete_from_disk(*cat->trashed_ids());
  ASSERT_TRUE(all) << all.error().text();
  // Three rows share one file, so one file is moved. The file must survive until the last of them
  // goes, whichever row holds the path at that time.
  EXPECT_EQ(*all, 1u);
  EXPECT_EQ(q("SELECT name FROM photo ORDER BY id"), "IMG_1.jpg");
  EXPECT_TRUE(std::filesystem::exists(data / "Trash/files/master.jpg"));
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// Another handle holds the write lock past the busy timeout: every change
// fails with SQLite's text and leaves the rows as they were.
TEST_F(TrashTest, ALockedCatalogChangesNothing) {
  auto ids = import({picture("a.jpg"), picture("b.jpg")});
  ASSERT_TRUE(cat->create_virtual_copy(1));
  auto other = Catalog::open(file);
  ASSERT_TRUE(other);
  // Shortens the wait, so that each refused write below fails after about 50 ms instead of the
  // full timeout.
  sqlite3_busy_timeout(cat->conn.get(), 50);
  const auto before = q("SELECT * FROM photo ORDER BY id") + q("SELECT * FROM album");
  // BEGIN IMMEDIATE takes the write lock without changing a row, so a difference found afterwards
  // could only come from cat.
  ASSERT_TRUE(sql::batch(other->conn.get(), "BEGIN IMMEDIATE;"));
  const Result<void, CatalogError> results[] = {
      cat->remove_from_catalog({1, 3}),
      cat->set_keywords({1}, {"x"}),
      cat->set_iptc({1}, {"t", "", "", ""}),
  };
  auto album = cat->create_album("a", std::nullopt);
  EXPECT_FALSE(cat->create_virtual_copy(2));
  auto renamed = cat->batch_rename({{2, "new"}});
  // The lock is let go before the first ASSERT, and the results are judged only afterwards, from
  // the values kept above.
  ASSERT_TRUE(sql::batch(other->conn.get(), "ROLLBACK;"));
  for (const auto& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "sqlite error: database is locked");
  }
  ASSERT_FALSE(album);
  EXPECT_EQ(album.error().text(), "sqlite error: database is locked");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text(), "sqlite error: database is locked");
  EXPECT_EQ(q("SELECT * FROM photo ORDER BY id") + q("SELECT * FROM album"), before);
  // A rename also touches the disk, so the rows alone do not prove that nothing happened: the file
  // must still have its old name.
  EXPECT_TRUE(std::filesystem::exists(photos / "b.jpg"));
}

}  // namespace
}  // namespace quenlory
