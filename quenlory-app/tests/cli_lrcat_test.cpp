// `cli lrcat` end to end through the built executable: a Lightroom catalog
// written by make_lrcat.py over ImageMagick pictures, read back with sqlite3,
// and the converted recipes checked through `cli export`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "process_run.h"

namespace fs = std::filesystem;
using quenlory::testing_support::ProcessOutput;
using quenlory::testing_support::run_shell;

namespace {

// Single quotes carry spaces and shell symbols through run_shell untouched; the path itself must
// hold no single quote, since that would end the quoting.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class CliLrcat : public ::testing::Test {
 protected:
  fs::path dir, pics;

  void SetUp() override {
    // Process id plus test name give each test its own tree, so parallel runs don't collide. The
    // remove_all clears what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() /
          ("cli-lrcat-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    pics = dir / "pics";
    fs::create_directories(pics / "2020" / "Trip");
    // The && chain makes the status 0 only when every convert succeeded. A fatal failure in SetUp
    // skips the test body, so no test runs on half a picture set.
    ASSERT_EQ(run_shell("cd " + q(pics) +
                        " && convert -size 64x48 xc:'rgb(110,110,110)' a.jpg"
                        " && convert -size 64x48 xc:'rgb(200,90,40)' b.jpg"
                        " && convert -size 64x48 xc:gray30 c.jpg && convert -size 8x8 xc:red d.gif"
                        " && convert -size 64x48 xc:gray60 2020/Trip/t.jpg")
                  .status,
              0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The kind is both the script's argument and the file's stem, so catalogs of different kinds can
  // sit side by side in dir. The path comes back even when the script fails; the failure is only
  // recorded.
  fs::path make(const std::string& kind) {
    const fs::path out = dir / (kind + ".lrcat");
    ProcessOutput r = run_shell("/usr/bin/python3 " + std::string(QUENLORY_SOURCE_DIR) +
                                "/quenlory-catalog/tests/data/make_lrcat.py " + kind + " " +
                                q(out) + " " + q(pics));
    EXPECT_EQ(r.status, 0) << r.out;
    return out;
  }
  // The status is left to the caller, because some tests expect the run to fail. The args are
  // spliced in as shell text, so paths in them must already have gone through q.
  ProcessOutput cli(const fs::path& catalog, const std::string& args) {
    return run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane --catalog " +
                     q(catalog) + " --models " + q(dir / "models") + " cli " + args);
  }
  // The statement sits in shell double quotes, so SQL literals can use single quotes, but a double
  // quote, dollar sign or backtick in it would be taken by the shell.
  std::string sqlite(const fs::path& db, const std::string& sql) {
    ProcessOutput r = run_shell("sqlite3 " + q(db) + " \"" + sql + "\"");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
  // Mean red, green and blue of a picture, 0..1.
  std::array<double, 3> means(const fs::path& p) {
    ProcessOutput r = run_shell("convert " + q(p) + " -format '%[fx:mean.r] %[fx:mean.g] " +
                                "%[fx:mean.b]' info:");
    std::istringstream in(r.out);
    // Zeroed so that output which can't be parsed yields 0 rather than leftover memory.
    std::array<double, 3> m{};
    in >> m[0] >> m[1] >> m[2];
    return m;
  }
};

}  // namespace

TEST_F(CliLrcat, UsageAndFailures) {
  const fs::path catalog = dir / "catalog.sqlite";
  ProcessOutput usage = cli(catalog, "lrcat");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "error: usage: cli lrcat <catalog.lrcat>\n");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next command reads it. Its .lrcat ending shows that the name alone doesn't get
  // a file accepted.
  std::ofstream(dir / "notes.lrcat") << "plain text\n";
  ProcessOutput text = cli(catalog, "lrcat " + q(dir / "notes.lrcat"));
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out,
            "error: io error: This is not a Lightroom Classic catalog. Choose a file that ends in "
            ".lrcat.\n");
  ProcessOutput missing = cli(catalog, "lrcat " + q(dir / "none.lrcat"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "error: sqlite error: unable to open database file\n");
  // The query succeeds only if the photo table exists, so this shows a usable catalog with no rows
  // after the failed imports.
  EXPECT_EQ(sqlite(catalog, "SELECT count(*) FROM photo"), "0\n");
}

TEST_F(CliLrcat, ImportsAndTheRecipesRender) {
  const fs::path lrcat = make("current");
  // Hashed before the import and compared afterwards, to show that reading the Lightroom catalog
  // leaves its bytes unchanged.
  const std::string sha = run_shell("sha256sum " + q(lrcat)).out;
  const fs::path catalog = dir / "catalog.sqlite";
  ProcessOutput r = cli(catalog, "lrcat " + q(lrcat));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Lightroom import: 4 photos, 3 recipes (1 missing)\n");
  // The LEFT JOIN keeps photos without a history row. c.jpg is that case: its label and its
  // history label are both empty, hence the two trailing bars, and the other three rows account
  // for the 3 recipes reported.
  EXPECT_EQ(sqlite(catalog,
                   "SELECT p.name, p.rating, p.flag, p.label, h.label FROM photo p LEFT JOIN "
                   "history h ON h.photo = p.id ORDER BY p.id"),
            "a.jpg|5|pick|red|From Lightroom\nb.jpg|5|reject|purple|From Lightroom\n"
            "c.jpg|0|pick||\nt.jpg|2|none|green|From Lightroom\n");
  EXPECT_EQ(sqlite(catalog, "SELECT name FROM album ORDER BY id"), "Trip\nOld\n");
  EXPECT_EQ(run_shell("sha256sum " + q(lrcat)).out, sha);

  // The same pictures without recipes, from a plain import.
  const fs::path plain = dir / "plain.sqlite";
  ASSERT_EQ(cli(plain, "import " + q(pics)).status, 0);
  // Ids in this catalog follow its own import, so they are looked up; ordering by name puts the id
  // of a.jpg first for the two reads below.
  const std::string ids = sqlite(plain,
                                 "SELECT id FROM photo WHERE name IN ('a.jpg', 'b.jpg') "
                                 "ORDER BY name");
  std::istringstream in(ids);
  std::string plain_a, plain_b;
  in >> plain_a >> plain_b;
  for (const auto& [cat, id, out] : {std::tuple{catalog, std::string("1"), dir / "a_lr.png"},
                                     std::tuple{plain, plain_a, dir / "a.png"},
                                     std::tuple{catalog, std::string("2"), dir / "b_lr.png"},
                                     std::tuple{plain, plain_b, dir / "b.png"}}) {
    ProcessOutput e = cli(cat, "export " + id + " " + q(out));
    ASSERT_EQ(e.status, 0) << e.out;
  }
  const auto a = means(dir / "a.png");
  const auto a_lr = means(dir / "a_lr.png");
  // Untouched, a.jpg has green 110/255, about 0.43, so the export with the recipe must exceed
  // roughly 0.53.
  EXPECT_GT(a_lr[1], a[1] + 0.1) << "Exposure2012 +1 brightens";
  const auto b = means(dir / "b.png");
  const auto b_lr = means(dir / "b_lr.png");
  // The plain export must be clearly coloured, (200 - 40)/255 being about 0.63; otherwise the grey
  // checks below would pass without any conversion.
  EXPECT_GT(b[0] - b[2], 0.3);
  EXPECT_LT(std::abs(b_lr[0] - b_lr[1]), 0.01) << "ConvertToGrayscale gives grey";
  EXPECT_LT(std::abs(b_lr[1] - b_lr[2]), 0.01);

  // A second import into the same catalog counts the four photos again but adds no recipe to those
  // that have one.
  ProcessOutput again = cli(catalog, "lrcat " + q(lrcat));
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, "Lightroom import: 4 photos, 0 recipes (1 missing)\n");
}
