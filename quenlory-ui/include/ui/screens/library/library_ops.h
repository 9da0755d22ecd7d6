// The library's reversible operations: what each pushes on the undo list,
// and the strip above the grid with the Trash bar and "Delete files?".
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <imgui.h>

#include "catalog/rename.h"
#include "catalog/stacks.h"
#include "ui/kit/palette.h"

namespace quenlory {

struct QuenloryApp;

namespace library_undo {
struct Trash {
  bool trashed = false;  // the flag that was applied
  std::vector<int64_t> ids;
};
struct Stack {
  std::vector<StackMember> before;
};
struct VirtualCopy {
  int64_t id = 0;
};
struct Rename {
  std::vector<RenameStep> steps;  // in the order performed
};
struct AddToAlbum {
  int64_t album = 0;
  std::vector<int64_t> ids;
};
}  // namespace library_undo

using LibraryUndo =
    std::variant<library_undo::Trash, library_undo::Stack, library_undo::VirtualCopy,
                 library_undo::Rename, library_undo::AddToAlbum>;

namespace library_ops {

void action_strip(QuenloryApp& app, const Palette& p);
void photo_menu(QuenloryApp& app, const Palette& p, size_t targets);
void trash_bar(QuenloryApp& app, const Palette& p);
// "Remove from album": the targets leave the manual album of the scope.
void remove_from_album(QuenloryApp& app);
// "Open stacks" / "Close stacks".
void toggle_stacks(QuenloryApp& app);
// "Move files to Trash" of the confirmation.
void delete_trash_files(QuenloryApp& app);

}  // namespace library_ops

namespace album_ui {
void show_delete_files_confirm(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
}

}  // namespace quenlory
