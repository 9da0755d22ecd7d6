// Hostile inputs of the Lightroom readers, one row per kind of input: no row
// may crash, hang, read past its text, let a non-finite number or invalid
// UTF-8 out, or change the catalog when the file is refused.
#include <unistd.h>

#include <cmath>
#include <functional>

#include "catalog/lightroom/crs.h"
#include "catalog/lightroom/presets.h"
#include "contract/utf8.h"
#include "lrcat_fixture.h"
#include "recipe_probe.h"

namespace quenlory::test {
namespace {

namespace crs = lightroom::crs;
namespace lr = lightroom::lrcat;

// Adds one shared check for the rows that import a file. Rows about the text readers do not need
// it.
class LightroomHostile : public LrcatTest {
 protected:
  // Runs the import on a file and checks its outcome: the error text, or the
  // photos' names and marks afterwards and the missing count. A refused file
  // leaves the catalog as it was; the Lightroom file is never changed.
  void import_check(const fs::path& file, const std::string& error, const std::string& after = "",
                    std::uint64_t missing = 0, bool wal = false) {
    // All rows share one catalog, so what an earlier row imported is removed first; otherwise the
    // expected photo list would contain it.
    q("DELETE FROM photo; DELETE FROM keyword; DELETE FROM album;");
    const std::string before = state();
    // Reading a catalog in write-ahead-log mode leaves its -shm and -wal beside it.
    const std::string print = fs::exists(file) ? fingerprint(file, !wal) : "";
    auto r = cat->import_lrcat(file);
    if (error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->missing, missing);
      // None of these files may bring in a recipe, not even the one whose picture is imported
      // without its settings.
      EXPECT_EQ(r->edits, 0u);
      EXPECT_EQ(q("SELECT name, rating, flag, caption FROM photo"), after);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), error);
      EXPECT_EQ(state(), before);
    }
    // An empty fingerprint means there was no file before the import, so there is nothing to
    // compare.
    if (!print.empty()) {
      EXPECT_EQ(fingerprint(file, !wal), print);
    }
  }
};

// Goes from text to settings to recipe, so a row can check what a bad value does at the very end.
double exposure(const std::string& lua) {
  return param(crs::crs_to_recipe(crs::crs_from_lua(lua), true).recipe, "light", "exposure");
}

