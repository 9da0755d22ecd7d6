// Library operations over a real catalog, each read back with sqlite3 and
// then undone; labels and metadata edits of a selection; failures forced by a
// second connection's write lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library_fixture.h"
#include "ui/app/app.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/dialogs/rename/rename_dialog.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/photo_meta.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

// The merge drops from a photo's own keywords those that stood in the start text but not in the
// edited one, then appends the edited keywords the photo lacks.
TEST(PhotoMeta, KeywordMerges) {
  using V = std::vector<std::string>;
  struct Case {
    // own is one photo's list, start is what the editor showed, edited is what it held at saving.
    // In the second case own is b, c; a was removed and d was added, and since this photo never
    // had a, it ends as b, c, d. In the third, own is just c, so the unchanged a and b are added
    // along with d, after c.
    V own, start, edited, want;
  };
  const Case cases[] = {
      {{"a", "b"}, {"a", "b"}, {"b", "d"}, {"b", "d"}},
      {{"b", "c"}, {"a", "b"}, {"b", "d"}, {"b", "c", "d"}},
      {{"c"}, {"a", "b"}, {"a", "b", "d"}, {"c", "a", "b", "d"}},
      {{"x"}, {"a", "b"}, {"b", "a"}, {"x", "b", "a"}},  // a new order removes nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(photo_meta::merge_keywords(c.own, c.start, c.edited), c.want);
}

class LibraryOps : public ::testing::Test {
 protected:
  // Runs once for the suite. The sources made here serve as a master that each test copies, so a
  // rename in one test cannot reach the next.
  static void SetUpTestSuite() {
    root = new fs::path(test_library::fresh_dir("library-ops"));
    test_library::make_sources(*root, 8);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root);
    delete root;
  }
  // Gives the test its own directory, named after the test, with its own copy of the sources and
  // its own catalog. The import leaves files in place, so the catalog points into that copy. A
  // fatal assertion here makes gtest skip the test body, so the tests can use app without checking
  // it.
  void SetUp() override {
    const fs::path work = *root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(work);
    fs::copy(*root / "src", work / "src", fs::copy_options::recursive);
    db = work / "cat.db";
    auto r = import_ui::run_import(db, {work / "src"}, import_ui::kLeaveInPlace, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ImportReport>(r));
    const std::string failed = live.open(db);
    ASSERT_TRUE(failed.empty()) << failed;
    // Borrowed from live, which owns the app; the pointer is good as long as live keeps this one.
    app = &*live.app;
    // Sorting by name gives the rows a fixed order, which the tests rely on when they pick photos
    // by index.
    app->query.sort = PhotoSort::Name;
    app->refresh_query();
    ASSERT_EQ(app->photos.size(), 9u);
  }
  // The result is the tool's text output, so expected values end in a newline.
  std::string sql(const std::string& q) { return test_library::sqlite(db, q); }
  // Looks the row up in the current list. After a change of scope, sort or stacking the same index
  // can mean another photo, so ids needed later are read beforehand.
  int64_t id(size_t i) const { return app->photos[i].id; }
  // Replaces the selection and leaves active_photo as it was.
  void select(std::initializer_list<size_t> rows) {
    app->selected_ids.clear();
    for (size_t r : rows) app->selected_ids.insert(id(r));
  }
  static fs::path* root;
  fs::path db;
  test_library::LiveApp live;
  QuenloryApp* app = nullptr;
};
fs::path* LibraryOps::root = nullptr;

