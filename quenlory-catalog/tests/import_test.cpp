// Import: file helpers, new and repeated paths, probed values, sidecars,
// RAW and picture twins, and a failure that leaves nothing behind.
#include "catalog/import.h"
#include "catalog/catalog.h"
#include "catalog_fixture.h"

namespace quenlory {
namespace {

using test::sh_quote;
using test::sqlite;

TEST(ImportHelpers, NameKeyDayKindAndHash) {
  // A run of digits is padded with zeros to twelve places, so that text order equals number order:
  // 2 sorts before 10. Longer runs stay as they are, and letters are lowered, also outside ASCII.
  const std::pair<const char*, const char*> keys[] = {
      {"IMG_0042.JPG", "img_000000000042.jpg"}, {"a7b", "a000000000007b"},
      {"DSC00007.ARW", "dsc000000000007.arw"},  {"0000", "000000000000"},
      {"x12345678901234", "x12345678901234"},   {"Ä2", "ä000000000002"},
  };
  for (auto [name, key] : keys) EXPECT_EQ(name_key(name), key) << name;

  // One millisecond before the epoch belongs to the previous day, so the division has to round
  // down and not towards zero.
  EXPECT_EQ(day_of(-1), "1969-12-31");
  EXPECT_EQ(day_of(0), "1970-01-01");
  EXPECT_EQ(day_of(1709164800000), "2024-02-29");
  // A time too large for the calendar gives no day instead of an overflowed one.
  EXPECT_EQ(day_of(INT64_MAX), std::nullopt);

  EXPECT_EQ(kind_for_ext("Cr3"), PhotoKind::Raw);
  EXPECT_EQ(kind_for_ext("JPEG"), PhotoKind::Image);
  EXPECT_EQ(kind_for_ext("m4v"), PhotoKind::Video);
  EXPECT_EQ(kind_for_ext("txt"), std::nullopt);
  EXPECT_EQ(kind_for_ext(""), std::nullopt);
}

class ImportTest : public test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    photos = dir / "photos";
    std::filesystem::create_directories(photos);
  }

  // The jpg: prefix makes ImageMagick write JPEG data whatever the extension says. The exif text
  // goes to the shell unquoted, so callers quote values that contain spaces.
  std::filesystem::path jpeg(const std::string& name, const std::string& exif = "") {
    const auto p = photos / name;
    test::run("convert -size 64x48 xc:red " + sh_quote("jpg:" + p.string()));
    if (!exif.empty())
      test::run("exiftool -q -overwrite_original " + exif + " " + sh_quote(p.string()));
    return p;
  }
  // Files with filler bytes, for cases where the name and extension matter and the content need
  // not decode.
  std::filesystem::path other(const std::string& name, const std::string& bytes = "data") {
    const auto p = photos / name;
    test::write_file(p, bytes);
    return p;
  }

  std::filesystem::path photos;
};

TEST_F(ImportTest, AddsKnownFilesOnceWithTheirProbedValues) {
  const auto a = jpeg("IMG_1.JPG", "-DateTimeOriginal='2024:05:03 10:20:30'");
  const auto b = jpeg("plain.jpg");
  test::run("touch -d '2020-01-02 03:04:05 UTC' " + sh_quote(b.string()));
  const auto notes = other("notes.txt");
  const auto hidden = other(".jpg");
  // The list holds a file of no known kind, a name that is only an extension, and the first
  // picture twice. None of these counts as skipped; that count is for paths already in the
  // catalog, as the second import shows.
  auto r = cat->import_files({a, notes, hidden, b, a});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->added.size(), 2u);
  EXPECT_EQ(r->skipped, 0u);
  // The EXIF time has no zone and is read as UTC, which gives 1714731630000. The plain picture
  // gets no taken time or day; its file time is not put in their place.
  EXPECT_EQ(q("SELECT name, ext, kind, width, height, folder = '" + photos.string() +
              "', taken, day, batch, length(hash), dhash IS NULL FROM photo ORDER BY id"),
            "IMG_1.JPG|jpg|image|64|48|1|1714731630000|2024-05-03|1|32|1\n"
            "plain.jpg|jpg|image|64|48|1|||1|32|1");
  EXPECT_EQ(q("SELECT mtime FROM photo WHERE name = 'plain.jpg'"), "1577934245000");
  // The name is lowered, and the separators of the empty fields after it stay as three spaces.
  EXPECT_EQ(q("SELECT text FROM photo_text ORDER BY id"), "img_1.jpg   \nplain.jpg   ");
  EXPECT_EQ(q("SELECT COUNT(DISTINCT added) FROM photo"), "1");

  auto again = cat->import_files({b, a});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  EXPECT_EQ(again->skipped, 2u);
  EXPECT_EQ(q("SELECT COUNT(*) FROM photo"), "2");

  // A later import gets the next batch number.
  auto next = cat->import_files({jpeg("IMG_2.jpg")});
  ASSERT_TRUE(next);
  EXPECT_EQ(q("SELECT batch FROM photo WHERE name = 'IMG_2.jpg'"), "2");
}

