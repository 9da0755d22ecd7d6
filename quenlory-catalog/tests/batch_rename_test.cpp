// Renaming photo files: never onto an existing file, sidecars and every row
// of the file follow, failures put the files back, and the returned steps
// undo a whole batch.
#include "catalog/rename.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

class BatchRenameTest : public test::LibraryTest {
 protected:
  // Files, sidecars and rows, to compare before and after; the search text
  // is checked through the text search instead, since renames rebuild it.
  std::string state() {
    // Directory order is unspecified, so the names are sorted to make two states comparable.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(photos))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out + "\n" + q("SELECT id, path, name, name_key, copy_of FROM photo ORDER BY id");
  }
  // Gives old>new pairs in the order the steps were taken, which is the order an undo has to
  // reverse.
  std::string steps_text(const std::vector<RenameStep>& steps) {
    std::string out;
    for (const auto& s : steps)
      out += s.old_path.filename().string() + ">" + s.new_path.filename().string() + " ";
    return out;
  }
};

TEST_F(BatchRenameTest, RenameFileNeverReplacesAndPutsFilesBack) {
  const auto a = picture("a.jpg");
  const auto b = picture("b.jpg", "64x48", "blue");
  test::write_file(photos / "a.xmp", "<x/>");
  import({a, b});
  const auto before = state();
  auto onto = cat->rename_file(a, b);
  ASSERT_FALSE(onto);
  EXPECT_EQ(onto.error().kind, CatalogError::Kind::Io);
  EXPECT_EQ(state(), before);
  // A fresh picture of the same size and colour stands for b's original bytes, showing that the
  // refused rename didn't overwrite it.
  EXPECT_EQ(test::read_file(b), test::read_file(picture("blue.jpg", "64x48", "blue")));
  // The helper picture would otherwise show up in the next state() and break the comparison.
  std::filesystem::remove(photos / "blue.jpg");

  // A catalogued missing file holds the target path: the rows cannot take
  // it, so the moved file and sidecar go back.
  q("INSERT INTO photo(path, name, name_key, ext, folder, kind, added) VALUES ('" +
    (photos / "c.jpg").string() + "', 'c.jpg', 'c.jpg', 'jpg', '" + photos.string() +
    "', 'image', 0)");
  // Taken after the insert, so the added row is part of what must stay the same.
  const auto with_row = state();
  auto held = cat->rename_file(a, photos / "c.jpg");
  ASSERT_FALSE(held);
  // An Sql error, not Io: no file stands at c.jpg, so the move itself works and only the row
  // update fails.
  EXPECT_EQ(held.error().kind, CatalogError::Kind::Sql);
  EXPECT_EQ(state(), with_row);

  // With neither a file nor a row at the target the same rename goes through, and the sidecar
  // moves along.
  ASSERT_TRUE(cat->rename_file(a, photos / "d.jpg"));
  EXPECT_TRUE(std::filesystem::exists(photos / "d.xmp"));
  EXPECT_EQ(q("SELECT name, name_key FROM photo WHERE id = 1"), "d.jpg|d.jpg");
}

