// Erasing a whole object with one click: click-to-select on a worker, the
// object covered with erase strokes, Alt-click to take it out again.
#pragma once

#include <vector>

#include "contract/mask.h"
#include "ui/app/worker_msg.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace erase_object {

// Strokes over the cells of the mask (128 and more inside) covered above
// 30 %; a cell size of 0 follows the object's area.
std::vector<Stroke> strokes_of_area(const ai::GrayMap& mask, int cell, bool take_out);
// A click at fractions of the photo as shown.
void erase_object_click(QuenloryApp& app, float x, float y, bool take_out);
void apply_result(QuenloryApp& app, EraseObjectMsg& msg);
// Turns picking on or off; on switches the brush, object pick and crop off.
void toggle_pick(QuenloryApp& app);

void object_row(QuenloryApp& app, const Palette& p);
void handle_erase_pick(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                       const Palette& p);

}  // namespace erase_object
}  // namespace quenlory
