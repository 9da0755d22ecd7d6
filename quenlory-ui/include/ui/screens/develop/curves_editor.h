// The curves tool's editor: five channels of control points and four zone
// sliders each. The point edits below work in curve space (0..1) and take
// the graph's size in points for the pointer's reach.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "engine/curves.h"
#include "engine/histogram.h"
#include "ui/kit/palette.h"

namespace quenlory::curves_ui {

struct Channel {
  std::string_view label;
  std::string_view key;
};
inline constexpr std::array<Channel, 5> kChannels{
    {{"RGB", "rgb"}, {"R", "r"}, {"G", "g"}, {"B", "b"}, {"Luma", "luma"}}};

struct Preset {
  std::string_view label;
  std::vector<CurvePoint> points;
};
const std::array<Preset, 3>& presets();

// A point within this many graph points of the pointer is grabbed.
inline constexpr float kReach = 14;

struct Graph {
  float width = 1, height = 1;  // in screen points
};

std::vector<CurvePoint> read_points(const ParamMap& params, std::string_view key);
void write_points(ParamMap& params, std::string_view key, const std::vector<CurvePoint>& points);
void set_zone_values(ParamMap& params, std::string_view key, const std::array<float, 4>& values);

// Drag start: the nearby point, or a new point at (x, y) inserted in x
// order. Returns the drag target.
std::optional<size_t> grab_or_add(std::vector<CurvePoint>& points, Graph g, float x, float y);
// The target follows the pointer: end points keep their x, an interior
// point stays between its neighbours.
void drag_point(std::vector<CurvePoint>& points, size_t target, float x, float y);
// A double click removes the nearby interior point; true when one went.
bool remove_near(std::vector<CurvePoint>& points, Graph g, float x, float y);
// Draws the editor for one curves edit; true when `params` changed.
bool curves_editor(ParamMap& params, const Histogram& histogram, const Palette& p);

// The applied curve: the point curve, then the zone curve.
float composite(const std::vector<CurvePoint>& points, const std::array<float, 4>& zones, float x);

}  // namespace quenlory::curves_ui
