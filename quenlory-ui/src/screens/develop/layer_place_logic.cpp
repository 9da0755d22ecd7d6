// The placing geometry of picture layers and the making of new layers.
#include <algorithm>
#include <cmath>

#include "contract/utf8.h"
#include "ui/screens/develop/layer_place.h"

namespace quenlory::layer_place {
namespace {

// Converts between a layer's stored placement and points on the drawn photo. A layer's x and y are
// fractions of the photo rectangle and its rotate is in degrees. The outline built from them is
// what the pointer is tested against, and the grab code found there selects which field a drag
// changes.
constexpr float kDeg = 57.29578f;
constexpr float kHandleReach = 9;

std::array<float, 2> turned(float x, float y, float degrees) {
  float t = degrees / kDeg;
  return {x * std::cos(t) - y * std::sin(t), x * std::sin(t) + y * std::cos(t)};
}

float distance(std::array<float, 2> a, float x, float y) { return std::hypot(a[0] - x, a[1] - y); }

}  // namespace

Outline outline(const Layer& layer, const PhotoRect& r, uint32_t tw, uint32_t th) {
  float w = static_cast<float>(std::max(tw, 1u)), h = static_cast<float>(std::max(th, 1u));
  // An 800 by 600 rectangle with a 400 by 400 picture fits at min(2, 1.5) = 1.5; a scale of 0.5
  // makes that 0.75, so half_w is 150.
  float fit = std::min(r.w / w, r.h / h) * std::max(layer.scale, 0.001f);
  Outline o;
  o.half_w = w * fit / 2;
  o.half_h = h * fit / 2;
  o.centre = {r.x + r.w * layer.x, r.y + r.h * layer.y};
  const float offsets[4][2] = {
      {-o.half_w, -o.half_h}, {o.half_w, -o.half_h}, {o.half_w, o.half_h}, {-o.half_w, o.half_h}};
  for (size_t i = 0; i < 4; ++i) {
    auto d = turned(offsets[i][0], offsets[i][1], layer.rotate);
    o.corners[i] = {o.centre[0] + d[0], o.centre[1] + d[1]};
  }
  auto k = turned(0, -(o.half_h + 26), layer.rotate);
  o.knob = {o.centre[0] + k[0], o.centre[1] + k[1]};
  return o;
}

int8_t grab_at(const Layer& layer, const PhotoRect& r, uint32_t tw, uint32_t th, float px,
               float py) {
  auto o = outline(layer, r, tw, th);
  // Handles are tested before the body because the inner part of a corner's reach also lies inside
  // the body.
  if (distance(o.knob, px, py) <= kHandleReach) return kKnob;
  for (const auto& c : o.corners)
    if (distance(c, px, py) <= kHandleReach) return kCorner;
  // Turning the pointer back by the layer's angle lets the turned box be tested as an upright one.
  auto uv = turned(px - o.centre[0], py - o.centre[1], -layer.rotate);
  if (std::abs(uv[0]) <= o.half_w && std::abs(uv[1]) <= o.half_h) return kBody;
  return kNothing;
}

// The change is added to the layer's present values, so from and to must span just the movement
// since the layer was last updated.
void apply_drag(Layer& layer, int8_t grab, const PhotoRect& r, float from_x, float from_y,
                float to_x, float to_y) {
  float mx = r.x + r.w * layer.x, my = r.y + r.h * layer.y;
  float a = std::hypot(from_x - mx, from_y - my), b = std::hypot(to_x - mx, to_y - my);
  switch (grab) {
    case kBody:
      layer.x = std::clamp(layer.x + (to_x - from_x) / std::max(r.w, 1.0f), -0.5f, 1.5f);
      layer.y = std::clamp(layer.y + (to_y - from_y) / std::max(r.h, 1.0f), -0.5f, 1.5f);
      break;
    case kCorner:
      // Scale follows the ratio of distances to the centre: dragging from 50 to 100 away doubles
      // it. A start within 1 of the centre is ignored, as the ratio would explode.
      if (a > 1) layer.scale = std::clamp(layer.scale * b / a, 0.02f, 4.0f);
      break;
    case kKnob: {
      if (!(a > 1 && b > 1)) break;
      float raw = layer.rotate +
                  (std::atan2(to_y - my, to_x - mx) - std::atan2(from_y - my, from_x - mx)) * kDeg;
      // Wraps the angle into -180 to 180: 190 becomes -170 and -190 becomes 170. Exactly 180 would
      // wrap to -180, so a positive raw keeps its sign.
      float w = std::fmod(raw + 180, 360.0f);
      if (w < 0) w += 360;
      w -= 180;
      layer.rotate = (w == -180 && raw > 0) ? 180 : w;
      break;
    }
    default:
      break;
  }
}

Layer new_layer(LayerKind kind, std::string name, std::optional<std::string> asset) {
  Layer l;
  l.id = new_id();
  l.name = std::move(name);
  l.kind = kind;
  l.asset = std::move(asset);
  l.enabled = true;
  l.opacity = 100;
  l.blend = Blend::Normal;
  l.x = 0.5f;
  l.y = 0.5f;
  l.rotate = 0;
  l.flipX = false;
  l.scale = kind == LayerKind::Image ? 0.5f : 1.0f;
  return l;
}

Layer picture_layer(const std::filesystem::path& path) {
  std::string file = path.filename().string();
  std::string name = "Picture";
  if (!file.empty()) {
    auto dot = file.rfind('.');
    // A leading dot is not an extension, so ".scan" stays whole, while "a.b.png" gives "a.b".
    std::string stem = (dot == std::string::npos || dot == 0) ? file : file.substr(0, dot);
    if (!stem.empty() && is_valid_utf8(stem)) name = stem;
  }
  return new_layer(LayerKind::Image, name, lossy_utf8(path.string()));
}

}  // namespace quenlory::layer_place
