// The import sheet and its run: what opens it, the files a run takes, where
// copies go, the three modes over a real catalog, two runs into one folder,
// and failures that add nothing and leave no partial file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "catalog/catalog.h"
#include "library_fixture.h"
#include "photo_fixtures.h"
#include "ui/app/app.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/dialogs/settings/catalog_check.h"
#include "ui/kit/file_dialog.h"
#include "ui/kit/theme.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

// Follows an import from chosen paths to catalog rows: the walk lists files, the plan gives copies
// free names, the run copies or moves and then catalogs, and the sheet starts runs on worker
// threads. The sheet is one object shared by the whole process and guarded by its mutex, so tests
// that open it clear its sources and mode before and after. Finished runs leave their results in
// the sheet until take_results hands them to the app. The runs use real files and a real SQLite
// catalog, checked from outside with shell commands and queries.
void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Works on the text of the paths alone, so it also serves for missing files and leaves symlinks
// unresolved.
std::string rel(const fs::path& p, const fs::path& base) {
  return p.lexically_relative(base).string();
}

TEST(ImportSheet, CardsAndTheWalk) {
  const fs::path d = test_library::fresh_dir("import-walk");
  fs::create_directories(d / "card" / "dcim");
  fs::create_directories(d / "holder" / "DCIM");
  fs::create_directories(d / "plain");
  // A folder counts as a card if it is itself named DCIM, in upper or lower case, or if it
  // directly holds such a folder.
  EXPECT_TRUE(import_ui::looks_like_card({d / "card" / "dcim"}));
  EXPECT_TRUE(import_ui::looks_like_card({d / "holder"}));
  EXPECT_FALSE(import_ui::looks_like_card({d / "plain"}));
  EXPECT_FALSE(import_ui::looks_like_card({}));

  const fs::path t = d / "tree";
  // The mix covers extensions in both cases, a raw file, a clip and names that must be passed
  // over: a hidden file, one without an extension and a text file. A hidden folder is still
  // entered.
  for (const char* f : {"b.jpg", "a/IMG_1.JPG", ".hidden.jpg", "README", "notes.txt", "PHOTO.CR3",
                        ".dotdir/in.png", "z/clip.mp4"})
    touch(t / f);
  touch(d / "elsewhere" / "far.jpg");
  // A link to a folder is not followed, so far.jpg does not appear through linkdir. A link to a
  // file is taken under the link's own name.
  fs::create_directory_symlink(d / "elsewhere", t / "linkdir");
  fs::create_symlink(d / "elsewhere" / "far.jpg", t / "link.jpg");
  std::vector<std::string> got;
  // b.jpg is given twice, by its folder and by itself, and is listed once. The missing gone.jpg
  // stays in the list by its extension, so that a run can report it, while the missing gone is
  // dropped. Within the tree the order is by bytes, upper case before lower.
  for (const fs::path& p : import_ui::photo_files({t, t / "b.jpg", d / "gone.jpg", d / "gone"}))
    got.push_back(rel(p, d));
  EXPECT_EQ(got, (std::vector<std::string>{"tree/.dotdir/in.png", "tree/PHOTO.CR3",
                                           "tree/a/IMG_1.JPG", "tree/b.jpg", "tree/link.jpg",
                                           "tree/z/clip.mp4", "gone.jpg"}));
  fs::remove_all(d);
}

TEST(ImportSheet, CopyPlan) {
  const fs::path d = test_library::fresh_dir("import-plan");
  touch(d / "dest" / "IMG_0001.JPG");
  // The plain name is taken on disk, so the first copy gets -2. Names given out earlier in the
  // plan count as taken too, though no such file exists yet, which moves the next two to -3 and
  // -4. The number goes before the extension, and the extension keeps its case.
  const auto plan =
      import_ui::plan_copies({d / "x" / "IMG_0001.JPG", d / "y" / "IMG_0001.JPG",
                              d / "z" / "IMG_0001.JPG", d / "x" / "noext", d / "x" / "Pic.Jpeg"},
                             d / "dest");
  std::vector<std::string> names;
  for (const auto& [from, to] : plan) names.push_back(to.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001-2.JPG", "IMG_0001-3.JPG", "IMG_0001-4.JPG",
                                             "noext", "Pic.Jpeg"}));
  fs::remove_all(d);
}

