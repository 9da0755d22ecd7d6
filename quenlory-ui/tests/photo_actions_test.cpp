// The photo menu's entries, and the photo actions on a real catalog of
// ImageMagick pictures: marks in the catalog and the sidecars, copy, paste
// and the sync dialog, checked with sqlite3 and exiftool.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "shell_helpers.h"
#include "ui/dialogs/sync/photo_menu.h"
#include "ui/dialogs/sync/sync_dialog.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

namespace a = photo_action;
using sync::MenuEntry;

// Flattens a menu into one text per entry, with disabled entries in brackets, so that a single
// comparison checks order, wording and state.
std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries)
    out.push_back(e.kind == MenuEntry::Kind::Separator ? "--"
                  : e.enabled                          ? e.text
                                                       : "(" + e.text + ")");
  return out;
}

// The count in the sync entry leaves out the photo the menu was opened on: two selected give "1
// photos". Zero selected has to stay 0, since the number is unsigned and taking one away would
// wrap around.
TEST(PhotoMenu, EntriesFollowClipboardAndSelection) {
  struct Case {
    bool clipboard;
    uint64_t selected;
    std::vector<std::string> editors;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {false,
       0,
       {},
       {"Copy edits", "(Paste edits)", "(Sync edits to 0 photos…)", "--", "Rating", "Flag",
        "Color label", "Toggle favorite   L", "--", "Export…"}},
      {true,
       1,
       {},
       {"Copy edits", "Paste edits", "(Sync edits to 0 photos…)", "--", "Rating", "Flag",
        "Color label", "Toggle favorite   L", "--", "Export…"}},
      {false,
       2,
       {"Gimp"},
       {"Copy edits", "(Paste edits)", "Sync edits to 1 photos…", "--", "Rating", "Flag",
        "Color label", "Toggle favorite   L", "--", "Export…", "--", "Edit in Gimp…"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texts(sync::photo_menu_entries(7, c.clipboard, c.selected, c.editors)), c.want);
  EXPECT_EQ(texts(sync::rating_entries(7)),
            (std::vector<std::string>{"5 stars   5", "4 stars   4", "3 stars   3", "2 stars   2",
                                      "1 star   1", "None   0"}));
  EXPECT_EQ(texts(sync::flag_entries(7)),
            (std::vector<std::string>{"Pick   P", "Reject   X", "None   U"}));
  EXPECT_EQ(texts(sync::label_entries(7)),
            (std::vector<std::string>{"Red   6", "Yellow   7", "Green   8", "Blue   9",
                                      "Violet   Shift+0", "None"}));
  // "Reject" stores a flag with code 2; "None" of the labels the empty text.
  const auto& reject = std::get<a::Flag>(*sync::flag_entries(7)[1].action);
  EXPECT_EQ(reject.code, 2);
  EXPECT_EQ(std::get<a::Label>(*sync::label_entries(7)[5].action).label, "");
  // The action carries the photo the menu was opened on as the source, not the selected ones;
  // index 2 is the sync entry.
  const auto& sync_from =
      std::get<a::SyncFrom>(*sync::photo_menu_entries(9, false, 3, {})[2].action);
  EXPECT_EQ(sync_from.photo, 9);
}

class PhotoActions : public test_ui::AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    for (const char* name : {"a", "b", "c", "d", "e"})
      picture(std::string(name) + ".jpg", "-size 64x48 plasma:fractal -seed 3");
    o.import_folder = (dir / "pics").string();
    build(false);
    // Sorting by name makes ids[0] the photo a.jpg and ids[4] e.jpg, whatever order the import
    // gave them. The tests below pick their photos by these positions.
    app->query.sort = PhotoSort::Name;
    app->refresh_query();
    ASSERT_EQ(app->photos.size(), 5u);
    for (const Photo& p : app->photos) ids.push_back(p.id);
  }
  // Reads from the catalog rather than from the app's photo list, so a mark that only changed in
  // memory would be noticed.
  std::string col(const char* column, int64_t id) {
    return sql(std::string("SELECT ") + column + " FROM photo WHERE id = " + std::to_string(id));
  }
  std::vector<int64_t> ids;
};

