// Lightroom Classic catalogs written by tests/data/make_lrcat.py (Python's
// sqlite3 and zlib) over pictures made by ImageMagick: the readers, the
// import's three stages.
#include <zlib.h>

#include "contract/utf8.h"
#include "lrcat_fixture.h"

namespace quenlory::test {
namespace {

namespace lr = lightroom::lrcat;
namespace fs = std::filesystem;

// Settings of a.jpg in the current catalog, compared character by character with what the reader
// returns, so this must match the text the script writes.
const std::string kBright =
    "s = { Exposure2012 = 1, WhiteBalance = \"As Shot\", ToneCurvePV2012 = { 0, 0, 255, 255 } }";
// Settings of b.jpg. The temperature in it is what later causes the note about approximate white
// balance.
const std::string kGrey = "s = { ConvertToGrayscale = true, Temperature = 4000, Tint = 30 }";

TEST_F(LrcatTest, ReadsImagesOfACurrentCatalog) {
  auto db = open_lr(make("current"));
  auto images = lr::read_images(db.get());
  ASSERT_TRUE(images) << images.error().text();
  ASSERT_EQ(images->size(), 6u);  // the virtual copy is left out
  struct Want {
    std::int64_t id;
    fs::path path;
    std::int64_t rating, pick;
    std::string label;
    std::optional<std::string> settings, caption, copyright, creator;
  };
  const std::string pic = pics.string();
  // In order of id. Labels come out in lower case, and a missing label is an empty string, while
  // missing settings, captions and creators are absent values. A file that is gone from the disk
  // is still listed; its absence matters only during the import.
  const Want want[] = {
      {1, pic + "/a.jpg", 5, 1, "red", kBright, "Harbour at Dawn", "(c) Ann", "Ann Example"},
      {2, pic + "/b.jpg", 5, -1, "purple", kGrey, {}, {}, {}},
      {3,
       pic + "/c.jpg",
       0,
       1,
       "favourite",
       "s = { Exposure2012 = 0, MaskGroupBasedCorrections = { { What = \"Mask\" } } }",
       {},
       {},
       {}},
      {4, pic + "/gone.jpg", 2, 0, "", {}, {}, {}, {}},
      {5, pic + "/d.gif", 3, 0, "", {}, {}, {}, {}},
      {6, pic + "/2020/Trip/t.jpg", 2, 0, "green", "s = { Contrast2012 = 20 }", {}, {}, {}},
  };
  // The fatal size check above makes these six accesses valid.
  for (size_t i = 0; i < 6; ++i) {
    const lr::LrImage& im = (*images)[i];
    const Want& w = want[i];
    EXPECT_EQ(im.id_local, w.id);
    EXPECT_EQ(im.path, w.path);
    EXPECT_FALSE(im.outside_root);
    EXPECT_EQ(im.rating, w.rating) << w.id;
    EXPECT_EQ(im.pick, w.pick) << w.id;
    EXPECT_EQ(im.label, w.label);
    EXPECT_EQ(im.settings, w.settings) << w.id;
    EXPECT_EQ(im.caption, w.caption);
    EXPECT_EQ(im.copyright, w.copyright);
    EXPECT_EQ(im.creator, w.creator);
  }
  auto kw = lr::read_keywords(db.get());
  ASSERT_TRUE(kw);
  // Keyed by image id, with the parents of a keyword joined by |. The slash in A/B belongs to the
  // name and separates nothing. Images without keywords have no entry.
  EXPECT_EQ(*kw, (lr::KeywordsByImage{
                     {1, {"Places|Portugal|Lisbon", "Boats"}}, {2, {"A/B"}}, {6, {"Boats"}}}));
}

TEST_F(LrcatTest, OldCatalogsWithoutOptionalTables) {
  auto db = open_lr(make("old"));
  auto images = lr::read_images(db.get());
  ASSERT_TRUE(images) << images.error().text();
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].label, "yellow");
  EXPECT_EQ((*images)[1].path, pics / "2020/Trip/t.jpg");
  EXPECT_EQ((*images)[1].rating, 0);
  // Each of these comes from a table that an old catalog may lack, which must read as absent and
  // not as an error.
  EXPECT_FALSE((*images)[0].settings || (*images)[0].caption || (*images)[0].creator);
  auto kw = lr::read_keywords(db.get());
  ASSERT_TRUE(kw);
  EXPECT_TRUE(kw->empty());
  lr::Notes notes;
  // Without collection tables the import of albums succeeds with a count of zero.
  auto albums = lr::import_collections(db.get(), *cat, {}, notes);
  ASSERT_TRUE(albums);
  EXPECT_EQ(*albums, 0u);
}

