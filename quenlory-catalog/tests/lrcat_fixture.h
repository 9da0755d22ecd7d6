// A test with a fresh catalog and a picture folder made by ImageMagick
// (a.jpg, b.jpg, c.jpg, d.gif, 2020/Trip/t.jpg), where make_lrcat.py writes
// Lightroom catalogs that point at it.
#pragma once

#include "catalog/lightroom/lrcat.h"
#include "catalog_fixture.h"

namespace quenlory::test {

namespace fs = std::filesystem;

class LrcatTest : public CatalogTest {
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

}  // namespace quenlory::test
