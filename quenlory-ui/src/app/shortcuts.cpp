// Decision order of the shortcuts; the actions run in the frame.
#include "ui/app/shortcuts.h"

#include <algorithm>

#include "ui/app/app.h"

namespace quenlory::shortcuts {

bool Keys::has(Key k) const {
  return std::find(pressed.begin(), pressed.end(), k) != pressed.end();
}

// Removes the keys it acts on from `keys`, so a later choose() on the same object does not act on
// them again. Unlike choose(), it can return several actions.
std::vector<LibraryAction> take_library_keys(Keys& keys, bool undo_available) {
  std::vector<LibraryAction> out;
  const auto take = [&](Key k) {
    auto it = std::find(keys.pressed.begin(), keys.pressed.end(), k);
    if (it == keys.pressed.end()) return false;
    keys.pressed.erase(it);
    return true;
  };
  // The single | evaluates both sides, so both keys are consumed when pressed together and still
  // give one Trash.
  if (take(Key::Backspace) | take(Key::Delete)) out.push_back(LibraryAction::Trash);
  if (keys.ctrl && take(Key::Apostrophe)) out.push_back(LibraryAction::VirtualCopy);
  // Ctrl+G has to be taken here, since choose() reads G as GoLibrary whatever the modifiers.
  if (keys.ctrl && keys.shift && take(Key::G)) out.push_back(LibraryAction::Unstack);
  if (keys.ctrl && !keys.shift && take(Key::G)) out.push_back(LibraryAction::Stack);
  if (take(Key::F2)) out.push_back(LibraryAction::Rename);
  // With nothing to undo in the library, Z stays in the list and choose() can turn it into Undo or
  // Redo.
  if (keys.ctrl && undo_available && take(Key::Z)) out.push_back(LibraryAction::UndoLibrary);
  return out;
}

// The first match wins and gives the frame's one action, so the order of the tests is the
// priority. With no match a default Choice is returned.
Choice choose(const Keys& k, const Where& w) {
  const bool edit = w.screen == kEdit;
  if (k.has(Key::G)) return {Action::GoLibrary};
  if (k.has(Key::D)) return {Action::GoEdit};
  if (w.crop_mode) {
    if (k.has(Key::Escape)) return {Action::CropCancel};
    if (k.has(Key::Enter)) return {Action::CropAccept};
    // Crop mode claims X before the Reject test further down sees it.
    if (k.has(Key::X) && !k.ctrl) return {Action::CropSwap};
  }
  if (edit) {
    if (k.has(Key::C) && !k.ctrl) return {Action::ToggleCrop};
    if (k.has(Key::B)) return {Action::ToggleBrush};
    if (k.has(Key::O)) return {Action::ToggleOverlay};
  }
  if (edit && k.has(Key::J)) return {Action::ToggleClipping};
  // These come before the plain keys so that Ctrl+P prints instead of picking. A Ctrl combination
  // not matched here falls through: Ctrl+U still unflags.
  if (k.ctrl) {
    const bool library_or_edit = edit || w.screen == kLibrary;
    if (k.has(Key::Z)) return {k.shift ? Action::Redo : Action::Undo};
    if (k.alt && k.has(Key::S)) return {Action::SyncDialog};
    if (library_or_edit && k.has(Key::C) && w.photo_active) return {Action::CopyEdits};
    if (library_or_edit && k.has(Key::V)) return {Action::PasteEdits};
    if (k.has(Key::P)) return {Action::Print};
  }
  if (w.screen != kCompare) {
    if (k.has(Key::P)) return {Action::Pick};
    if (k.has(Key::X)) return {Action::Reject};
  }
  if (k.has(Key::U)) return {Action::Unflag};
  // Must precede the digits, or Shift+0 would be read as a rating of 0.
  if (k.shift && k.has(Key::N0)) return {Action::LabelPurple};
  constexpr Key kDigits[] = {Key::N0, Key::N1, Key::N2, Key::N3, Key::N4, Key::N5};
  // The lowest digit wins: with 1 and 4 both pressed the rating is 1.
  for (int n = 0; n <= 5; ++n)
    if (k.has(kDigits[n])) return {Action::Rating, n};
  if (k.has(Key::L) && !k.ctrl) return {Action::Favorite};
  // Here the order of the pressed list decides, not the order of the cases.
  for (Key key : k.pressed) {
    switch (key) {
      case Key::N6:
        return {Action::LabelRed};
      case Key::N7:
        return {Action::LabelYellow};
      case Key::N8:
        return {Action::LabelGreen};
      case Key::N9:
        return {Action::LabelBlue};
      default:
        break;
    }
  }
  return {};
}

}  // namespace quenlory::shortcuts
