// Point parameters of tools: the puck on the photo, "Pick" and "Reset".
#pragma once

#include <array>
#include <string>
#include <vector>

#include "contract/json.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/canvas_math.h"

namespace quenlory {
struct QuenloryApp;

namespace canvas_tools {
struct Pointer;
}

namespace point_gizmo {

// [x, y] from the params, else from the default, else the centre.
std::array<float, 2> point_value(const ParamMap& params, const std::string& name,
                                 const JsonValue& def);
// Writes the clamped point into the tool's first edit (appended when missing).
void set_point(QuenloryApp& app, const std::string& tool, const std::string& name,
               std::array<float, 2> point);

// The point parameters of the open tools, with their places.
struct Puck {
  std::string tool, name, tool_label, label;
  std::array<float, 2> point;
};
std::vector<Puck> pucks(const QuenloryApp& app);

// A press at a screen point: places the picked point, or grabs a puck.
bool press(QuenloryApp& app, const edit::Box& photo, float x, float y);
void drag(QuenloryApp& app, const edit::Box& photo, float x, float y);
void release(QuenloryApp& app);

// Pucks of the open tools and the placing click; true while one has the pointer.
bool handle_point_gizmos(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
                         const Palette& p);
// The row of one point parameter; true when "Reset" changed the params.
bool point_row(QuenloryApp& app, const std::string& tool, const std::string& name,
               const std::string& label, ParamMap& params, const JsonValue& def, const Palette& p);

}  // namespace point_gizmo
}  // namespace quenlory