TEST_F(LibraryOps, TrashAndUndo) {
  QuenloryApp& a = *app;
  // Row 5 is outside the selection, so the check below shows that trashing clears the active photo
  // even when it is not one of those moved.
  a.active_photo = id(5);
  const int64_t one = id(1), two = id(2);
  select({1, 2});
  a.trash_selection(true);
  EXPECT_EQ(a.status, "2 photos moved to Trash \xE2\x80\x94 Ctrl+Z to undo");
  EXPECT_FALSE(a.active_photo);
  EXPECT_TRUE(a.selected_ids.empty());
  EXPECT_EQ(sql("SELECT group_concat(id) FROM photo WHERE trashed = 1"),
            std::to_string(one) + "," + std::to_string(two) + "\n");
  EXPECT_EQ(a.counts.trash, 2);
  const size_t undo_size = a.library_undo.size();
  a.trash_selection(true);  // nothing targeted: nothing happens
  EXPECT_EQ(a.library_undo.size(), undo_size);
  EXPECT_TRUE(a.undo_library());
  EXPECT_EQ(a.status, "Undone");
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE trashed = 1"), "0\n");
  // The first trashing was the one entry, and it has been used up; the call with no target added
  // none.
  EXPECT_FALSE(a.undo_library());

  // The Trash view: put all back, then its undo moves the same photos again.
  a.selected_ids = {id(0)};
  a.trash_selection(true);
  library::set_scope(a, LibraryScope::of(LibraryScope::Kind::Trash));
  ASSERT_EQ(a.photos.size(), 1u);
  a.put_all_back();
  EXPECT_EQ(a.status, "1 photos put back");
  a.undo_library();
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE trashed = 1"), "1\n");
  // The Trash key does nothing in the Trash view.
  a.selected_ids = {a.photos.front().id};
  library::run_key_action(a, shortcuts::LibraryAction::Trash);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE trashed = 1"), "1\n");
  // The entry from the trashing of row 0 is still on the undo list at this point. Removal empties
  // the list, since the photo those entries name has left the catalog: 9 rows become 8.
  a.remove_trash_from_catalog();
  EXPECT_EQ(a.status, "1 photos removed from the catalog (files kept on disk)");
  EXPECT_TRUE(a.library_undo.empty());
  EXPECT_EQ(sql("SELECT count(*) FROM photo"), "8\n");
}

TEST_F(LibraryOps, StacksCopiesAndUndo) {
  QuenloryApp& a = *app;
  select({3});
  a.stack_selection(true);
  EXPECT_EQ(a.status, "Select two or more photos to stack them (Ctrl-click).");
  EXPECT_TRUE(a.library_undo.empty());
  select({3, 4, 5});
  a.stack_selection(true);
  EXPECT_EQ(a.status, "Stacked");
  // One distinct stack value shared by three rows gives "1 3".
  EXPECT_EQ(
      sql("SELECT count(DISTINCT stack) || ' ' || count(*) FROM photo WHERE stack IS NOT NULL"),
      "1 3\n");
  EXPECT_EQ(a.photos.size(), 7u);  // collapsed: the top photo stands for the stack
  a.undo_library();
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE stack IS NOT NULL"), "0\n");

  // With no selection, the copy is made from the active photo.
  a.selected_ids.clear();
  a.active_photo = id(0);
  a.virtual_copy_active();
  EXPECT_EQ(a.status, "Virtual copy created");
  // id(0) is read again after the copy was made, so this also needs the original to still come
  // first in the list.
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE copy_of = " + std::to_string(id(0))), "1\n");
  a.undo_library();
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE copy_of IS NOT NULL"), "0\n");

  // Made directly on the catalog, which leaves the undo list alone; the undos below meet just the
  // two additions.
  const int64_t album = a.catalog->create_album("Trip", std::nullopt).value();
  select({0, 1});
  a.add_selection_to_album(album);
  EXPECT_EQ(a.status, "Added 2 photos to album");
  // Both photos are already members, so no row is added, yet the call still leaves an undo entry.
  // That is why emptying the album takes two undos.
  a.add_selection_to_album(album);
  EXPECT_EQ(a.status, "Added 0 photos to album");
  a.undo_library();  // the empty addition undoes nothing
  EXPECT_EQ(sql("SELECT count(*) FROM album_photo"), "2\n");
  a.undo_library();
  EXPECT_EQ(sql("SELECT count(*) FROM album_photo"), "0\n");
}

