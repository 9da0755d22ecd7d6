// The in-program stand-in for the system's file dialogs where zenity is not
// installed: a window with a path field, confirmed or cancelled.
#pragma once

#include <imgui.h>

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace path_field {
// Runs the waiting continuation with the typed path; an empty path cancels.
void confirm(QuenloryApp& app);
void show_path_field(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
}  // namespace path_field
}  // namespace quenlory