TEST_F(ImportTest, QuickHashCoversSizeAndFirst64KiB) {
  // The head fills the 65536 hashed bytes and each tail adds 8, so both files have size 65544 and
  // differ only past the hashed part.
  const std::string head(65536, 'x');
  const auto a = other("a.dng", head + "tail one");
  const auto b = other("b.dng", head + "tail two");
  const auto empty = other("e.dng", "");
  auto ha = fast_hash(a, 65544), hb = fast_hash(b, 65544), he = fast_hash(empty, 0);
  ASSERT_TRUE(ha && hb && he);
  EXPECT_EQ(*ha, *hb);
  // For an empty file only the size is hashed, as eight zero bytes. The digest is cut to its first
  // 32 hex digits; the shell output ends in a newline, hence the one added below.
  const auto zeros = test::run("head -c 8 /dev/zero | sha256sum | cut -c1-32");
  EXPECT_EQ(*he + "\n", zeros);
  EXPECT_FALSE(fast_hash(photos / "missing.dng", 0));
}

TEST_F(ImportTest, SidecarValuesAndKeywordsAreTaken) {
  const auto p = jpeg("IMG_5.jpg");
  // The two keywords differ only in case, so they must end up as one, in the spelling of the
  // first.
  test::run(
      "exiftool -q -XMP-xmp:Rating=3 -XMP-xmp:Label=Green -XMP-dc:Title=Harbour "
      "-XMP-dc:Subject=Travel -XMP-lr:HierarchicalSubject=travel " +
      sh_quote((photos / "IMG_5.xmp").string()));
  auto r = cat->import_files({p});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(q("SELECT rating, flag, label, title FROM photo"), "3|none|green|Harbour");
  EXPECT_EQ(q("SELECT k.name FROM keyword k JOIN photo_keyword pk ON pk.keyword = k.id"), "Travel");
  EXPECT_EQ(q("SELECT text FROM photo_text"), "img_5.jpg   travel");
}

TEST_F(ImportTest, RawAndPictureTwinsStack) {
  const auto jpg = jpeg("IMG_0001.JPG");
  ASSERT_TRUE(cat->import_files({jpg, jpeg("IMG_2.jpg"), jpeg("IMG_2.jpeg"), other("IMG_3.mp4")}));
  // Only a RAW and a picture with the same base name stack, and the stack takes the RAW's id. Two
  // pictures (IMG_2) or a RAW and a video (IMG_3) stay apart.
  auto r = cat->import_files({other("IMG_0001.CR3"), other("IMG_3.dng")});
  ASSERT_TRUE(r) << r.error().text();
  const auto raw = std::to_string(r->added[0]);
  EXPECT_EQ(q("SELECT name, stack FROM photo ORDER BY id"),
            "IMG_0001.JPG|" + raw + "\nIMG_2.jpg|\nIMG_2.jpeg|\nIMG_3.mp4|\nIMG_0001.CR3|" + raw +
                "\nIMG_3.dng|");

  // A RAW already in a stack takes its picture twin into that stack; a twin
  // in some other stack keeps it.
  q("UPDATE photo SET stack = 2 WHERE name IN ('IMG_3.dng', 'IMG_2.jpg')");
  ASSERT_TRUE(cat->import_files({jpeg("IMG_3.jpg"), jpeg("img_0001.png")}));
  EXPECT_EQ(q("SELECT stack FROM photo WHERE name = 'IMG_3.jpg'"), "2");
  // Base names are compared without case, so img_0001 finds IMG_0001.CR3.
  EXPECT_EQ(q("SELECT stack FROM photo WHERE name = 'img_0001.png'"), raw);
}

TEST_F(ImportTest, FailureInTheMiddleLeavesNothing) {
  const auto a = jpeg("a.jpg");
  const auto b = jpeg("b.jpg");
  // The sidecar gives b a keyword, so the check on the keyword tables has something that could be
  // left behind.
  test::write_file(photos / "b.xmp",
                   "<x:xmpmeta><rdf:RDF><rdf:Description><dc:subject><rdf:Bag><rdf:li>k</rdf:li>"
                   "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>");
  // The trigger fires on the second file, when the first has already been handled; its rows must
  // go too.
  q("CREATE TRIGGER refuse BEFORE INSERT ON photo_text WHEN new.text LIKE 'b.jpg%' BEGIN "
    "SELECT RAISE(ABORT, 'refused'); END;");
  auto r = cat->import_files({a, b});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sqlite error: refused");
  // Four counts of zero joined into one text: photos, search texts, keywords and their links.
  EXPECT_EQ(q("SELECT (SELECT COUNT(*) FROM photo) || (SELECT COUNT(*) FROM photo_text) || "
              "(SELECT COUNT(*) FROM keyword) || (SELECT COUNT(*) FROM photo_keyword)"),
            "0000");
  // Unreadable sidecars and files whose metadata cannot be read fail nothing.
  q("DROP TRIGGER refuse");
  test::write_file(photos / "a.xmp", "\xff\xfe not text");
  // The vanished file is passed over without an error, and only a.jpg is added, with default marks
  // because its sidecar is not valid UTF-8.
  auto ok = cat->import_files({a, photos / "gone.jpg"});
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->added.size(), 1u);
  EXPECT_EQ(q("SELECT rating, flag FROM photo"), "0|none");
}

}  // namespace
}  // namespace quenlory
