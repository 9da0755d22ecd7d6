// Drawing of the people screen.
#pragma once

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::people_ui {

void show_people_view(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::people_ui