TEST_F(LrcatTest, SettingsBlobsAndTheInflateCap) {
  const std::string text = "s = { Exposure2012 = 1 }";
  auto zip = [](const std::string& s) {
    // compressBound gives the largest possible size; compress then sets n to the real one, and the
    // buffer is cut to it so that no padding follows the stream.
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
             s.size());
    out.resize(n);
    return out;
  };
  // Settings may be compressed behind four leading bytes, compressed from the first byte, or plain
  // text. The explicit length counts just those four bytes of the literal.
  EXPECT_EQ(lr::settings_from_blob(std::string("\x01\x02\x03\x04", 4) + zip(text)), text);
  EXPECT_EQ(lr::settings_from_blob(zip(text)), text);
  EXPECT_EQ(lr::settings_from_blob(text), text);
  // A byte that is not UTF-8 becomes the three-byte replacement character.
  EXPECT_EQ(lr::settings_from_blob("\xff{"), "\xEF\xBF\xBD{");
  // A stream broken off after ten bytes cannot be inflated, so the blob is taken as plain text,
  // with its invalid bytes replaced.
  EXPECT_EQ(lr::settings_from_blob(zip(text).substr(0, 10)), lossy_utf8(zip(text).substr(0, 10)));
  const std::string big(1000, 'x');
  // The cap is inclusive: 1000 bytes pass a cap of 1000. One byte over gives nothing at all, not a
  // shortened text.
  EXPECT_EQ(lr::inflate_text(zip(big), 1000), big);
  EXPECT_EQ(lr::inflate_text(zip(big), 999), std::nullopt);
  EXPECT_EQ(lr::inflate_text(zip("\xff\xfe"), 1000), std::nullopt);  // not UTF-8
}

TEST_F(LrcatTest, SummaryLine) {
  LightroomImportReport r;
  r.photos = 3;
  r.edits = 2;
  r.albums = 1;
  r.keyword_tags = 5;
  // The summary does not print this count; missing files appear only through the notes.
  r.missing = 9;
  EXPECT_EQ(r.summary(), "Lightroom: 3 photos, 2 edits, 1 albums, 5 keyword tags");
  r.notes = {"file not found (2)", "smart collection (1)"};
  EXPECT_EQ(r.summary(),
            "Lightroom: 3 photos, 2 edits, 1 albums, 5 keyword tags. Not brought over: file not "
            "found (2), smart collection (1)");
}

