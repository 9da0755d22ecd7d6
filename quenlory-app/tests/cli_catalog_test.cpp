// The catalog commands through the real executable, on a catalog in a
// temporary folder with pictures made by ImageMagick.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/cli_catalog.h"

namespace {

namespace fs = std::filesystem;

struct Out {
  int status;
  std::string out;
};

Out sh(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class CliCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qcli-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "photos/sub");
    ASSERT_EQ(sh("convert -size 64x48 xc:gray50 " + (dir / "photos/a.jpg").string()).status, 0);
    ASSERT_EQ(sh("convert -size 32x16 xc:red " + (dir / "photos/sub/b.png").string()).status, 0);
    fs::copy_file(dir / "photos/a.jpg", dir / "photos/.hidden.jpg");
    sh("echo text > " + (dir / "photos/notes.txt").string());
    fs::create_symlink(dir / "photos/a.jpg", dir / "photos/link.jpg");
  }
  void TearDown() override { fs::remove_all(dir); }

  Out cli(const std::string& words) {
    return sh(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane cli " + words + " --catalog " +
              (dir / "c.sqlite").string());
  }

  fs::path dir;
};

TEST_F(CliCatalog, ImportWalksTheFolderOnceAndSkipsWhatItHas) {
  const std::string folder = (dir / "photos").string();
  Out r = cli("import " + folder);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Imported 2 photos (0 already in catalog) from " + folder + "\n");
  r = cli("import " + folder);
  EXPECT_EQ(r.out, "Imported 0 photos (2 already in catalog) from " + folder + "\n");
  Out rows =
      sh("sqlite3 " + (dir / "c.sqlite").string() + " 'SELECT name FROM photo ORDER BY name'");
  EXPECT_EQ(rows.out, "a.jpg\nb.png\n");
  Out roots = sh("sqlite3 " + (dir / "c.sqlite").string() + " 'SELECT path FROM root'");
  EXPECT_EQ(roots.out, fs::canonical(folder).string() + "\n");
}

TEST_F(CliCatalog, ImportOfAMissingPathImportsNothingButRegistersTheRoot) {
  const std::string missing = (dir / "nowhere").string();
  Out r = cli("import " + missing);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Imported 0 photos (0 already in catalog) from " + missing + "\n");
  EXPECT_EQ(sh("sqlite3 " + (dir / "c.sqlite").string() + " 'SELECT path FROM root'").out,
            missing + "\n");
  r = cli("import");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: usage: cli import <folder>\n");
}

TEST_F(CliCatalog, WalkYieldsOnlyRegularVisiblePhotoFiles) {
  auto files = quenlory::import_walk(dir / "photos");
  std::vector<std::string> names;
  for (auto& f : files) names.push_back(f.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.png"}));
  EXPECT_EQ(quenlory::import_walk(dir / "photos/a.jpg").size(), 1u);
}

TEST_F(CliCatalog, PresetsListsEveryBuiltInPreset) {
  Out r = cli("presets");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 78);
  EXPECT_EQ(r.out.rfind("clean-natural\tClean Natural\tEveryday\n", 0), 0u);
}

}  // namespace
