// The top bar's "Save back" button, shown on the edit screen while the
// active photo is one another program handed over.
#pragma once

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::save_back_ui {

bool button_shown(const QuenloryApp& app);
float button_width();
// Draws the button at the cursor; a click starts the save-back.
void topbar_button(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::save_back_ui
