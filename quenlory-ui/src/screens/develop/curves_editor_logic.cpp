// The curves editor's point and zone edits, apart from its drawing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/screens/develop/curves_editor.h"

namespace quenlory::curves_ui {
namespace {

// Distance in pixels, not curve units, because the graph is wider or narrower than it is high and
// the reach should feel the same in every direction. Points outside 0 to 1 are measured from where
// they are drawn.
float screen_distance(const CurvePoint& p, Graph g, float x, float y) {
  return std::hypot((std::clamp(p.first, 0.0f, 1.0f) - x) * g.width,
                    (std::clamp(p.second, 0.0f, 1.0f) - y) * g.height);
}

// JSON has no NaN or infinity, so such values are stored as null.
JsonValue number(float v) { return std::isfinite(v) ? JsonValue(v) : JsonValue(nullptr); }

}  // namespace

const std::array<Preset, 3>& presets() {
  static const std::array<Preset, 3> kPresets{{
      {"Linear", {{0, 0}, {1, 1}}},
      {"Medium S", {{0, 0}, {0.25f, 0.21f}, {0.75f, 0.79f}, {1, 1}}},
      {"Matte", {{0, 0.07f}, {0.25f, 0.25f}, {0.75f, 0.77f}, {1, 0.96f}}},
  }};
  return kPresets;
}

std::vector<CurvePoint> read_points(const ParamMap& params, std::string_view key) {
  return curves::parse_pts(params, key);
}

void write_points(ParamMap& params, std::string_view key, const std::vector<CurvePoint>& points) {
  JsonValue::Array list;
  for (const auto& [x, y] : points) list.push_back(JsonValue::Array{number(x), number(y)});
  params.set(std::string(key), JsonValue(std::move(list)));
}

void set_zone_values(ParamMap& params, std::string_view key, const std::array<float, 4>& values) {
  JsonValue* zones = params.find("zones");
  // A missing entry, or one of another type, is replaced by an empty object. The pointer is then
  // looked up again, since the old one doesn't refer to the new object. Values under other keys of
  // an existing object are kept.
  if (!zones || !zones->is_object()) {
    params.set("zones", JsonValue(JsonObject{}));
    zones = params.find("zones");
  }
  JsonValue::Array list;
  for (float v : values) list.push_back(number(v));
  zones->as_object()->set(std::string(key), JsonValue(std::move(list)));
}

// Returns the index to drag: a point within reach as it stands, or else a new one at the given
// position. An empty list leaves the distance infinite, so a point is added.
std::optional<size_t> grab_or_add(std::vector<CurvePoint>& points, Graph g, float x, float y) {
  x = std::clamp(x, 0.0f, 1.0f);
  y = std::clamp(y, 0.0f, 1.0f);
  std::optional<size_t> nearest;
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < points.size(); ++i) {
    float d = screen_distance(points[i], g, x, y);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  if (nearest && best < kReach) return nearest;
  points.emplace_back(x, y);
  std::stable_sort(points.begin(), points.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.first < b.first; });
  // Sorting may have moved the new point, so its index is found again by x.
  for (size_t i = 0; i < points.size(); ++i)
    if (std::abs(points[i].first - x) < 0.0001f) return i;
  return std::nullopt;
}

void drag_point(std::vector<CurvePoint>& points, size_t target, float x, float y) {
  if (target >= points.size()) return;
  x = std::clamp(x, 0.0f, 1.0f);
  y = std::clamp(y, 0.0f, 1.0f);
  // The first and last points move only up and down, which keeps the curve spanning 0 to 1.
  if (target == 0) {
    x = 0;
  } else if (target + 1 == points.size()) {
    x = 1;
  } else {
    // Keeping 0.02 from both neighbours preserves the order, so the index held during a drag stays
    // valid. Between 0.25 and 0.75, x is limited to 0.27 to 0.73.
    float lo = points[target - 1].first + 0.02f, hi = points[target + 1].first - 0.02f;
    // Neighbours closer than 0.04: the point sits halfway between them.
    x = lo <= hi ? std::clamp(x, lo, hi)
                 : (points[target - 1].first + points[target + 1].first) / 2;
  }
  points[target] = {x, y};
}

bool remove_near(std::vector<CurvePoint>& points, Graph g, float x, float y) {
  if (points.size() < 3) return false;
  size_t nearest = 0;
  float best = std::numeric_limits<float>::infinity();
  // Skips both end points. Index 0 therefore can't be a match and can stand for none found below.
  for (size_t i = 1; i + 1 < points.size(); ++i) {
    float d = screen_distance(points[i], g, x, y);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  if (nearest == 0 || !(best < kReach)) return false;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(nearest));
  return true;
}

// The zones act on the output of the points curve, not on x, so the order of the two calls
// matters.
float composite(const std::vector<CurvePoint>& points, const std::array<float, 4>& zones, float x) {
  float p = assets_gpu::eval_curve_pts(points, x);
  return assets_gpu::eval_curve_pts(curves::zone_points(zones), p);
}

}  // namespace quenlory::curves_ui