TEST_F(LibraryOps, RemoveFromAlbumAndOpenStacks) {
  QuenloryApp& a = *app;
  const int64_t album = a.catalog->create_album("Trip", std::nullopt).value();
  // Read before the scope changes, because id(i) would then index the album's list.
  const int64_t keep = id(0), out1 = id(1), out2 = id(2);
  a.selected_ids = {keep, out1, out2};
  a.add_selection_to_album(album);
  library::set_scope(a, LibraryScope::album(album));
  ASSERT_EQ(a.photos.size(), 3u);
  const size_t undo_size = a.library_undo.size();
  // Cleared so that an empty status afterwards proves the removal wrote none.
  a.status.clear();
  a.selected_ids = {out1, out2};
  library_ops::remove_from_album(a);
  EXPECT_EQ(sql("SELECT group_concat(photo) FROM album_photo"), std::to_string(keep) + "\n");
  ASSERT_EQ(a.photos.size(), 1u);
  EXPECT_EQ(a.photos[0].id, keep);
  // No undo entry and no status text.
  EXPECT_EQ(a.library_undo.size(), undo_size);
  EXPECT_TRUE(a.status.empty());

  library::set_scope(a, LibraryScope::of(LibraryScope::Kind::All));
  select({3, 4});
  a.stack_selection(true);
  // Stacking two of nine photos hides one of them: 9 - 2 + 1 = 8. Expanding brings back 9.
  ASSERT_EQ(a.photos.size(), 8u);
  library_ops::toggle_stacks(a);
  EXPECT_TRUE(a.query.expand_stacks);
  EXPECT_EQ(a.photos.size(), 9u);
  library_ops::toggle_stacks(a);
  EXPECT_EQ(a.photos.size(), 8u);
}

TEST_F(LibraryOps, RenameUndoNeverReplacesAFile) {
  QuenloryApp& a = *app;
  const fs::path old_path = a.photos[0].path;
  const fs::path new_path = old_path.parent_path() / "renamed.JPG";
  ASSERT_TRUE(a.catalog->rename_file(old_path, new_path));
  // The rename above went straight to the catalog and recorded nothing, so the undo entry is built
  // by hand from the old and new path.
  a.library_undo.push_back(library_undo::Rename{{{old_path, new_path}}});
  // Another file took the old name meanwhile.
  std::ofstream(old_path) << "newcomer";
  a.undo_library();
  // rfind with position 0 tests for a prefix; the rest of the message is left open. The checks
  // below show that a refused undo leaves the newcomer, the renamed file and its row as they were.
  EXPECT_EQ(a.status.rfind("Undo failed: ", 0), 0u) << a.status;
  EXPECT_EQ(test_shell::read_file(old_path), "newcomer");
  EXPECT_TRUE(fs::exists(new_path));
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE path = '" + new_path.string() + "'"), "1\n");
}

TEST_F(LibraryOps, LabelsAndMetadataOfASelection) {
  QuenloryApp& a = *app;
  a.active_photo = id(0);
  select({0, 1, 2});
  library::label_key(a, shortcuts::Action::LabelRed);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE label = 'red'"), "3\n");
  library::label_key(a, shortcuts::Action::LabelRed);  // the active one is red: all cleared
  // In SQL a NULL label is not counted by != either, so a cleared label may be NULL or empty here.
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE label != ''"), "0\n");
  library::set_selection_label(a, "blue");
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE label = 'blue'"), "3\n");

  ASSERT_TRUE(a.catalog->set_iptc({id(1)}, {"Own title", "", "", ""}));
  ASSERT_TRUE(a.catalog->set_keywords({id(1)}, {"c"}));
  ASSERT_TRUE(a.catalog->set_keywords({id(0)}, {"a", "b"}));
  // The three writes above bypassed the app, so its list must be read again before the editor's
  // texts are taken from it.
  a.refresh_query();
  // A copy, so the start texts stay those from before the save whatever happens to the list.
  const Photo shown = a.photos[0];
  photo_meta::MetaTexts edited = photo_meta::start_texts(shown);
  EXPECT_EQ(edited.keywords, "a, b");
  edited.caption = "Harbour at dusk";
  edited.keywords = "a, b, d";
  // Fields that differ between the two texts are written to the whole selection. The title was not
  // edited, so photo 1 keeps its own; its keyword c merges with a, b, d into four.
  photo_meta::save_meta(a, photo_meta::start_texts(shown), edited);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE caption = 'Harbour at dusk'"), "3\n");
  EXPECT_EQ(sql("SELECT title FROM photo WHERE id = " + std::to_string(id(1))), "Own title\n");
  EXPECT_EQ(sql("SELECT count(*) FROM photo_keyword WHERE photo = " + std::to_string(id(1))),
            "4\n");
  for (const Photo& p : a.photos)
    if (p.id == id(1)) {
      EXPECT_EQ(p.keywords, (std::vector<std::string>{"c", "a", "b", "d"}));
    }
}

