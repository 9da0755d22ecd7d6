// The welcome screen: one centred card with the ways to fill the library.
#pragma once

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::welcome {

// Space above the card and the column's width and left space for the
// available area.
float top_space(float available_height);
float column_width(float available_width);
float column_left(float available_width);

void show_welcome(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::welcome
