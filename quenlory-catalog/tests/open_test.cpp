// Opening catalogs: new files and folders, two handles, newer, foreign and
// broken files, and the migration from an older file.
#include <thread>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "test_util.h"

namespace quenlory {
namespace {

using test::read_file;
using test::sqlite;

// Opens catalogs with Catalog::open in a temporary folder and then inspects the file from outside
// the handle with the sqlite helper. The same call creates missing files, brings older ones up to
// date and refuses those it cannot use. The migration table links these cases: its rows tell which
// steps a file has had. Later tests check what the schema itself promises, such as the text index,
// cascades and unique keys. New tables, indexes or steps mean changing the expected counts here.
class OpenTest : public test::TempDir {};

TEST_F(OpenTest, NewFileInMissingFoldersGetsTheWholeSchema) {
  const auto file = dir / "a" / "b" / "catalog.sqlite";
  auto cat = Catalog::open(file);
  ASSERT_TRUE(cat) << cat.error().text();
  EXPECT_EQ(cat->path, file);
  // Each applied step leaves one row, and opening again must not add any.
  EXPECT_EQ(sqlite(file, "SELECT module, step FROM migration ORDER BY step"),
            "catalog|1\ncatalog|2");
  // WAL mode is stored in the file, so a separate connection sees it too.
  EXPECT_EQ(sqlite(file, "PRAGMA journal_mode"), "wal");
  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have a NULL sql column, so only
  // those created by a statement are counted.
  EXPECT_EQ(
      sqlite(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
      "26");
  EXPECT_EQ(sqlite(file, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            "photo_text_d\nphoto_text_i\nphoto_text_u");
  // The count falls below 16 if any listed table is missing. Naming them keeps out the helper
  // tables that SQLite adds for the full-text index.
  EXPECT_EQ(
      sqlite(file,
             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('photo', "
             "'root', 'meta', 'keyword', 'photo_keyword', 'photo_text', 'photo_fts', 'album', "
             "'album_photo', 'recipe', 'history', 'snapshot', 'person', 'face', 'embedding', "
             "'undo_step')"),
      "16");
  // Opening again changes nothing.
  auto again = Catalog::open(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(sqlite(file, "SELECT COUNT(*) FROM migration"), "2");
}

TEST_F(OpenTest, BareFileNameOpensInTheCurrentFolder) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto cat = Catalog::open("catalog.sqlite");
  // Restored before the first assertion, because a failing ASSERT returns at once and would leave
  // later tests in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(cat) << cat.error().text();
  // The path is kept as given, not made absolute.
  EXPECT_EQ(cat->path, std::filesystem::path("catalog.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(dir / "catalog.sqlite"));
}

TEST_F(OpenTest, TwoHandlesSeeEachOthersCommits) {
  const auto file = dir / "catalog.sqlite";
  auto a = Catalog::open(file);
  auto b = Catalog::open(file);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(b->mcp_enabled());
  ASSERT_TRUE(sql::exec(a->conn.get(), "INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', ?1)",
                        {std::string("1")}));
  // The second handle was opened before the write, so the setting has to be read from the database
  // at each call and not remembered from opening.
  EXPECT_TRUE(b->mcp_enabled());
}

TEST_F(OpenTest, NewerCatalogIsRefusedAndLeftByteForByte) {
  // One written by sqlite3 in rollback-journal mode, one of ours in WAL mode.
  const auto foreign = dir / "old-journal.sqlite";
  // Steps 1 to 3 are recorded by hand, one more than the two a new catalog gets.
  sqlite(
      foreign,
      "CREATE TABLE migration(module TEXT NOT NULL, step INTEGER NOT NULL, at INTEGER NOT NULL, "
      "PRIMARY KEY(module, step)) WITHOUT ROWID; INSERT INTO migration VALUES ('catalog', 1, 0), "
      "('catalog', 2, 0), ('catalog', 3, 0);");
  const auto ours = dir / "ours.sqlite";
  ASSERT_TRUE(Catalog::open(ours));
  sqlite(ours, "INSERT INTO migration VALUES ('catalog', 3, 0)");
  for (const auto& file : {foreign, ours}) {
    // The bytes must match even for the rollback-journal file. Switching a file to WAL rewrites
    // its header, so the version has to be checked before the journal mode is changed.
    const auto before = read_file(file);
    auto cat = Catalog::open(file);
    ASSERT_FALSE(cat);
    EXPECT_EQ(cat.error().kind, CatalogError::Kind::NewerSchema);
    // Carries the number of steps found in the file, which both texts below print.
    EXPECT_EQ(cat.error().steps, 3u);
    EXPECT_EQ(cat.error().text(), "catalog version 3 is newer than supported");
    EXPECT_EQ(cat.error().debug(), "NewerSchema(3)");
    EXPECT_EQ(read_file(file), before) << file;
  }
}

TEST_F(OpenTest, FileWithStepOneOnlyGetsStepTwoAndKeepsItsData) {
  const auto file = dir / "catalog.sqlite";
  ASSERT_TRUE(Catalog::open(file));
  // Takes a finished catalog back to the state after step one: the table of step two and its
  // migration row go, and a photo is added to show that data survives.
  sqlite(
      file,
      "DROP TABLE undo_step; DELETE FROM migration WHERE step = 2; INSERT INTO photo(path, name, "
      "name_key, ext, folder, kind, added) VALUES ('/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', "
      "'image', 5);");
  // Only step two may run now. Running step one again would fail on the tables that already exist,
  // as with the foreign file in the next test.
  ASSERT_TRUE(Catalog::open(file));
  EXPECT_EQ(sqlite(file, "SELECT step FROM migration ORDER BY step"), "1\n2");
  EXPECT_EQ(sqlite(file, "SELECT COUNT(*) FROM undo_step"), "0");
  EXPECT_EQ(sqlite(file, "SELECT path, added FROM photo"), "/p/a.jpg|5");
}

TEST_F(OpenTest, BrokenAndForeignFilesAreRefusedUnchanged) {
  const auto text = dir / "notes.sqlite";
  // Long enough for a database page but without the SQLite header, so it is refused as no database
  // at all.
  test::write_file(text, std::string(4096, 'x'));
  const auto foreign = dir / "foreign.sqlite";
  // A valid database whose photo table collides with the one the schema creates.
  sqlite(foreign, "CREATE TABLE photo(x); INSERT INTO photo VALUES (1);");
  {
    const auto before = read_file(text);
    auto cat = Catalog::open(text);
    ASSERT_FALSE(cat);
    EXPECT_EQ(cat.error().kind, CatalogError::Kind::Sql);
    EXPECT_EQ(cat.error().text(), "sqlite error: file is not a database");
    EXPECT_EQ(read_file(text), before);
  }
  {
    auto cat = Catalog::open(foreign);
    ASSERT_FALSE(cat);
    EXPECT_EQ(cat.error().text(), "sqlite error: table photo already exists");
    EXPECT_EQ(sqlite(foreign, "SELECT * FROM photo"), "1");
    // The migration table is there but empty: a failed step is not recorded.
    EXPECT_EQ(sqlite(foreign, "SELECT COUNT(*) FROM migration"), "0");
  }
}

TEST_F(OpenTest, FolderThatCannotBeMadeIsAnIoError) {
  // A plain file stands where a folder is needed, so the folders below it cannot be made.
  test::write_file(dir / "file", "x");
  auto cat = Catalog::open(dir / "file" / "sub" / "catalog.sqlite");
  ASSERT_FALSE(cat);
  EXPECT_EQ(cat.error().kind, CatalogError::Kind::Io);
  // Only the prefix is compared, as the rest is the system's wording.
  EXPECT_TRUE(cat.error().text().starts_with("io error: ")) << cat.error().text();
}

TEST_F(OpenTest, ReadOnlyFolderIsRefused) {
  // Root ignores permission bits; /proc refuses new files to everyone.
  auto folder = dir;
  if (geteuid() == 0) {
    folder = "/proc";
  } else {
    // Without the write bit the folder can be listed and entered, but no file can be created in
    // it.
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  auto cat = Catalog::open(folder / "quenlory-catalog.sqlite");
  ASSERT_FALSE(cat);
  EXPECT_EQ(cat.error().text(), "sqlite error: unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(folder / "quenlory-catalog.sqlite"));
}

TEST_F(OpenTest, FullTextIndexFollowsTheSearchText) {
  const auto file = dir / "catalog.sqlite";
  ASSERT_TRUE(Catalog::open(file));
  // SQLite keeps this setting per connection and it is normally off, so it is repeated in each
  // command that relies on foreign keys.
  const std::string fk = "PRAGMA foreign_keys = ON; ";
  sqlite(file,
         fk + "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) VALUES (1, "
              "'/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0); INSERT INTO "
              "photo_text(id, text) VALUES (1, 'sunset at sea');");
  // The inner double quotes make the term one phrase. The terms are pieces from inside words, nset
  // in sunset and arbo in harbour, so the index must match substrings and not just whole words.
  const std::string find = "SELECT rowid FROM photo_fts WHERE photo_fts MATCH ";
  EXPECT_EQ(sqlite(file, find + "'\"nset\"'"), "1");
  sqlite(file, "UPDATE photo_text SET text = 'harbour' WHERE id = 1");
  // The update has to remove the old text from the index as well as add the new.
  EXPECT_EQ(sqlite(file, find + "'\"nset\"'"), "");
  EXPECT_EQ(sqlite(file, find + "'\"arbo\"'"), "1");
  sqlite(file, fk + "DELETE FROM photo WHERE id = 1");
  EXPECT_EQ(sqlite(file, find + "'\"arbo\"'"), "");
  EXPECT_EQ(sqlite(file, "SELECT COUNT(*) FROM photo_text"), "0");
}

TEST_F(OpenTest, FloatVectorsAreLittleEndianBlobs) {
  const auto file = dir / "catalog.sqlite";
  auto cat = Catalog::open(file);
  ASSERT_TRUE(cat);
  const float v[] = {1.0f, -2.5f};
  sqlite3* db = cat->conn.get();
  ASSERT_TRUE(
      sql::exec(db, "INSERT INTO meta(key, value) VALUES ('v', ?1)", {sql::blob_from_floats(v)}));
  // 1.0f is 0x3F800000 and -2.5f is 0xC0200000; stored with the low byte first they read 0000803F
  // and 000020C0.
  EXPECT_EQ(sqlite(file, "SELECT hex(value) FROM meta WHERE key = 'v'"), "0000803F000020C0");
  // Ten bytes read as two floats; the trailing bytes are ignored.
  EXPECT_EQ(sql::floats_from_blob(std::string("\0\0\x80\x3f\0\0\x20\xc0\x01\x02", 10)),
            (std::vector<float>{1.0f, -2.5f}));
}

TEST_F(OpenTest, SchemaConstraints) {
  const auto file = dir / "catalog.sqlite";
  ASSERT_TRUE(Catalog::open(file));
  const std::string fk = "PRAGMA foreign_keys = ON; ";
  const std::string row =
      "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, copy_of) VALUES ";
  // Photo 2 may share the path of photo 1 because its copy_of is set. The face belongs to the
  // copy, so it outlives the deletion of photo 1 below.
  sqlite(file, fk + row +
                   "(1, '/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0, NULL), (2, "
                   "'/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0, 1); INSERT INTO "
                   "person(id) VALUES (7); INSERT INTO face(photo, person, box) VALUES (2, 7, "
                   "'[0,0,1,1]'); INSERT INTO keyword(name) VALUES ('Travel');");
  int status = 0;
  // Run directly to get the exit status, since the insert is meant to fail; its message is thrown
  // away.
  test::run(
      "sqlite3 " + test::sh_quote(file.string()) + " " +
          test::sh_quote(row + "(3, '/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0, NULL)") +
          " 2>/dev/null",
      &status);
  EXPECT_NE(status, 0) << "a second master with the same path";
  test::run("sqlite3 " + test::sh_quote(file.string()) +
                " \"INSERT INTO keyword(name) VALUES ('travel')\" 2>/dev/null",
            &status);
  EXPECT_NE(status, 0) << "keywords differing in case only";
  sqlite(file, fk + "DELETE FROM photo WHERE id = 1; DELETE FROM person WHERE id = 7;");
  // Deleting the master keeps the copy and sets its copy_of to NULL. The face likewise stays and
  // loses only its person.
  EXPECT_EQ(sqlite(file, "SELECT id, copy_of IS NULL FROM photo"), "2|1");
  EXPECT_EQ(sqlite(file, "SELECT person IS NULL FROM face"), "1");
}

}  // namespace
}  // namespace quenlory
