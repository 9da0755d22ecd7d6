// The drawing functions of the develop screen's columns and panels.
#pragma once

#include <functional>

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace edit {
void left_column(QuenloryApp& app, const Palette& p);
void centre_column(QuenloryApp& app, const Palette& p);
void right_column(QuenloryApp& app, const Palette& p);
void toolbar(QuenloryApp& app, const Palette& p);
void zoom_bar(QuenloryApp& app, const Palette& p);
void canvas(QuenloryApp& app, const Palette& p);
void film_strip(QuenloryApp& app, const Palette& p);
}  // namespace edit

namespace edit_panels {
// A framed card (radius 4, margins 8 and 6) around `content`.
void card_frame(Rgba fill, Rgba border, const std::function<void()>& content);
void show_tools_panel(QuenloryApp& app, const Palette& p);
// The command box and the coach plan.
void show_coach_panel(QuenloryApp& app, const Palette& p);
void show_layers_and_masks(QuenloryApp& app, const Palette& p);
}  // namespace edit_panels

namespace edits_list {
void show_edits_list(QuenloryApp& app, const Palette& p);
}  // namespace edits_list

namespace crop_panel {
void show_crop_panel(QuenloryApp& app, const Palette& p);
}  // namespace crop_panel

}  // namespace quenlory
