// Tone curves of the curves tool: reading them from the parameters, the
// four-zone editor's curve, monotone evaluation and the 1024-entry lookup.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/tools.h"

namespace quenlory {

using CurvePoint = std::pair<float, float>;

namespace curves {

inline constexpr int kLutSize = 1024;

// The points under `key` in their given order; fewer than two: the identity.
std::vector<CurvePoint> parse_pts(const ParamMap& params, std::string_view key);
// zones[key] as (highlights, lights, darks, shadows); zeros when absent.
std::array<float, 4> zone_values(const ParamMap& params, std::string_view key);
// The six-point curve of four zone amounts; all zero: the identity.
std::vector<CurvePoint> zone_points(const std::array<float, 4>& zones);

struct CurvesLut {
  std::vector<float> rgba;   // kLutSize entries of (red, green, blue, luminance curve)
  bool luma_in_use = false;  // the luminance curve moves some entry by more than 1e-4
};
CurvesLut build_curves_lut(const ParamMap& params);

}  // namespace curves

namespace assets_gpu {
// Monotone cubic Hermite interpolation through the points, clamped to 0 ... 1.
float eval_curve_pts(const std::vector<CurvePoint>& points, float x);
}  // namespace assets_gpu

}  // namespace quenlory