TEST(ImportSheet, OpeningAndModes) {
  const fs::path d = test_library::fresh_dir("import-open");
  fs::create_directories(d / "card" / "DCIM");
  import_ui::ImportSheet& s = import_ui::sheet();
  {
    std::lock_guard lock(s.mutex);
    s.sources.reset();
    s.mode = import_ui::kNoMode;
  }
  // Opening without sources still chooses a mode when none is set: leave in place.
  import_ui::open_with({});
  EXPECT_EQ(s.mode, import_ui::kLeaveInPlace);
  // The same folder given twice is kept once.
  import_ui::open_with({d / "plain", d / "plain"});
  EXPECT_EQ(s.sources->size(), 1u);
  import_ui::open_with({d / "card"});  // a card turns Leave in place into Copy
  EXPECT_EQ(s.mode, import_ui::kCopy);
  // A card only replaces Leave in place. A mode such as Move, already chosen, stays when another
  // card is added.
  s.mode = import_ui::kMove;
  import_ui::open_with({d / "card" / "DCIM"});
  EXPECT_EQ(s.mode, import_ui::kMove);
  {
    std::lock_guard lock(s.mutex);
    s.sources.reset();
    s.mode = import_ui::kNoMode;
  }
  fs::remove_all(d);
}

// The source photos are made once for the suite, as that is the slow part, and copied for each
// test, because moves and changed permissions would otherwise spoil them for the next one.
class ImportRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new fs::path(test_library::fresh_dir("import-run"));
    test_library::make_sources(*root, 6);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root);
    delete root;
  }
  void SetUp() override {
    work = *root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(*root / "src", work / "src", fs::copy_options::recursive);
    // Takes the first photo's name in the destination with a known text, so an overwrite shows up
    // as changed content.
    touch(work / "dest" / "IMG_0001.JPG", "already here");
    // Only the path is set; the catalog file comes into being when it is first opened.
    db = work / "cat.db";
  }
  std::string sql(const std::string& q) { return test_library::sqlite(db, q); }
  static fs::path* root;
  fs::path work, db;
};
fs::path* ImportRun::root = nullptr;

TEST_F(ImportRun, LeaveInPlaceCopyAndMove) {
  auto r = import_ui::run_import(db, {work / "src"}, import_ui::kLeaveInPlace, std::nullopt);
  // The message is evaluated only when the check fails, and then the result does hold the error
  // string. On success the same std::get would throw.
  ASSERT_TRUE(std::holds_alternative<ImportReport>(r)) << std::get<std::string>(r);
  // Two files in a and five in b with its subfolder, the clip included.
  EXPECT_EQ(std::get<ImportReport>(r).added.size(), 7u);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE path LIKE '%/src/%'"), "7\n");

  // Copy: the file already in the destination stays; copies take free names.
  r = import_ui::run_import(db, {work / "src" / "a"}, import_ui::kCopy, work / "dest");
  ASSERT_TRUE(std::holds_alternative<ImportReport>(r)) << std::get<std::string>(r);
  EXPECT_EQ(test_shell::read_file(work / "dest" / "IMG_0001.JPG"), "already here");
  // Equal checksums show that the renamed copy holds the source's bytes. These sources were
  // already catalogued by the run before, yet Copy still takes them, unlike Move below.
  EXPECT_EQ(test_shell::sha256sum(work / "dest" / "IMG_0001-2.JPG"),
            test_shell::sha256sum(work / "src" / "a" / "IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(work / "src" / "a" / "IMG_0001.JPG"));
  // The -A option lists hidden names as well, so a leftover temporary file would show.
  EXPECT_EQ(run("ls -A " + sq((work / "dest").string())),
            "IMG_0001-2.JPG\nIMG_0001.JPG\nIMG_0002.JPG\n");

  // Move: catalogued files stay where they are, with their rows.
  const fs::path fresh = work / "fresh" / "NEW_1.JPG";
  fs::create_directories(fresh.parent_path());
  // The new file has the same bytes as a catalogued one and is still added, so files are known by
  // path and not by content.
  fs::copy_file(work / "src" / "b" / "IMG_0003.JPG", fresh);
  r = import_ui::run_import(db, {work / "src" / "b", fresh.parent_path()}, import_ui::kMove,
                            work / "dest");
  ASSERT_TRUE(std::holds_alternative<ImportReport>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<ImportReport>(r).added.size(), 1u);
  EXPECT_EQ(std::get<ImportReport>(r).skipped, 5u);  // b and b/sub, the clip too
  EXPECT_TRUE(fs::exists(work / "src" / "b" / "IMG_0003.JPG"));
  // For a move the source must be gone, the file must stand in the destination, and its row must
  // carry the new path.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(work / "dest" / "NEW_1.JPG"));
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE path = "
                "'" +
                (work / "dest" / "NEW_1.JPG").string() + "'"),
            "1\n");

  // Copy and Move need a destination.
  r = import_ui::run_import(db, {work / "src"}, import_ui::kCopy, std::nullopt);
  EXPECT_EQ(std::get<std::string>(r), "Choose where the copies go.");
}

