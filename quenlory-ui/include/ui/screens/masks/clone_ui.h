// Clone and heal spots: the spot records of the clone edit, placing spots
// on the photo, dragging their target and source, and the panel row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "contract/json.h"
#include "contract/recipe.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace clone_ui {

// The spot record: "from", "mode", "opacity", "size", "softness", "to".
JsonValue new_spot(bool heal, std::array<float, 2> to, std::array<float, 2> from, double size,
                   double softness, double opacity);
// "from" or "to" of a spot, 0.5 for what is missing.
std::array<float, 2> spot_point(const JsonValue& spot, std::string_view key);
// The drawn size: 0.05 when missing.
double spot_size(const JsonValue& spot);
bool spot_heals(const JsonValue& spot);
// The first clone edit's spots (empty when none).
JsonValue::Array spots_of(const Recipe& recipe);
// The first clone edit, appended when missing.
Edit& clone_edit(QuenloryApp& app);
// A new spot at the point with its source beside it; selects it.
void add_spot(QuenloryApp& app, std::array<float, 2> point, float aspect);
// Sets "to" or "from" of spot i (a record that is no object becomes one).
void move_spot(QuenloryApp& app, size_t i, bool source, std::array<float, 2> point);

// Pointer actions at screen points over the photo rectangle.
void press(QuenloryApp& app, const edit::Box& photo, float x, float y);
void drag(QuenloryApp& app, const edit::Box& photo, float x, float y);
void release(QuenloryApp& app);

// The handles and placing; true while placing has the canvas.
bool handle_clone_gizmos(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                         const Palette& p);
// The "spots" row; true when it changed the working copy.
bool clone_row(QuenloryApp& app, ParamMap& params, const Palette& p);
// Turns every other canvas tool off for placing.
void start_placing(QuenloryApp& app);

}  // namespace clone_ui
}  // namespace quenlory
