// Drawing of the duplicates screen.
#pragma once

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::dup_ui {

void show_duplicates_view(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::dup_ui
