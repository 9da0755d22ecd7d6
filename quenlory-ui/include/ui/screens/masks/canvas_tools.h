// The masks' and local tools' share of the develop canvas: the pickers,
// gradient handles, brush and erase marks, in the canvas's order.
#pragma once

#include <array>
#include <optional>

#include "codecs/linear_image.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace masks_ui {
// The mean of up to 5 × 5 pixels around (u, v), negatives and NaN as 0.
std::optional<std::array<float, 3>> sample_linear_2020(const LinearImage& picture, float u,
                                                       float v);
// A colour pick at shown-photo fractions: disarms; sets the selected colour part.
void pick_color_at(QuenloryApp& app, float u, float v);
}  // namespace masks_ui

namespace canvas_tools {

// The canvas's pointer this frame.
struct Pointer {
  float x = 0, y = 0, dx = 0, dy = 0;
  bool hovered = false, pressed = false, held = false, released = false, clicked = false;
};

// Source fractions of a point given in fractions of the photo as shown.
std::array<float, 2> shown_to_source(const QuenloryApp& app, float u, float v);
// White-balance eyedropper click at shown-photo fractions.
void pick_wb_at(QuenloryApp& app, float u, float v);

// Runs the masks' canvas tools; true when one of them has the pointer, so
// the canvas neither pans nor moves the split.
bool handle_mask_tools(QuenloryApp& app, const edit::Box& canvas, const edit::Box& photo,
                       const Pointer& pointer, const Palette& p);

}  // namespace canvas_tools
}  // namespace quenlory
