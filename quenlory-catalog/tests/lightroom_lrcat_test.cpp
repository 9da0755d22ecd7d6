// Lightroom Classic catalogs written by tests/data/make_lrcat.py (Python's
// sqlite3 and zlib) over pictures made by ImageMagick: the readers, the
// import's three stages, and hostile files.
#include <zlib.h>

#include <set>

#include "catalog/lightroom/lrcat.h"
#include "catalog_fixture.h"
#include "contract/utf8.h"

namespace quenlory::test {
namespace {

namespace lr = lightroom::lrcat;
namespace fs = std::filesystem;

const std::string kBright =
    "s = { Exposure2012 = 1, WhiteBalance = \"As Shot\", ToneCurvePV2012 = { 0, 0, 255, 255 } }";
const std::string kGrey = "s = { ConvertToGrayscale = true, Temperature = 4000, Tint = 30 }";

class Lrcat : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    pics = dir / "pics";
    fs::create_directories(pics / "2020" / "Trip");
    std::string cmd = "cd " + sh_quote(pics.string()) +
                      " && convert -size 32x24 xc:gray50 a.jpg && convert -size 32x24 xc:gray40 "
                      "b.jpg && convert -size 32x24 xc:gray30 c.jpg && convert -size 8x8 xc:red "
                      "d.gif && convert -size 32x24 xc:gray60 2020/Trip/t.jpg";
    int status = 0;
    run(cmd, &status);
    ASSERT_EQ(status, 0);
  }
  fs::path make(const std::string& kind) {
    const fs::path out = dir / (kind + ".lrcat");
    int status = 0;
    const auto msg =
        run("/usr/bin/python3 " +
                sh_quote(std::string(QUENLORY_SOURCE_DIR) +
                         "/quenlory-catalog/tests/data/make_lrcat.py") +
                " " + kind + " " + sh_quote(out.string()) + " " + sh_quote(pics.string()) + " 2>&1",
            &status);
    EXPECT_EQ(status, 0) << msg;
    return out;
  }
  // A read-only connection, as the import opens one.
  Connection open_lr(const fs::path& p) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    return Connection(db);
  }
  // What the tests compare to see that a refused file changed nothing.
  std::string state() {
    return q(
        "SELECT (SELECT count(*) FROM photo), (SELECT group_concat(rating || flag || "
        "label || caption || rev) FROM photo), (SELECT count(*) FROM keyword), (SELECT "
        "count(*) FROM album), (SELECT count(*) FROM recipe), (SELECT count(*) FROM "
        "photo_keyword)");
  }
  // The file's SHA-256 and, unless `listing` is false, its folder's names.
  std::string fingerprint(const fs::path& file, bool listing = true) {
    std::string out = run("sha256sum " + sh_quote(file.string()));
    if (!listing) return out;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      out += e.path().filename().string() + ";";
    return out;
  }
  fs::path pics;
};

TEST_F(Lrcat, ReadsImagesOfACurrentCatalog) {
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
  EXPECT_EQ(*kw, (lr::KeywordsByImage{
                     {1, {"Places|Portugal|Lisbon", "Boats"}}, {2, {"A/B"}}, {6, {"Boats"}}}));
}

TEST_F(Lrcat, OldCatalogsWithoutOptionalTables) {
  auto db = open_lr(make("old"));
  auto images = lr::read_images(db.get());
  ASSERT_TRUE(images) << images.error().text();
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].label, "yellow");
  EXPECT_EQ((*images)[1].path, pics / "2020/Trip/t.jpg");
  EXPECT_EQ((*images)[1].rating, 0);
  EXPECT_FALSE((*images)[0].settings || (*images)[0].caption || (*images)[0].creator);
  auto kw = lr::read_keywords(db.get());
  ASSERT_TRUE(kw);
  EXPECT_TRUE(kw->empty());
  lr::Notes notes;
  auto albums = lr::import_collections(db.get(), *cat, {}, notes);
  ASSERT_TRUE(albums);
  EXPECT_EQ(*albums, 0u);
}

TEST_F(Lrcat, KeywordWalksStopAfterTwentyParents) {
  auto db = open_lr(make("keywords"));
  auto kw = lr::read_keywords(db.get());
  ASSERT_TRUE(kw);
  ASSERT_EQ(kw->size(), 1u);
  const auto& names = kw->at(1);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(std::count(names[0].begin(), names[0].end(), '|'), 20);
  EXPECT_TRUE(names[0].starts_with("Ping|Pong|Ping")) << names[0];
  std::string chain;
  for (int level = 10; level <= 30; ++level)
    chain += (chain.empty() ? "L" : "|L") + std::to_string(level);
  EXPECT_EQ(names[1], chain);
}