TEST_F(LrcatTest, ImportFillsInAndRunsTwice) {
  const fs::path lrcat = make("current");
  const std::string before = fingerprint(lrcat);
  // A photo already marked keeps its marks; an edited one keeps its recipe.
  ASSERT_TRUE(cat->import_files({pics / "c.jpg", pics / "2020/Trip/t.jpg"}));
  q("UPDATE photo SET rating = 3, flag = 'pick', label = 'red', caption = 'Mine' WHERE name = "
    "'c.jpg'");
  Recipe edited;
  edited.edits.push_back(Edit::make("dehaze", ParamMap{{"amount", JsonValue(20.0)}}));
  ASSERT_TRUE(cat->set_recipe(2, edited, std::string("mine")));
  // The later checks compare against this revision, so they do not depend on how many steps the
  // setup took.
  const std::string rev_c = q("SELECT rev FROM photo WHERE name = 'c.jpg'");

  auto r = cat->import_lrcat(lrcat);
  ASSERT_TRUE(r) << r.error().text();
  // Of the six images, gone.jpg is missing and d.gif adds no photo. Only a.jpg and b.jpg count as
  // edits: c.jpg has neutral settings apart from its mask, and t.jpg already has a recipe.
  EXPECT_EQ(r->photos, 4u);
  EXPECT_EQ(r->edits, 2u);
  EXPECT_EQ(r->missing, 1u);
  // Two links for a.jpg, one for b.jpg and one for t.jpg.
  EXPECT_EQ(r->keyword_tags, 4u);
  EXPECT_EQ(r->albums, 2u);
  EXPECT_EQ(r->notes,
            (std::vector<std::string>{"custom color label (1)", "file not found (1)", "masks (1)",
                                      "smart collection (1)", "white balance is approximate (1)"}));
  // Marks are filled in only where the photo had none: c.jpg keeps its 3 stars, red label and own
  // caption, while t.jpg takes everything from Lightroom.
  EXPECT_EQ(q("SELECT name, rating, flag, label, caption, creator, copyright FROM photo ORDER BY "
              "name"),
            "a.jpg|5|pick|red|Harbour at Dawn|Ann Example|(c) Ann\n"
            "b.jpg|5|reject|purple|||\n"
            "c.jpg|3|pick|red|Mine||\n"
            "t.jpg|2|none|green|||");
  // A matched photo gets one new revision per run even when its visible marks stay the same; the
  // second run brings the difference to 2.
  EXPECT_EQ(q("SELECT rev - " + rev_c + " FROM photo WHERE name = 'c.jpg'"), "1");
  EXPECT_EQ(q("SELECT p.name, h.label FROM history h JOIN photo p ON p.id = h.photo ORDER BY "
              "p.name, h.id"),
            "a.jpg|From Lightroom\nb.jpg|From Lightroom\nt.jpg|mine");
  EXPECT_EQ(q("SELECT json FROM recipe r JOIN photo p ON p.id = r.photo WHERE p.name = 't.jpg'"),
            Recipe::to_json_string(Recipe::sanitize(edited)));
  EXPECT_EQ(q("SELECT p.name, k.name FROM photo_keyword pk JOIN photo p ON p.id = pk.photo JOIN "
              "keyword k ON k.id = pk.keyword ORDER BY p.name, k.name"),
            "a.jpg|Boats\na.jpg|Places|Portugal|Lisbon\nb.jpg|A/B\nt.jpg|Boats");
  // Trip lists b.jpg before a.jpg, so the order of the collection is kept and not that of the ids.
  EXPECT_EQ(q("SELECT a.name, p.name, ap.pos FROM album_photo ap JOIN album a ON a.id = ap.album "
              "JOIN photo p ON p.id = ap.photo ORDER BY ap.pos"),
            "Trip|b.jpg|1\nTrip|a.jpg|2\nOld|t.jpg|3");
  EXPECT_EQ(q("SELECT text LIKE '% places|portugal|lisbon boats harbour at dawn' FROM photo_text "
              "t JOIN photo p ON p.id = t.id WHERE p.name = 'a.jpg'"),
            "1");
  EXPECT_EQ(fingerprint(lrcat), before);

  // The second run matches the same four photos and two albums and counts them again, but finds
  // every edit and keyword link already in place.
  auto again = cat->import_lrcat(lrcat);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->photos, 4u);
  EXPECT_EQ(again->edits, 0u);
  EXPECT_EQ(again->keyword_tags, 0u);
  EXPECT_EQ(again->albums, 2u);
  EXPECT_EQ(q("SELECT count(*) FROM photo"), "4");
  EXPECT_EQ(q("SELECT count(*) FROM album"), "2");
  EXPECT_EQ(q("SELECT rev - " + rev_c + " FROM photo WHERE name = 'c.jpg'"), "2");
  EXPECT_EQ(fingerprint(lrcat), before);
}

TEST_F(LrcatTest, CollectionTablesWithoutTheOptionalColumns) {
  // An album of the same name and parent exists already. The import must put its two photos into
  // that one, so the query gives a single row.
  q("INSERT INTO album(name, parent, kind) VALUES ('Trip', NULL, 'manual')");
  auto r = cat->import_lrcat(make("plaincols"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->albums, 1u);
  EXPECT_EQ(q("SELECT a.kind, count(*) FROM album a JOIN album_photo ap ON ap.album = a.id GROUP "
              "BY a.id"),
            "manual|2");
}

TEST_F(LrcatTest, AFailureInStageTwoKeepsOnlyTheAddedPhotos) {
  // Fails the import at t.jpg, the last image, when the marks of the earlier ones have already
  // been written.
  q("CREATE TRIGGER stop BEFORE UPDATE OF rating ON photo WHEN OLD.name = 't.jpg' BEGIN SELECT "
    "RAISE(ABORT, 'stopped at the last image'); END;");
  auto r = cat->import_lrcat(make("current"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sqlite error: stopped at the last image");
  // The four photos were added in a stage of their own and stay. The marks of a.jpg, b.jpg and
  // c.jpg are undone together with the failed stage, so all four show rating 0 and no flag.
  EXPECT_EQ(state(), "4|0none1,0none1,0none1,0none1|0|0|0|0");
}

TEST_F(LrcatTest, EmptyCatalogAddsNothing) {
  auto r = cat->import_lrcat(make("empty"));
  ASSERT_TRUE(r) << r.error().text();
  // The counts are unsigned, so a sum of zero shows that each is zero. Collections are read even
  // without images, which gives one album and one note.
  EXPECT_EQ(r->photos + r->edits + r->missing + r->keyword_tags, 0u);
  EXPECT_EQ(r->albums, 1u);
  EXPECT_EQ(r->notes, std::vector<std::string>{"smart collection (1)"});
  EXPECT_EQ(q("SELECT count(*) FROM photo"), "0");
}

}  // namespace
}  // namespace quenlory::test