TEST_F(PhotoActions, MarksReachTheTargets) {
  QuenloryApp& q = *app;
  // The last two arguments of click_photo change how the selection grows: the first of them adds a
  // single photo, the second takes the range from the photo clicked before. With both false the
  // click replaces the selection.
  q.click_photo(ids[0], false, false);
  q.click_photo(ids[2], false, true);  // the first three
  // Outside the selection only that photo; inside, all three.
  q.run_photo_action(a::Rating{ids[4], 2});
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE rating = 2"), "1");
  EXPECT_EQ(col("rating", ids[4]), "2");
  q.run_photo_action(a::Rating{ids[1], 4});
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE rating = 4"), "3");
  q.run_photo_action(a::Flag{ids[1], 2});
  // The flag code 2 is stored as the text 'reject'.
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE flag = 'reject'"), "3");
  q.run_photo_action(a::Label{ids[1], "green"});
  EXPECT_EQ(col("label", ids[2]), "green");
  // Neither marking the photo outside the selection nor the marks inside it changed what is
  // selected.
  EXPECT_EQ(q.selection(), (std::vector<int64_t>{ids[0], ids[1], ids[2]}));
  // The sidecar carries the marks.
  const std::string xmp = (dir / "pics" / "b.xmp").string();
  std::string out = test_shell::run("exiftool -s3 -XMP:Rating -XMP:Label " + test_shell::sq(xmp) +
                                    " 2>/dev/null");
  EXPECT_NE(out.find("4"), std::string::npos) << out;
  // Only the word matters here, not its case, so the output is put in lower case before the
  // search.
  for (char& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(out.find("green"), std::string::npos) << out;

  // Some favourites: all become favourites; again, none is.
  sql("UPDATE photo SET favorite = 1 WHERE id = " + std::to_string(ids[1]));
  // The favourite was set behind the app's back. The toggle depends on whether the targets are
  // favourites already, so the app has to load the row first.
  q.refresh_query();
  // The revision has to differ after a mark, so it is kept from before the toggle.
  const std::string rev = col("rev", ids[0]);
  q.run_photo_action(a::Favorite{ids[0]});
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE favorite = 1"), "3");
  EXPECT_NE(col("rev", ids[0]), rev);
  q.run_photo_action(a::Favorite{ids[0]});
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE favorite = 1"), "0");
  EXPECT_TRUE(q.status.empty()) << q.status;
}

TEST_F(PhotoActions, CopyPasteAndSync) {
  QuenloryApp& q = *app;
  q.click_photo(ids[0], false, false);
  // The recipe is replaced without mark_recipe_changed, so nothing has been saved; the copy can
  // only find these edits in the open recipe.
  q.recipe.edits = {Edit{new_id(), "light", true, {{"exposure", 0.5}}, {}},
                    Edit{new_id(), "erase", true, {}, {}},
                    Edit{new_id(), "vignette", true, {{"amount", -20}}, {}}};
  // The live recipe, its step not committed yet.
  q.run_photo_action(a::CopyEdits{ids[0]});
  EXPECT_EQ(q.status, "Copied 3 edit(s)");
  ASSERT_TRUE(q.edit_clipboard);
  // The keys name what a paste carries. The erase edit is in the count of three but not among
  // them, which is why the pasted recipe has two edits.
  EXPECT_EQ(q.edit_clipboard->keys, (std::vector<std::string>{"light", "vignette"}));

  // Pasting on a photo outside the selection pastes there only.
  q.run_photo_action(a::PasteEdits{ids[3]});
  EXPECT_EQ(q.status, "1 photo changed");
  EXPECT_EQ(sql("SELECT json_array_length(json, '$.edits') FROM recipe WHERE photo = " +
                std::to_string(ids[3])),
            "2");
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + std::to_string(ids[3])),
            "Paste edits");

  // The open photo among the targets gets one undo step; a refused write is
  // counted and named.
  q.click_photo(ids[1], false, false);
  q.click_photo(ids[2], true, false);
  q.click_photo(ids[4], true, false);
  // The photo clicked last is the open one, so the paste below changes its recipe on screen as
  // well as in the catalog.
  ASSERT_EQ(q.active_photo, ids[4]);
  // The trigger refuses any update of this one photo's row, which makes a single target fail while
  // the others can be written.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON photo WHEN NEW.id = " + std::to_string(ids[2]) +
      " BEGIN SELECT RAISE(ABORT, 'no edits here'); END;");
  q.run_photo_action(a::PasteEdits{ids[1]});
  // Three targets, one refused: the failure neither stops the rest nor hides the number that
  // worked.
  EXPECT_EQ(q.status, "2 photos changed, 1 could not be saved: sqlite error: no edits here");
  EXPECT_EQ(q.recipe.edits.size(), 2u);
  ASSERT_EQ(q.undo_trail.steps.size(), 1u);
  EXPECT_EQ(q.undo_trail.steps[0].label, "Paste edits");
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + std::to_string(ids[4])),
            "Paste edits");
  // The refused photo has no recipe either, so its write is undone as a whole rather than left
  // half done.
  EXPECT_EQ(sql("SELECT count(*) FROM recipe WHERE photo = " + std::to_string(ids[2])), "0");
  // The sync below writes to this photo again and would be refused with the trigger still in
  // place.
  sql("DROP TRIGGER refuse");

  // Sync from photo 4 to the other selected photos; "Cancel" applies nothing.
  q.run_photo_action(a::SyncFrom{ids[4]});
  ASSERT_TRUE(q.sync_dialog);
  EXPECT_EQ(q.sync_dialog->source_photo, ids[4]);
  EXPECT_EQ(sync::targets(q.selection(), ids[4]), (std::vector<int64_t>{ids[1], ids[2]}));
  // The second argument applies the sync and the third cancels it; both close the dialog.
  sync::finish_dialog(q, false, true);
  EXPECT_FALSE(q.sync_dialog);
  q.open_sync_dialog();
  sync::finish_dialog(q, true, false);
  EXPECT_FALSE(q.sync_dialog);
  EXPECT_EQ(q.status, "2 photos changed");
  // Exactly one entry proves that the cancelled dialog wrote nothing, as a sync from it would have
  // made two.
  EXPECT_EQ(sql("SELECT count(*) FROM history WHERE photo = " + std::to_string(ids[2]) +
                " AND label = 'Sync edits'"),
            "1");
}

