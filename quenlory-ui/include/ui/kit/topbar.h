// The bar across the top of every screen: logo, tabs, the screen's centre
// content and the global buttons.
#pragma once

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::topbar {

inline constexpr float kHeight = 38.0f;

// Width of the centre area for the width left after the tabs.
float centre_width(float available);
// Width of the search box inside a centre area of this width.
float search_box_width(float centre);

void show_topbar(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);

}  // namespace quenlory::topbar