TEST_F(LightroomHostile, EveryRowOfTheTable) {
  const std::string not_catalog = "io error: " + std::string(lr::kNotACatalog);
  // The input text names the row in failure messages; the check holds its assertions.
  struct Row {
    const char* input;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"Lua: unterminated quote; [= or [==[ at the very end; = , or = }",
       [] {
         // Every text is well formed up to a = 1 and breaks off in the value of b. The first entry
         // must survive, and c must not be picked up from behind the break.
         for (const char* t : {"{ a = 1, b = \"runs on", "{ a = 1, b = [=", "{ a = 1, b = [==[",
                               "{ a = 1, b = , c = 2 }", "{ a = 1, b = } c = 2", "{ a = 1, b = "}) {
           const std::string text(t);  // no terminating byte to lean on
           const auto s = crs::crs_from_lua(std::string_view(text.data(), text.size()));
           EXPECT_EQ(std::get<double>(s.at("a")), 1) << t;
           EXPECT_FALSE(s.contains("c")) << t;
         }
       }},
      {"Lua: a million nested {; a 100 MB settings text",
       [] {
         // A reader calling itself for each brace would run out of stack here. The whole nest
         // becomes one opaque value.
         const auto deep = crs::crs_from_lua("{ a = 1, b = " + std::string(1000000, '{') + " }");
         EXPECT_EQ(std::get<double>(deep.at("a")), 1);
         EXPECT_EQ(std::get<std::string>(deep.at("b")), crs::kOpaqueTable);
         // The quote is never closed, so the string runs to the end of the text and must arrive at
         // its full 104857600 bytes.
         const auto huge = crs::crs_from_lua("{ a = 1, b = \"" + std::string(100u << 20, 'x'));
         EXPECT_EQ(std::get<double>(huge.at("a")), 1);
         EXPECT_EQ(std::get<std::string>(huge.at("b")).size(), 100u << 20);
       }},
      {"Lua: Exposure2012 = \"x\", = true, = {1,2}, = nil, = 0x10, = 1e400",
       [] {
         for (const char* v : {"\"x\"", "true", "{1,2}", "nil", "0x10", "1e400"}) {
           // The valid contrast keeps the light edit in the recipe. Without it there would be no
           // edit to read the default exposure of 0 from.
           const std::string lua = std::string("{ Exposure2012 = ") + v + ", Contrast2012 = 5 }";
           EXPECT_EQ(exposure(lua), 0) << v;  // the parameter's default
         }
       }},
      {"invalid UTF-8 in quoted or long-bracket strings, or after a long bracket's = run",
       [] {
         // The third text has a two-byte character where the second [ of a long bracket would
         // stand; a cut one byte off would split it. The last one ends inside a three-byte
         // character.
         for (const char* t : {"{ a = \"\xff\xfe ok\" }", "{ a = [[\xc3]] }",
                               "{ a = [=\xc3\xa9 rest]=] }", "{ a = '\xe2\x82' }"}) {
           const auto s = crs::crs_from_lua(t);
           EXPECT_TRUE(is_valid_utf8(std::get<std::string>(s.at("a")))) << t;
         }
         const auto p = lightroom::presets::parse_lr_xmp_preset(
             "<crs:Name><rdf:Alt><rdf:li>\xff\xc3</rdf:li></rdf:Alt></crs:Name> crs:Exposure2012="
             "\"1\"");
         ASSERT_TRUE(p);
         EXPECT_TRUE(is_valid_utf8(p->name));
       }},
      {"CropAngle 1e39 with PerspectiveRotate -1e39; PerspectiveVertical 1e300",
       [] {
         // 1e39 is beyond the range of a float, where the two angles would become opposite
         // infinities and their sum NaN. The good horizontal value must survive beside the
         // unusable vertical one.
         const auto g = crs::crs_to_recipe(
                            crs::crs_from_lua("{ CropLeft = 0, CropTop = 0, CropRight = 1, "
                                              "CropBottom = 1, CropAngle = 1e39, PerspectiveRotate "
                                              "= -1e39, PerspectiveVertical = 1e300, CropRight = "
                                              "0.9, PerspectiveHorizontal = 30 }"),
                            true)
                            .recipe.geometry;
         EXPECT_EQ(g.angle, 0);
         EXPECT_EQ(g.vertical, 0);
         EXPECT_EQ(g.horizontal, 30);
         for (float f : g.crop) EXPECT_TRUE(std::isfinite(f));
       }},
      {"XMP: megabytes of unclosed <crs:aN> openings; no > at all",
       [] {
         // Three texts of 8 MiB each. Searching to the end again for every opening would take time
         // that grows with the square of the length.
         std::string unclosed, no_gt, quotes;
         for (int i = 0; unclosed.size() < (8u << 20); ++i)
           unclosed += "<crs:a" + std::to_string(i) + ">";
         for (int i = 0; no_gt.size() < (8u << 20); ++i)
           no_gt += "<crs:a" + std::to_string(i) + " ";
         for (int i = 0; quotes.size() < (8u << 20); ++i)
           quotes += " crs:a" + std::to_string(i) + "='";
         EXPECT_TRUE(lightroom::presets::crs_from_xmp(unclosed).empty());
         EXPECT_TRUE(lightroom::presets::crs_from_xmp(no_gt).empty());
         // Each quote closes the value opened before it, so a0 gets the text " crs:a1=" and the
         // result is not empty.
         EXPECT_FALSE(lightroom::presets::crs_from_xmp(quotes + "'").empty());
         // Closing tags come from one index: many elements still read.
         std::string many;
         for (int i = 0; i < 20000; ++i)
           many += "<crs:a" + std::to_string(i) + "></crs:a" + std::to_string(i) + ">";
         // The same 20000 names occur inside b and again after it. Repeats add no entries, so the
         // total is 20000 plus b.
         EXPECT_EQ(lightroom::presets::crs_from_xmp("<crs:b>" + many + "</crs:b>" + many).size(),
                   20001u);
       }},
      {"lrcat: a text file named .lrcat, this program's own catalog, an empty file, a missing path",
       [&] {
         write_file(dir / "text.lrcat", "just some text, not a database at all\n");
         write_file(dir / "nothing.lrcat", "");
         // Creates a real SQLite database without Lightroom's tables. It is in write-ahead-log
         // mode, hence the last argument of its check below.
         ASSERT_TRUE(Catalog::open(dir / "other.sqlite"));
         import_check(dir / "text.lrcat", not_catalog);
         import_check(dir / "other.sqlite", not_catalog, "", 0, true);
         // SQLite accepts a file of zero bytes as an empty database, so opening it is not enough
         // to tell that it is no catalog.
         import_check(dir / "nothing.lrcat", not_catalog);
         import_check(dir / "none.lrcat", "sqlite error: unable to open database file");
       }},
      {"lrcat: rating 'x', pick as a blob, id_local 'abc'",
       [&] {
         // A rating or pick of the wrong type falls back to 0 and none, and the photo still comes
         // in. An id of the wrong type refuses the whole file.
         import_check(make("badvalues"), "", "a.jpg|0|none|");
         import_check(make("badid"),
                      "sqlite error: invalid column type TEXT at index 0, name id_local, expected "
                      "INTEGER");
       }},
      {"lrcat: no AgLibraryFile; keyword parent cycles and 30-level chains",
       [&] {
         import_check(make("nofile"), "sqlite error: no such table: AgLibraryFile");
         auto db = open_lr(make("keywords"));
         auto kw = lr::read_keywords(db.get());
         ASSERT_TRUE(kw);
         ASSERT_EQ(kw->size(), 1u);
         const auto& names = kw->at(1);
         ASSERT_EQ(names.size(), 2u);
         // Twenty separators mean 21 names: the walk up the parents ends there even when they form
         // a circle.
         EXPECT_EQ(std::count(names[0].begin(), names[0].end(), '|'), 20);
         EXPECT_TRUE(names[0].starts_with("Ping|Pong|Ping")) << names[0];
         std::string chain;
         // The same limit on a straight chain keeps L10 to L30, the 21 levels nearest to the
         // keyword itself.
         for (int level = 10; level <= 30; ++level)
           chain += (chain.empty() ? "L" : "|L") + std::to_string(level);
         EXPECT_EQ(names[1], chain);
       }},
      {"lrcat: a settings blob that inflates to gigabytes",
       [&] { import_check(make("bomb"), "", "a.jpg|0|none|"); }},
      {"lrcat: paths that leave their root folder",
       [&] {
         // A real picture stands outside, so a path that reached it could not be turned away
         // merely because no file is there. The four refused paths are counted as missing.
         fs::create_directories(dir / "outside");
         run("convert -size 8x8 xc:blue " + sh_quote((dir / "outside/x.jpg").string()));
         import_check(make("escape"), "", "a.jpg|0|none|", 4);
       }},
      {"lrcat held by a writer with PRAGMA locking_mode=EXCLUSIVE",
       [&] {
         const fs::path lrcat = make("current");
         const fs::path ready = dir / "ready";
         // The script creates the ready file only after it holds the lock, then waits on its
         // standard input, which keeps the lock until the pipe closes.
         write_file(dir / "lock.py",
                    "import sqlite3, sys\n"
                    "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                    "db.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                    "db.execute('BEGIN EXCLUSIVE')\n"
                    "open(sys.argv[2], 'w').close()\n"
                    "sys.stdin.read()\n");
         FILE* holder = popen(("/usr/bin/python3 " + sh_quote((dir / "lock.py").string()) + " " +
                               sh_quote(lrcat.string()) + " " + sh_quote(ready.string()))
                                  .c_str(),
                              "w");
         ASSERT_NE(holder, nullptr);
         // Waits at most 200 times 20 ms, about four seconds, for the lock to be taken.
         for (int i = 0; i < 200 && !fs::exists(ready); ++i) usleep(20000);
         EXPECT_TRUE(fs::exists(ready));
         import_check(lrcat, "sqlite error: database is locked");
         // Closing the pipe ends the script and with it the lock. A fatal failure in import_check
         // returns only from that function, so this line is still reached.
         pclose(holder);
       }},
  };
  for (const Row& row : rows) {
    // Adds the row's name to each failure inside it. A fatal one ends only that row's function,
    // and the next rows still run.
    SCOPED_TRACE(row.input);
    row.check();
  }
}

}  // namespace
}  // namespace quenlory::test