TEST_F(Lrcat, SettingsBlobsAndTheInflateCap) {
  const std::string text = "s = { Exposure2012 = 1 }";
  auto zip = [](const std::string& s) {
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
             s.size());
    out.resize(n);
    return out;
  };
  EXPECT_EQ(lr::settings_from_blob(std::string("\x01\x02\x03\x04", 4) + zip(text)), text);
  EXPECT_EQ(lr::settings_from_blob(zip(text)), text);
  EXPECT_EQ(lr::settings_from_blob(text), text);
  EXPECT_EQ(lr::settings_from_blob("\xff{"), "\xEF\xBF\xBD{");
  EXPECT_EQ(lr::settings_from_blob(zip(text).substr(0, 10)), lossy_utf8(zip(text).substr(0, 10)));
  const std::string big(1000, 'x');
  EXPECT_EQ(lr::inflate_text(zip(big), 1000), big);
  EXPECT_EQ(lr::inflate_text(zip(big), 999), std::nullopt);
  EXPECT_EQ(lr::inflate_text(zip("\xff\xfe"), 1000), std::nullopt);  // not UTF-8
}

TEST_F(Lrcat, SummaryLine) {
  LightroomImportReport r;
  r.photos = 3;
  r.edits = 2;
  r.albums = 1;
  r.keyword_tags = 5;
  r.missing = 9;
  EXPECT_EQ(r.summary(), "Lightroom: 3 photos, 2 edits, 1 albums, 5 keyword tags");
  r.notes = {"file not found (2)", "smart collection (1)"};
  EXPECT_EQ(r.summary(),
            "Lightroom: 3 photos, 2 edits, 1 albums, 5 keyword tags. Not brought over: file not "
            "found (2), smart collection (1)");
}

TEST_F(Lrcat, ImportFillsInAndRunsTwice) {
  const fs::path lrcat = make("current");
  const std::string before = fingerprint(lrcat);
  // A photo already marked keeps its marks; an edited one keeps its recipe.
  ASSERT_TRUE(cat->import_files({pics / "c.jpg", pics / "2020/Trip/t.jpg"}));
  q("UPDATE photo SET rating = 3, flag = 'pick', label = 'red', caption = 'Mine' WHERE name = "
    "'c.jpg'");
  Recipe edited;
  edited.edits.push_back(Edit::make("dehaze", ParamMap{{"amount", JsonValue(20.0)}}));
  ASSERT_TRUE(cat->set_recipe(2, edited, std::string("mine")));
  const std::string rev_c = q("SELECT rev FROM photo WHERE name = 'c.jpg'");

  auto r = cat->import_lrcat(lrcat);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->photos, 4u);
  EXPECT_EQ(r->edits, 2u);
  EXPECT_EQ(r->missing, 1u);
  EXPECT_EQ(r->keyword_tags, 4u);
  EXPECT_EQ(r->albums, 2u);
  EXPECT_EQ(r->notes,
            (std::vector<std::string>{"custom color label (1)", "file not found (1)", "masks (1)",
                                      "smart collection (1)", "white balance is approximate (1)"}));
  EXPECT_EQ(q("SELECT name, rating, flag, label, caption, creator, copyright FROM photo ORDER BY "
              "name"),
            "a.jpg|5|pick|red|Harbour at Dawn|Ann Example|(c) Ann\n"
            "b.jpg|5|reject|purple|||\n"
            "c.jpg|3|pick|red|Mine||\n"
            "t.jpg|2|none|green|||");
  EXPECT_EQ(q("SELECT rev - " + rev_c + " FROM photo WHERE name = 'c.jpg'"), "1");
  EXPECT_EQ(q("SELECT p.name, h.label FROM history h JOIN photo p ON p.id = h.photo ORDER BY "
              "p.name, h.id"),
            "a.jpg|From Lightroom\nb.jpg|From Lightroom\nt.jpg|mine");
  EXPECT_EQ(q("SELECT json FROM recipe r JOIN photo p ON p.id = r.photo WHERE p.name = 't.jpg'"),
            Recipe::to_json_string(Recipe::sanitize(edited)));
  EXPECT_EQ(q("SELECT p.name, k.name FROM photo_keyword pk JOIN photo p ON p.id = pk.photo JOIN "
              "keyword k ON k.id = pk.keyword ORDER BY p.name, k.name"),
            "a.jpg|Boats\na.jpg|Places|Portugal|Lisbon\nb.jpg|A/B\nt.jpg|Boats");
  EXPECT_EQ(q("SELECT a.name, p.name, ap.pos FROM album_photo ap JOIN album a ON a.id = ap.album "
              "JOIN photo p ON p.id = ap.photo ORDER BY ap.pos"),
            "Trip|b.jpg|1\nTrip|a.jpg|2\nOld|t.jpg|3");
  EXPECT_EQ(q("SELECT text LIKE '% places|portugal|lisbon boats harbour at dawn' FROM photo_text "
              "t JOIN photo p ON p.id = t.id WHERE p.name = 'a.jpg'"),
            "1");
  EXPECT_EQ(fingerprint(lrcat), before);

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