TEST_F(LibraryOps, ALockedCatalogFailsWithItsTextAndPushesNothing) {
  QuenloryApp& a = *app;
  select({0, 1});
  // ifnull is needed because joining a NULL stack with || gives NULL, and group_concat skips
  // NULLs. An untouched photo reads "0-".
  const std::string before =
      sql("SELECT group_concat(trashed || ifnull(stack, '-'), ',') FROM photo");
  // A second connection holds the write lock past the catalog's busy wait.
  const std::string hold = "sqlite3 " + sq(db.string()) +
                           " 'BEGIN EXCLUSIVE;' '.shell sleep 6.5' 'COMMIT;' >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(hold.c_str()), 0);
  // Gives the background shell time to take the lock. The catalog's busy wait must then run out
  // within the roughly 6 seconds left of the 6.5, or the trashing would succeed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  a.trash_selection(true);
  EXPECT_EQ(a.status.rfind("Trash failed: ", 0), 0u) << a.status;
  EXPECT_TRUE(a.library_undo.empty());
  // Adds to the time the failed call already took, so that the lock is released before the rows
  // are read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sql("SELECT group_concat(trashed || ifnull(stack, '-'), ',') FROM photo"), before);
}

TEST_F(LibraryOps, RenamePreviewAndBatchWithUndo) {
  QuenloryApp& a = *app;
  // Both are cleared because the active photo can serve as the target when nothing is selected.
  a.selected_ids.clear();
  a.active_photo.reset();
  EXPECT_FALSE(library_ops::preview(a, "{name}").can_rename());  // no target
  for (const Photo& p : a.photos) a.selected_ids.insert(p.id);
  library::run_key_action(a, shortcuts::LibraryAction::Rename);
  ASSERT_EQ(a.rename_pattern, "{name}");
  auto pv = library_ops::preview(a, "{name}");
  ASSERT_EQ(pv.photos.size(), 9u);
  EXPECT_EQ(*pv.names[0], fs::path(a.photos[0].name).stem().string());
  EXPECT_TRUE(pv.more_text().empty());
  EXPECT_EQ(pv.button_text(), "Rename 9 photos");
  // A token the pattern language does not know blocks the rename.
  EXPECT_FALSE(library_ops::preview(a, "{nope}").can_rename());

  pv = library_ops::preview(a, "trip_{seq:3}");
  library_ops::run_rename(a, pv);
  EXPECT_EQ(a.status, "Renamed 9 files \xE2\x80\x94 Ctrl+Z to undo");
  // Nine files need no number above 009, so the two leading zeros match them all; a tenth would
  // get 010 and fall outside the pattern.
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE name LIKE 'trip_00%'"), "9\n");
  a.undo_library();
  EXPECT_EQ(a.status, "Undone");
  // Eight of the nine sources carry an IMG_ name, so 8 is the full count here.
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE name LIKE 'IMG_%'"), "8\n");
}

// Built by hand without a catalog: 15 photos less the 12 shown rows leave 3 for the closing line.
TEST(RenamePreview, TwelveRowsAndTheRest) {
  library_ops::RenamePreview pv;
  pv.photos.resize(15);
  for (size_t i = 0; i < 15; ++i) pv.names.push_back(std::string("n"));
  EXPECT_EQ(pv.more_text(), "\xE2\x80\xA6 and 3 more");
  EXPECT_EQ(pv.button_text(), "Rename 15 photos");
  EXPECT_TRUE(pv.can_rename());
  pv.names[14] = err(std::string("unknown token"));  // beyond the shown rows
  EXPECT_FALSE(pv.can_rename());
}