TEST_F(BatchRenameTest, BatchPicksFreeNamesAndUndoRestoresEverything) {
  const auto a = picture("IMG_0001.jpg");
  const auto b = picture("IMG_0002.jpg");
  const auto c = picture("IMG_0003.jpg");
  const auto twin = picture("a_b.jpg");
  picture("axb.jpg");
  test::write_file(photos / "IMG_0001.xmp", "<x/>");
  test::write_file(photos / "a_b.xmp", "<x/>");
  import({a, b, c, twin, photos / "axb.jpg"});
  // The copy shares its original's file, so renaming photo 1 must change this row too.
  ASSERT_TRUE(cat->create_virtual_copy(1));  // 6
  q("INSERT INTO photo(path, name, name_key, ext, folder, kind, added) VALUES ('" +
    (photos / "Sunset-3.jpg").string() + "', 'Sunset-3.jpg', 'x', 'jpg', '" + photos.string() +
    "', 'image', 0)");  // 7: catalogued, file missing
  const auto before = state();

  // Names are compared without case and against files as well as rows. Photo 1 takes Sunset; photo
  // 2 collides with it and gets sunset-2; for photo 3 the plain name and -2 are taken and the row
  // without a file holds -3, so it gets -4. Photo 5 already has its name and yields no step.
  auto steps =
      cat->batch_rename({{1, "Sunset"}, {2, "sunset"}, {3, "Sunset"}, {4, "pair"}, {5, "axb"}});
  ASSERT_TRUE(steps) << steps.error().text();
  EXPECT_EQ(steps_text(*steps),
            "IMG_0001.jpg>Sunset.jpg IMG_0002.jpg>sunset-2.jpg IMG_0003.jpg>Sunset-4.jpg "
            "a_b.jpg>pair.jpg ");
  EXPECT_TRUE(std::filesystem::exists(photos / "Sunset.xmp"));
  EXPECT_TRUE(std::filesystem::exists(photos / "pair.xmp"))
      << "'_' in a stem is no wildcard when looking for twins";
  EXPECT_EQ(q("SELECT id, name, name_key FROM photo WHERE id IN (1, 6) ORDER BY id"),
            "1|Sunset.jpg|sunset.jpg\n6|Sunset.jpg|sunset.jpg");
  // The search text has to follow the rename for the original and its copy alike, and the old name
  // must stop matching.
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "sunset.jpg"), "1 6");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "img_0001"), "");

  // Undone last step first, so that a name taken over from an earlier step would be free again by
  // the time it is needed.
  for (auto it = steps->rbegin(); it != steps->rend(); ++it)
    ASSERT_TRUE(cat->rename_file(it->new_path, it->old_path));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "img_0001"), "1 6");
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "sunset"), "");
}

TEST_F(BatchRenameTest, TwinsKeepTheirSidecarAndAFailedBatchIsUndone) {
  const auto jpg = picture("IMG_1.jpg");
  // Same stem, different extension: both photos share IMG_1.xmp.
  const auto raw = photos / "IMG_1.dng";
  std::filesystem::copy_file(jpg, raw);
  test::write_file(photos / "IMG_1.xmp", "<x/>");
  const auto other = picture("other.jpg");
  import({jpg, raw, other});
  // Id 2 is the .dng. Its twin IMG_1.jpg keeps the old stem, so the sidecar stays with it.
  auto steps = cat->batch_rename({{2, "Raw"}});
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps_text(*steps), "IMG_1.dng>Raw.dng ");
  EXPECT_TRUE(std::filesystem::exists(photos / "IMG_1.xmp"));
  EXPECT_FALSE(std::filesystem::exists(photos / "Raw.xmp"));

  // The current name: no step. A later failing pair undoes the earlier ones.
  auto same = cat->batch_rename({{3, "other"}});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  const auto before = state();
  // Id 99 doesn't exist, so the batch fails only after two files have been renamed, and both must
  // be put back.
  auto failed = cat->batch_rename({{3, "first"}, {1, "second"}, {99, "x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(state(), before);
}

TEST_F(BatchRenameTest, NonAsciiNamesStayFindableAfterLaterEdits) {
  const auto e = picture("\u00c9t\u00e9.jpg");
  import({e});
  auto steps = cat->batch_rename({{1, "Caf\u00e9 Harbour"}});
  ASSERT_TRUE(steps);
  // Changing keywords touches the search text again, which must then be built from the new name
  // and not the imported one.
  ASSERT_TRUE(cat->set_keywords({1}, {"sea"}));
  const auto text = q("SELECT text FROM photo_text WHERE id = 1");
  // The capital C is folded and the text begins with the file name, extension included.
  EXPECT_EQ(text.rfind("caf\u00e9 harbour.jpg ", 0), 0u) << text;
  EXPECT_EQ(text.find("t\u00e9"), std::string::npos) << text;
  EXPECT_EQ(ids_in(LibraryScope::of(LibraryScope::Kind::All), "harbour"), "1");
}

}  // namespace
}  // namespace quenlory