TEST_F(ImportRun, TwoMovesIntoOneFolderLoseNothing) {
  // Two sources with the same names, moved at once into one folder.
  fs::create_directories(work / "one");
  fs::create_directories(work / "two");
  for (const char* n : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
    fs::copy_file(work / "src" / "a" / n, work / "one" / n);
    fs::copy_file(work / "src" / "a" / n, work / "two" / n);
    std::ofstream(work / "two" / n, std::ios::app) << "second";  // told apart by content
  }
  // Opening it once also creates the database, so the two runs meet an existing catalog and do not
  // both try to make it.
  ASSERT_TRUE(Catalog::open(db));  // the window holds its catalog open already
  // Each thread writes its own result, and both are read only after the joins, so they need no
  // lock.
  import_ui::ImportResult a, b;
  std::thread t1(
      [&] { a = import_ui::run_import(db, {work / "one"}, import_ui::kMove, work / "dest"); });
  std::thread t2(
      [&] { b = import_ui::run_import(db, {work / "two"}, import_ui::kMove, work / "dest"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(std::holds_alternative<ImportReport>(a)) << std::get<std::string>(a);
  ASSERT_TRUE(std::holds_alternative<ImportReport>(b)) << std::get<std::string>(b);
  EXPECT_EQ(std::get<ImportReport>(a).added.size() + std::get<ImportReport>(b).added.size(), 4u);
  // One file was there and four arrive. Which run gets which suffix depends on timing, so only
  // counts are checked, never names.
  EXPECT_EQ(run("ls -A " + sq((work / "dest").string()) + " | wc -l"), "5\n");
  EXPECT_EQ(test_shell::read_file(work / "dest" / "IMG_0001.JPG"), "already here");
  // Both files of the second source must survive under some name; a lost race for a name would
  // have overwritten one.
  EXPECT_EQ(run("grep -l second " + sq((work / "dest").string()) + "/* | wc -l"), "2\n");
  // Four rows with four different paths: no two rows point at the same file.
  EXPECT_EQ(sql("SELECT count(DISTINCT path) || ' ' || count(*) FROM photo"), "4 4\n");
}

TEST_F(ImportRun, AFailedCopyAddsNothingAndLeavesNoPartialFile) {
  if (geteuid() == 0) {
    // Root reads every file: an unreadable source is made by a missing path instead.
    auto r = import_ui::run_import(db, {work / "src" / "a" / "IMG_0001.JPG", work / "nope.jpg"},
                                   import_ui::kCopy, work / "dest");
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r),
              (work / "nope.jpg").string() + ": No such file or directory");
  } else {
    // IMG_0001.JPG is copied first and succeeds, then this one cannot be read, so the run fails
    // halfway.
    fs::permissions(work / "src" / "a" / "IMG_0002.JPG", fs::perms::none);
    auto r = import_ui::run_import(db, {work / "src" / "a"}, import_ui::kCopy, work / "dest");
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
  }
  // Rows are added only after the copies have succeeded, so a failure in the second file leaves
  // the first without a row as well.
  EXPECT_EQ(sql("SELECT count(*) FROM photo"), "0\n");
  // The finished copy stays; no temporary or reserved name is left behind.
  EXPECT_EQ(run("ls -A " + sq((work / "dest").string())), "IMG_0001-2.JPG\nIMG_0001.JPG\n");
  EXPECT_EQ(test_shell::read_file(work / "dest" / "IMG_0001.JPG"), "already here");
  // A catalog that cannot be opened is reported as the catalog says.
  auto bad = import_ui::run_import(work / "dest" / "IMG_0001.JPG", {work / "src"},
                                   import_ui::kLeaveInPlace, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  // The catalog path is given a plain text file, which SQLite refuses as a database.
  EXPECT_NE(std::get<std::string>(bad).find("sqlite error"), std::string::npos);
}

TEST_F(ImportRun, SheetRunsReportAndKeepRunningUntilTheLast) {
  ImGuiContext* ctx = ImGui::CreateContext();
  LaunchOptions o;
  o.catalog = db;
  o.screenshot = (work / "unused.png").string();
  auto built = QuenloryApp::new_with_engine(ctx, std::nullopt, o);
  ASSERT_TRUE(built) << built.error();
  QuenloryApp app = std::move(*built);
  // Starts away from the library, so the later check shows that taking the results switches the
  // screen.
  app.screen = kEdit;
  // Both runs start without waiting for each other, so two workers are busy at once.
  import_ui::start_import(app, {work / "src" / "a"}, import_ui::kLeaveInPlace, std::nullopt);
  import_ui::start_import(app, {work / "src" / "b"}, import_ui::kLeaveInPlace, std::nullopt);
  EXPECT_EQ(app.busy_note, "Importing\xE2\x80\xA6");
  import_ui::ImportSheet& s = import_ui::sheet();
  {
    // A worker counts itself out only after storing its result.
    std::lock_guard lock(s.mutex);
    // With one result stored the counter may still be 2 or already be 1, but never lower; the lock
    // keeps further results out while the two are compared.
    EXPECT_GE(app.running->import.load(), 2 - int(s.results.size()));
    // While a result is outstanding, its import still counts as running, so the restore must
    // refuse. That reason is given although the file to restore does not exist. Holding the lock
    // keeps the last worker from finishing between the test and the call.
    if (s.results.size() < 2) {
      catalog_ui::restore(app, (work / "none.sqlite").string());
      EXPECT_EQ(app.catalog_note, "Restore failed: an import is still running");
    }
  }
  std::vector<std::string> statuses;
  // Waits at most 1000 times 10 ms. Both results may be taken in one call, which leaves a single
  // status, so the check after the loop asks only for at least one.
  for (int i = 0; i < 1000 && statuses.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool any;
    uint32_t running;
    {
      std::lock_guard lock(s.mutex);
      any = !s.results.empty();
      // Copied together with the result state under one lock, which ends before take_results works
      // on the same list.
      running = s.running;
      // One result stored while the other worker still runs keeps the flag set.
      if (s.results.size() == 1 && statuses.empty()) {
        // The sheet's own counter drops together with the storing of a result, so one result means
        // exactly one run left.
        EXPECT_EQ(running, 1u);
      }
    }
    if (any) {
      import_ui::take_results(app);
      statuses.push_back(app.status);
    }
  }
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(app.photos.size(), 7u);
  EXPECT_EQ(app.screen, kLibrary);
  // The note is cleared only when the last run's result has been taken, not after the first.
  EXPECT_TRUE(app.busy_note.empty());
  {
    std::lock_guard lock(s.mutex);
    EXPECT_EQ(s.running, 0u);
  }
  // This counter falls after the result is stored, so it may lag behind the sheet's and has to be
  // waited for.
  EXPECT_TRUE(test_photos::wait_for([&] { return app.running->import == 0; }));
  EXPECT_TRUE(statuses.back().rfind("Imported ", 0) == 0) << statuses.back();
  ImGui::DestroyContext(ctx);
}

TEST(ImportSheet, TheWelcomeFolderDialogAndDropsOpenIt) {
  import_ui::ImportSheet& s = import_ui::sheet();
  {
    std::lock_guard lock(s.mutex);
    s.sources.reset();
    s.mode = import_ui::kNoMode;
  }
  std::vector<file_dialog::Ask> asked;
  // Stands in for the system's file dialog: it records what was asked and answers with a fixed
  // folder, so no window opens.
  file_dialog::set_seam([&](const file_dialog::Ask& ask) -> file_dialog::Answer {
    asked.push_back(ask);
    return std::vector<fs::path>{"/photos/DCIM"};
  });
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  // Without a renderer nothing else builds the font atlas, and NewFrame needs it, as it needs a
  // valid display size.
  ImGui::GetIO().Fonts->Build();
  QuenloryApp app;
  app.welcome_request = WelcomeRequest::OpenFolders;
  ImGui::NewFrame();
  // Drawing the sheet is what acts on the welcome screen's request and asks for folders, exactly
  // once.
  import_ui::show_import(ctx, app, theme::dark_palette());
  ImGui::EndFrame();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].folders && asked[0].multiple);
  EXPECT_EQ(asked[0].title, "Open folders");
  {
    std::lock_guard lock(s.mutex);
    ASSERT_TRUE(s.sources);
    EXPECT_EQ(*s.sources, (std::vector<fs::path>{"/photos/DCIM"}));
    EXPECT_EQ(s.mode, import_ui::kCopy);  // a card folder preselects Copy
  }
  // The drop adds to the open sources: the folder already there stays once and the new one goes
  // behind it.
  import_ui::drop_paths({"/photos/DCIM", "/more"});
  ImGui::NewFrame();
  import_ui::show_import(ctx, app, theme::dark_palette());
  ImGui::EndFrame();
  {
    std::lock_guard lock(s.mutex);
    EXPECT_EQ(*s.sources, (std::vector<fs::path>{"/photos/DCIM", "/more"}));
    s.sources.reset();
    s.mode = import_ui::kNoMode;
  }
  file_dialog::set_seam({});
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace quenlory
