// The keyboard shortcuts of the frame, decided from one frame's key presses:
// the library's own keys first, then the global ones. Ctrl stands for the
// command key of the design and Alt for its option key.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlory::shortcuts {

enum class Key : uint8_t {
  A,
  B,
  C,
  D,
  G,
  J,
  L,
  O,
  P,
  S,
  U,
  V,
  X,
  Z,
  N0,
  N1,
  N2,
  N3,
  N4,
  N5,
  N6,
  N7,
  N8,
  N9,
  Escape,
  Enter,
  Backspace,
  Delete,
  Apostrophe,
  F2,
  Comma,
};

struct Keys {
  std::vector<Key> pressed;  // key presses of this frame
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool has(Key k) const;
};

enum class LibraryAction : uint8_t { Trash, VirtualCopy, Unstack, Stack, Rename, UndoLibrary };

// Takes the library keys out of `keys` (library screen only) and returns their
// actions in order.
std::vector<LibraryAction> take_library_keys(Keys& keys, bool undo_available);

enum class Action : uint8_t {
  None,
  GoLibrary,
  GoEdit,
  CropCancel,
  CropAccept,
  CropSwap,
  ToggleCrop,
  ToggleBrush,
  ToggleOverlay,
  ToggleClipping,
  Undo,
  Redo,
  SyncDialog,
  CopyEdits,
  PasteEdits,
  Print,
  Pick,
  Reject,
  Unflag,
  LabelPurple,
  Rating,
  Favorite,
  LabelRed,
  LabelYellow,
  LabelGreen,
  LabelBlue,
};

struct Choice {
  Action action = Action::None;
  int rating = 0;
};

struct Where {
  uint8_t screen = 0;
  bool crop_mode = false;
  bool photo_active = false;
};

// The first rule that matches chooses the frame's one action.
Choice choose(const Keys& keys, const Where& where);

}  // namespace quenlory::shortcuts
