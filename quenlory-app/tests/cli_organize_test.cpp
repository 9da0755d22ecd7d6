// Organising a catalog through the Catalog API and seeing the effect in
// `cli list` of the real executable: a new rating, a trashed photo gone, a
// renamed file, and a restored backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/catalog.h"
#include "process_run.h"

namespace {

namespace fs = std::filesystem;
using quenlory::testing_support::run_program;
using quenlory::testing_support::run_shell;

class CliOrganize : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorg-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "photos");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      ASSERT_EQ(
          run_shell("convert -size 64x48 xc:gray50 " + (dir / "photos" / name).string()).status, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The name and rating columns of `cli list`, one photo a line.
  std::string list() {
    auto r = run_program("cli list --catalog " + (dir / "c.sqlite").string());
    EXPECT_EQ(r.status, 0) << r.out;
    std::string out;
    size_t start = 0;
    while (start < r.out.size()) {
      const size_t end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end - start);
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1),
                   t4 = line.find('\t', t3 + 1);
      out += line.substr(t1 + 1, t2 - t1 - 1) + " " + line.substr(t3 + 1, t4 - t3 - 1) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }

  fs::path dir;
};

TEST_F(CliOrganize, ListShowsWhatTheCatalogOperationsChanged) {
  auto cat = quenlory::Catalog::open(dir / "c.sqlite");
  ASSERT_TRUE(cat);
  auto added =
      cat->import_files({dir / "photos/a.jpg", dir / "photos/b.jpg", dir / "photos/c.jpg"});
  ASSERT_TRUE(added);
  ASSERT_EQ(added->added.size(), 3u);
  auto backup = cat->create_backup("manual");
  ASSERT_TRUE(backup);

  ASSERT_TRUE(cat->set_rating(1, 4));
  ASSERT_TRUE(cat->set_trashed({2}, true));
  ASSERT_TRUE(cat->batch_rename({{3, "Harbour"}}));
  EXPECT_EQ(list(), "a.jpg 4\u2605\nHarbour.jpg 0\u2605\n");

  ASSERT_TRUE(cat->restore_from(*backup));
  EXPECT_EQ(list(), "a.jpg 0\u2605\nb.jpg 0\u2605\nc.jpg 0\u2605\n");
}

}  // namespace
