// The update check's per-frame step on the application state.
#pragma once

#include <imgui.h>

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::updates {

// Runs the tick on the frame clock and applies its status and repaint.
void tick(QuenloryApp& app, ImGuiContext* ctx);

}  // namespace quenlory::updates
