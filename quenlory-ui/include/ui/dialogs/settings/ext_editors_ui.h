// External editors on the window: the "EXTERNAL EDITORS" settings section.
#pragma once

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::ext_editors_ui {

void show_settings(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::ext_editors_ui