TEST_F(Lrcat, CollectionTablesWithoutTheOptionalColumns) {
  q("INSERT INTO album(name, parent, kind) VALUES ('Trip', NULL, 'manual')");
  auto r = cat->import_lrcat(make("plaincols"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->albums, 1u);
  EXPECT_EQ(q("SELECT a.kind, count(*) FROM album a JOIN album_photo ap ON ap.album = a.id GROUP "
              "BY a.id"),
            "manual|2");
}

TEST_F(Lrcat, AFailureInStageTwoKeepsOnlyTheAddedPhotos) {
  q("CREATE TRIGGER stop BEFORE UPDATE OF rating ON photo WHEN OLD.name = 't.jpg' BEGIN SELECT "
    "RAISE(ABORT, 'stopped at the last image'); END;");
  auto r = cat->import_lrcat(make("current"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sqlite error: stopped at the last image");
  EXPECT_EQ(state(), "4|0none1,0none1,0none1,0none1|0|0|0|0");
}

TEST_F(Lrcat, EmptyCatalogAddsNothing) {
  auto r = cat->import_lrcat(make("empty"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->photos + r->edits + r->missing + r->keyword_tags, 0u);
  EXPECT_EQ(r->albums, 1u);
  EXPECT_EQ(r->notes, std::vector<std::string>{"smart collection (1)"});
  EXPECT_EQ(q("SELECT count(*) FROM photo"), "0");
}

TEST_F(Lrcat, HostileFiles) {
  write_file(dir / "text.lrcat", "just some text, not a database at all\n");
  write_file(dir / "nothing.lrcat", "");
  { ASSERT_TRUE(Catalog::open(dir / "other.sqlite")); }
  fs::create_directories(dir / "outside");
  run("convert -size 8x8 xc:blue " + sh_quote((dir / "outside/x.jpg").string()));
  const std::string not_catalog = "io error: " + std::string(lr::kNotACatalog);
  struct Case {
    std::string name;
    fs::path file;
    std::string error;  // empty: the import succeeds
    std::string after;  // photos' names and marks after the run
    std::uint64_t missing = 0;
  };
  const Case cases[] = {
      {"text", dir / "text.lrcat", not_catalog, ""},
      {"own catalog", dir / "other.sqlite", not_catalog, ""},
      {"empty file", dir / "nothing.lrcat", not_catalog, ""},
      {"missing path", dir / "none.lrcat", "sqlite error: unable to open database file", ""},
      {"bad values", make("badvalues"), "", "a.jpg|0|none|"},
      {"bad id", make("badid"),
       "sqlite error: invalid column type TEXT at index 0, name "
       "id_local, expected INTEGER",
       ""},
      {"no file table", make("nofile"), "sqlite error: no such table: AgLibraryFile", ""},
      {"gigabyte blob", make("bomb"), "", "a.jpg|0|none|"},
      {"leaving the root", make("escape"), "", "a.jpg|0|none|", 4},
  };
  for (const Case& c : cases) {
    q("DELETE FROM photo; DELETE FROM keyword; DELETE FROM album;");
    const std::string before = state();
    // Reading a catalog in write-ahead-log mode leaves its -shm and -wal beside it.
    const bool wal = c.name == "own catalog";
    const std::string print = fs::exists(c.file) ? fingerprint(c.file, !wal) : "";
    auto r = cat->import_lrcat(c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->missing, c.missing) << c.name;
      EXPECT_EQ(r->edits, 0u) << c.name;
      EXPECT_EQ(q("SELECT name, rating, flag, caption FROM photo"), c.after) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
      EXPECT_EQ(state(), before) << c.name;
    }
    if (!print.empty()) {
      EXPECT_EQ(fingerprint(c.file, !wal), print) << c.name;
    }
  }
}

TEST_F(Lrcat, ALockedCatalogReportsTheLock) {
  const fs::path lrcat = make("current");
  const fs::path ready = dir / "ready";
  const std::string script =
      "import sqlite3, sys, time, os\n"
      "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "db.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
      "db.execute('BEGIN EXCLUSIVE')\n"
      "open(sys.argv[2], 'w').close()\n"
      "sys.stdin.read()\n";
  write_file(dir / "lock.py", script);
  FILE* holder = popen(("/usr/bin/python3 " + sh_quote((dir / "lock.py").string()) + " " +
                        sh_quote(lrcat.string()) + " " + sh_quote(ready.string()))
                           .c_str(),
                       "w");
  ASSERT_NE(holder, nullptr);
  for (int i = 0; i < 200 && !fs::exists(ready); ++i) usleep(20000);
  ASSERT_TRUE(fs::exists(ready));
  auto r = cat->import_lrcat(lrcat);
  pclose(holder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sqlite error: database is locked");
  EXPECT_EQ(q("SELECT count(*) FROM photo"), "0");
}

}  // namespace
}  // namespace quenlory::test
