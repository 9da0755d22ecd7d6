// The decision order of the frame's shortcuts and the library's own keys.
#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/app/shortcuts.h"

namespace quenlory {
namespace {

using namespace shortcuts;

// Feeds made-up key sets to the two stages of shortcut handling and compares the actions that come
// out. take_library_keys runs first and may use up keys; choose then turns what is left, together
// with the current view and its state, into a single action. The order matters, since the same key
// can have a meaning in both stages.
Keys keys(std::vector<Key> k, bool ctrl = false, bool shift = false, bool alt = false) {
  return Keys{std::move(k), ctrl, shift, alt};
}

TEST(Shortcuts, FirstMatchingRuleChooses) {
  // One row is a key set, the place it is pressed in and the expected action. X shows how the
  // place decides: CropSwap in the edit view with the second field set, Reject in the library,
  // None in the compare view. With Ctrl held, the same edit row gives Reject.
  struct Case {
    Keys k;
    Where w;
    Action a;
    // Read only for rows that expect Action::Rating; the others leave it at 0.
    int rating = 0;
  } cases[] = {
      {keys({Key::G, Key::D}), {kEdit}, Action::GoLibrary},
      {keys({Key::D}), {kWelcome}, Action::GoEdit},
      {keys({Key::X}), {kEdit, true}, Action::CropSwap},
      {keys({Key::X}, true), {kEdit, true}, Action::Reject},
      {keys({Key::X}), {kLibrary}, Action::Reject},
      {keys({Key::X}), {kCompare}, Action::None},
      {keys({Key::Escape}), {kEdit, true}, Action::CropCancel},
      {keys({Key::Enter}), {kEdit, true}, Action::CropAccept},
      {keys({Key::Escape}), {kEdit, false}, Action::None},
      {keys({Key::C}), {kEdit}, Action::ToggleCrop},
      {keys({Key::C}), {kLibrary}, Action::None},
      {keys({Key::C}, true), {kEdit, false, true}, Action::CopyEdits},
      {keys({Key::C}, true), {kEdit, false, false}, Action::None},
      {keys({Key::C}, true), {kMerge, false, true}, Action::None},
      {keys({Key::B}), {kEdit, true}, Action::ToggleBrush},
      {keys({Key::J}), {kEdit}, Action::ToggleClipping},
      {keys({Key::J}), {kLibrary}, Action::None},
      {keys({Key::Z}, true), {kMerge}, Action::Undo},
      {keys({Key::Z}, true, true), {kMerge}, Action::Redo},
      {keys({Key::S}, true, false, true), {kMerge}, Action::SyncDialog},
      {keys({Key::V}, true), {kLibrary}, Action::PasteEdits},
      {keys({Key::P}, true), {kCompare}, Action::Print},
      {keys({Key::P}), {kLibrary}, Action::Pick},
      {keys({Key::P}), {kCompare}, Action::None},
      {keys({Key::U}), {kCompare}, Action::Unflag},
      {keys({Key::N0}, false, true), {kLibrary}, Action::LabelPurple},
      {keys({Key::N3}), {kLibrary}, Action::Rating, 3},
      {keys({Key::N0}), {kLibrary}, Action::Rating, 0},
      {keys({Key::L}), {kLibrary}, Action::Favorite},
      {keys({Key::L}, true), {kLibrary}, Action::None},
      {keys({Key::N8, Key::N6}), {kLibrary}, Action::LabelGreen},
  };
  int row = 0;
  for (const Case& c : cases) {
    const Choice got = choose(c.k, c.w);
    // The row number is the position in the table, from 0, as the values print as bare integers.
    EXPECT_EQ(int(got.action), int(c.a)) << "row " << row;
    if (c.a == Action::Rating) {
      EXPECT_EQ(got.rating, c.rating) << "row " << row;
    }
    ++row;
  }
}

TEST(Shortcuts, LibraryKeysAreTakenBeforeTheGlobalOnes) {
  Keys k = keys({Key::G}, true);
  // The same k goes to choose afterwards, so a G that was left in it could still trigger a global
  // rule.
  EXPECT_EQ(take_library_keys(k, false), std::vector<LibraryAction>{LibraryAction::Stack});
  EXPECT_EQ(int(choose(k, {kLibrary}).action), int(Action::None));  // not "go to library"

  Keys shift = keys({Key::G}, true, true);
  // Shift alone separates the two: Ctrl+G stacks, Ctrl+Shift+G unstacks.
  EXPECT_EQ(take_library_keys(shift, false), std::vector<LibraryAction>{LibraryAction::Unstack});

  // Ctrl+Z stays for the recipe undo while the library undo list is empty.
  Keys z = keys({Key::Z}, true);
  EXPECT_TRUE(take_library_keys(z, false).empty());
  EXPECT_EQ(int(choose(z, {kLibrary}).action), int(Action::Undo));
  Keys z2 = keys({Key::Z}, true);
  // With the flag set the library takes Ctrl+Z itself.
  EXPECT_EQ(take_library_keys(z2, true), std::vector<LibraryAction>{LibraryAction::UndoLibrary});

  Keys del = keys({Key::Delete, Key::Backspace, Key::F2});
  // Delete and Backspace pressed together give one Trash, not two.
  EXPECT_EQ(take_library_keys(del, false),
            (std::vector<LibraryAction>{LibraryAction::Trash, LibraryAction::Rename}));
}

}  // namespace
}  // namespace quenlory
