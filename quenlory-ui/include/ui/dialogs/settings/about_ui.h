// The "ABOUT" and "PRIVACY" sections of the settings, and the heading and
// information row the other sections share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/kit/palette.h"

namespace quenlory::about_ui {

void section_heading(std::string_view text, Rgba colour);

// Title and text in a 300-point column, an optional pill button at the
// right end; true when the button was clicked.
bool info_row(const Palette& p, std::string_view title, std::string_view text,
              std::optional<std::string_view> button);

// Failures to open a page replace `status`.
void show_about(ImGuiContext* ctx, std::string& status, const Palette& p);
void show_privacy(ImGuiContext* ctx, std::string& status, const Palette& p);

}  // namespace quenlory::about_ui