TEST_F(PhotoActions, ShortcutsCopyPasteAndOpenTheDialog) {
  QuenloryApp& q = *app;
  ImGuiIO& io = ImGui::GetIO();
  // Plays one Ctrl shortcut over two frames. The second frame, with the keys up, lets the
  // interface see the release, so nothing is still held when the next shortcut comes. Display size
  // and frame time are set by hand, since ImGui needs both to start a frame.
  const auto press = [&](int key, bool alt) {
    io.DisplaySize = ImVec2(1440, 900);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyCtrl = true;
    io.KeyAlt = alt;
    io.KeysDown[key] = true;
    ImGui::NewFrame();
    q.ui(ctx);
    ImGui::EndFrame();
    io.KeysDown[key] = false;
    io.KeyCtrl = io.KeyAlt = false;
    ImGui::NewFrame();
    q.ui(ctx);
    ImGui::EndFrame();
  };
  q.click_photo(ids[0], false, false);
  q.recipe.edits = {Edit{new_id(), "light", true, {{"exposure", 0.5}}, {}}};
  q.mark_recipe_changed("Light");
  press(GLFW_KEY_C, false);
  EXPECT_EQ(q.status, "Copied 1 edit(s)");
  // Opens another photo, so the paste has to go to the photo open now and not to the one copied
  // from.
  q.click_photo(ids[3], false, false);
  press(GLFW_KEY_V, false);
  EXPECT_EQ(q.status, "1 photo changed");
  EXPECT_EQ(q.recipe.edits.size(), 1u);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo = " + std::to_string(ids[3])),
            "Paste edits");
  // The dialog opens from the shortcut even though the open photo is the only one selected.
  press(GLFW_KEY_S, true);
  ASSERT_TRUE(q.sync_dialog);
  EXPECT_EQ(q.sync_dialog->source_photo, ids[3]);
}

}  // namespace
}  // namespace quenlory