TEST_F(LibraryOps, AlbumDialogs) {
  QuenloryApp& a = *app;
  album_ui::new_album_dialog(a, true, false);
  ASSERT_TRUE(a.album_dialog);
  EXPECT_EQ(a.album_dialog->name, "Smart Album");
  ASSERT_TRUE(album_ui::submit(a, *a.album_dialog));
  // The dialog starts with one rule, and its value is stored as a JSON number, not as the text
  // typed.
  EXPECT_EQ(sql("SELECT name || ' ' || filter FROM album"),
            "Smart Album {\"match\":\"all\",\"rules\":[{\"field\":\"rating\",\"op\":\"atLeast\","
            "\"value\":3.0}]}\n");
  EXPECT_EQ(a.query.scope.kind, LibraryScope::Kind::Album);

  // An empty name and a refused rule keep the dialog with their message.
  album_ui::new_album_dialog(a, true, false);
  // Refers into the app's open dialog. It stays usable after a refused submit because that keeps
  // the dialog open.
  album_ui::AlbumDialog& d = *a.album_dialog;
  // A name of spaces counts as empty.
  d.name = "   ";
  EXPECT_FALSE(album_ui::submit(a, d));
  EXPECT_EQ(d.message, "Give the album a name.");
  d.name = "Bad";
  // A rating rule needs a number, so this text is refused.
  d.filter.rules = {{"rating", "atLeast", "lots"}};
  EXPECT_FALSE(album_ui::submit(a, d));
  EXPECT_FALSE(d.message.empty());
  // Still the smart album from above; neither refused submit left a row.
  EXPECT_EQ(sql("SELECT count(*) FROM album"), "1\n");

  // A manual album with the selection; undo takes the photos out again.
  library::set_scope(a, LibraryScope::of(LibraryScope::Kind::All));
  // Row indices need the full list again, since a submitted album becomes the scope.
  select({0, 1, 2});
  album_ui::new_album_dialog(a, false, true);
  a.album_dialog->name = "Picked";
  ASSERT_TRUE(album_ui::submit(a, *a.album_dialog));
  EXPECT_EQ(a.photos.size(), 3u);
  EXPECT_EQ(a.status, "Added 3 photos to album");
  a.undo_library();
  EXPECT_EQ(sql("SELECT count(*) FROM album_photo"), "0\n");

  // Rules: a field without the operator falls back to "is".
  album_filter::EditableRule r{"rating", "atLeast", "3"};
  album_ui::set_rule_field(r, "camera");
  // camera does not offer atLeast, while lens does offer has, so the second change of field keeps
  // its operator.
  EXPECT_EQ(r.op, "is");
  r.op = "has";
  album_ui::set_rule_field(r, "lens");
  EXPECT_EQ(r.op, "has");
  EXPECT_STREQ(album_ui::value_hint({"flag", "is", ""}), "pick, reject, none");
  // The operator decides before the field does: between asks for two bounds even on a flag.
  EXPECT_STREQ(album_ui::value_hint({"flag", "between", ""}), "low, high");
}

TEST_F(LibraryOps, ARenameKeepsADamagedFilterAndAFailedDeleteSaysSo) {
  QuenloryApp& a = *app;
  // Written past the app, with JSON that breaks off inside the rules, so it cannot be parsed.
  sql("INSERT INTO album(name, kind, filter) VALUES ('Odd', 'smart', "
      "'{\"match\":\"all\",\"rules\":[')");
  a.refresh_query();
  ASSERT_EQ(a.albums.size(), 1u);
  const int64_t id = a.albums[0].id;
  album_ui::edit_album_dialog(a, id);
  ASSERT_TRUE(a.album_dialog);
  EXPECT_TRUE(a.album_dialog->smart);
  // An unreadable filter opens as a smart album with no rules.
  EXPECT_TRUE(a.album_dialog->filter.rules.empty());
  a.album_dialog->name = "Renamed";
  ASSERT_TRUE(album_ui::submit(a, *a.album_dialog));
  // The broken text survives byte for byte. Storing the dialog's empty rules on a mere rename
  // would have replaced it.
  EXPECT_EQ(sql("SELECT name || ' ' || filter FROM album"),
            "Renamed {\"match\":\"all\",\"rules\":[\n");

  library::set_scope(a, LibraryScope::album(id));
  // An id that no album has: the failure is reported and the scope stays on the open album.
  // Deleting the open album itself moves the scope back to the whole library.
  album_ui::delete_album(a, id + 100);
  EXPECT_EQ(a.status, "Delete album failed: no such album");
  EXPECT_EQ(a.query.scope.kind, LibraryScope::Kind::Album);
  album_ui::delete_album(a, id);
  EXPECT_EQ(a.status, "Album deleted (photos stay in the library)");
  EXPECT_EQ(a.query.scope.kind, LibraryScope::Kind::All);
  EXPECT_EQ(sql("SELECT count(*) FROM album"), "0\n");
}

}  // namespace
}  // namespace quenlory
