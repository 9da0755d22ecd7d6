// The catalog commands through the real executable, on a catalog in a
// temporary folder with pictures made by ImageMagick.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "process_run.h"

#include "app/cli_catalog.h"

namespace {

namespace fs = std::filesystem;

using Out = quenlory::testing_support::ProcessOutput;
using quenlory::testing_support::run_shell;

// Runs the import, list, edit, preset and presets commands as child processes and checks their
// text, exit status and the rows they leave in SQLite. The fixture makes a fresh folder with two
// pictures and three entries the import must skip, and its cli helper points commands at one
// catalog in that folder. State passes between commands only through that database, so a test that
// needs photos has to import first. The folder walk is also tested directly, by calling
// import_walk in this process.
Out sh(const std::string& cmd) { return run_shell(cmd); }

class CliCatalog : public ::testing::Test {
 protected:
  // Only a.jpg and sub/b.png should be imported. The dot file, the text file and the symbolic link
  // each stand for one reason to be skipped. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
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

  // The words go to the shell unquoted, so spaces separate arguments and a path containing a space
  // would be split.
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
  // The second run finds both files already stored, so the counts swap from 2 and 0 to 0 and 2.
  r = cli("import " + folder);
  EXPECT_EQ(r.out, "Imported 0 photos (2 already in catalog) from " + folder + "\n");
  Out rows =
      sh("sqlite3 " + (dir / "c.sqlite").string() + " 'SELECT name FROM photo ORDER BY name'");
  EXPECT_EQ(rows.out, "a.jpg\nb.png\n");
  // The root is stored in canonical form, while the message repeats the folder as it was typed.
  Out roots = sh("sqlite3 " + (dir / "c.sqlite").string() + " 'SELECT path FROM root'");
  EXPECT_EQ(roots.out, fs::canonical(folder).string() + "\n");
}

// A folder that does not exist is no error for import: the status is 0 and the path is recorded as
// given. Only leaving out the argument fails.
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
  // Sorted so that the check does not depend on the order in which the walk returns files.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.png"}));
  // A path to a single file is accepted too and yields one entry.
  EXPECT_EQ(quenlory::import_walk(dir / "photos/a.jpg").size(), 1u);
}

TEST_F(CliCatalog, ListPrintsOneLinePerPhoto) {
  Out r = cli("list");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  cli("import " + (dir / "photos").string());
  r = cli("list");
  EXPECT_EQ(r.status, 0);
  // Both undated: ties by id, in import order of the walk.
  std::vector<std::string> lines;
  // Collects the text before each newline. A last piece without a newline would be dropped and
  // show up in the size check.
  for (size_t s = 0, e; (e = r.out.find('\n', s)) != std::string::npos; s = e + 1)
    lines.push_back(r.out.substr(s, e - s));
  ASSERT_EQ(lines.size(), 2u) << r.out;
  std::sort(lines.begin(), lines.end());
  // Comparison starts at the first tab, which leaves the id out. The trailing tab means that the
  // last column is empty for these undated pictures.
  EXPECT_EQ(lines[0].substr(lines[0].find('\t')), "\ta.jpg\t64x48\t0\u2605\t");
  EXPECT_EQ(lines[1].substr(lines[1].find('\t')), "\tb.png\t32x16\t0\u2605\t");
}

TEST_F(CliCatalog, EditAndPresetStoreRecipesWithHistory) {
  cli("import " + (dir / "photos/a.jpg").string());
  const std::string db = "sqlite3 " + (dir / "c.sqlite").string() + " ";
  // Keeps one character, which drops the newline. That is enough because a new catalog with one
  // photo has a single-digit id.
  const std::string id = sh(db + "'SELECT id FROM photo'").out.substr(0, 1);

  Out r = cli("edit " + id + " light exposure=0.5 contrast=20 --x=1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Updated recipe for photo " + id + "\n");
  r = cli("edit " + id + " light exposure=2");
  EXPECT_EQ(r.status, 0) << r.out;
  // One edit, merged, with the history of both commands.
  std::string json = sh(db + "'SELECT json FROM recipe'").out;
  EXPECT_NE(json.find("\"exposure\":2"), std::string::npos) << json;
  EXPECT_NE(json.find("\"contrast\":20"), std::string::npos) << json;
  // The second search starts one past the first match, so finding nothing proves that both
  // commands ended up in one light edit.
  EXPECT_EQ(json.find("\"tool\":\"light\"", json.find("\"tool\":\"light\"") + 1),
            std::string::npos);
  EXPECT_EQ(sh(db + "'SELECT label FROM history ORDER BY id'").out, "CLI light\nCLI light\n");

  r = cli("edit " + id + " nope a=1");
  EXPECT_EQ(r.out, "error: unknown tool \"nope\"\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(cli("edit x light").out, "error: bad id\n");
  EXPECT_EQ(cli("edit " + id).out, "error: missing tool\n");
  EXPECT_EQ(cli("edit").out, "error: usage: cli edit <id> <tool> <key=val>...\n");
  // A photo that does not exist: the store refuses it, nothing is written.
  r = cli("edit 999 light exposure=1");
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 is a prefix test. The text after the prefix is left open.
  EXPECT_EQ(r.out.rfind("error: sqlite error: ", 0), 0u) << r.out;
  // Still the two rows from the successful light edits: neither the refused words nor the unknown
  // photo added history.
  EXPECT_EQ(sh(db + "'SELECT count(*) FROM history'").out, "2\n");

  // The preset is found although its id is typed in capitals, and the answer uses its display
  // name.
  r = cli("preset " + id + " CLEAN-NATURAL 50");
  EXPECT_EQ(r.out, "Applied Clean Natural to photo " + id + "\n");
  EXPECT_EQ(sh(db + "'SELECT label FROM history ORDER BY id DESC LIMIT 1'").out,
            "Preset: Clean Natural\n");
  EXPECT_EQ(cli("preset " + id + " nothing").out, "error: no preset nothing (see cli presets)\n");
  EXPECT_EQ(cli("preset " + id).out, "error: missing preset (see cli presets)\n");
}

TEST_F(CliCatalog, PresetsListsEveryBuiltInPreset) {
  Out r = cli("presets");
  EXPECT_EQ(r.status, 0);
  // One line per preset, so adding or removing a built-in preset means changing this number.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 78);
  EXPECT_EQ(r.out.rfind("clean-natural\tClean Natural\tEveryday\n", 0), 0u);
}

}  // namespace
