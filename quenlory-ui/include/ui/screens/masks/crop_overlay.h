// The crop frame on the photo in crop mode: shading, guides, the handles
// that move and size the crop, and the ruler that straightens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace crop_overlay {

struct CropHandle {
  const char* name;
  int dx, dy;  // direction; (0, 0) moves
};
// "move", "l", "r", "t", "b", "tl", "tr", "bl", "br".
const std::array<CropHandle, 9>& crop_handles();
// The handle under a screen point, later ones on top; -1 for none.
int grab_at(const edit::Box& crop_on_screen, float x, float y);
// The crop rectangle on screen.
edit::Box crop_box(const QuenloryApp& app, const edit::Box& photo);
// The ruler's turn for a line from a to b, in (−45, 45].
float ruler_turn(std::array<float, 2> a, std::array<float, 2> b);

void press(QuenloryApp& app, const edit::Box& photo, float x, float y);
void move(QuenloryApp& app, const edit::Box& photo, float x, float y);
void release(QuenloryApp& app, float x, float y);

// Draws and runs the overlay; true while it has the pointer.
bool handle(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
            const Palette& p);

}  // namespace crop_overlay
}  // namespace quenlory
