// The "Sync edits" window of the shell, drawn every frame while it is open.
#pragma once

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::sync {

// Does nothing while the dialog is closed.
void show_sync_dialog(QuenloryApp& app, const Palette& p);
// After the window: "Sync" applies to the targets and closes, a close or
// "Cancel" only closes.
void finish_dialog(QuenloryApp& app, bool sync_pressed, bool closed);

}  // namespace quenlory::sync
