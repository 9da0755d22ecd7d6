// The edit screen as far as the shell goes: the preview of the active photo
// fitted into the canvas, and the side panel with the histogram and history.
#pragma once

#include <imgui.h>

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace edit {
void show_edit(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
}  // namespace edit
}  // namespace quenlory
