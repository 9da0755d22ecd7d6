// Parameter access, the drag-property switch and the wheel's geometry of the
// colour editors.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/screens/develop/color_editors.h"

namespace quenlory::editors {
namespace {

// Holds the calculations behind the colour editors, free of drawing: reading and writing
// parameters, choosing the drag property, and turning wheel positions and hues into numbers and
// colours. wheel_pick gives the hue and saturation that marker_color accepts, and both
// marker_color and ring_color build on hue_color.
uint8_t byte_of(float v) {
  return static_cast<uint8_t>(std::clamp(std::round(v * 255), 0.0f, 255.0f));
}

}  // namespace

double param_value(const ParamMap& params, std::string_view name, double def) {
  const JsonValue* v = params.find(name);
  if (!v || !v->is_number()) return def;
  return v->as_f64().value_or(def);
}

void write_param(ParamMap& params, std::string_view name, double value) {
  // JSON has no NaN or infinity, so null is stored, which param_value reads back as the default.
  params.set(std::string(name), std::isfinite(value) ? JsonValue(value) : JsonValue(nullptr));
}

// Views 1 to 3 move an active drag to their own property; other views leave it alone, and a drag
// that is off stays off.
std::optional<char> drag_after_view(int view, std::optional<char> drag) {
  if (!drag || view < 1 || view > 3) return drag;
  return kProperties[static_cast<size_t>(view - 1)].letter;
}

std::optional<char> drag_after_toggle(int view, std::optional<char> drag) {
  if (drag) return std::nullopt;
  if (view < 1 || view > 3) return 'S';
  return kProperties[static_cast<size_t>(view - 1)].letter;
}

std::pair<double, double> wheel_pick(float dx, float dy, float radius) {
  // atan2 gives -180 to 180, so negative angles are shifted up. An offset of (0, -10) with radius
  // 20 yields hue 270 and saturation 50.
  double h = std::fmod(std::atan2(dy, dx) * 180 / std::numbers::pi, 360.0);
  if (h < 0) h += 360;
  double reach = radius > 0 ? std::hypot(dx, dy) / radius : 0;
  return {h, std::round(std::clamp(reach, 0.0, 1.0) * 100)};
}

std::array<float, 3> hue_color(double degrees) {
  double h = std::fmod(degrees, 360.0);
  if (h < 0) h += 360;
  double sector = h / 60;
  // A tiny negative angle plus 360 can round to exactly 360, which is sector 6; the remainder
  // brings it back to 0.
  int i = static_cast<int>(std::floor(sector)) % 6;
  float f = static_cast<float>(sector - std::floor(sector));
  switch (i) {
    case 0:
      return {1, f, 0};
    case 1:
      return {1 - f, 1, 0};
    case 2:
      return {0, 1, f};
    case 3:
      return {0, 1 - f, 1};
    case 4:
      return {f, 0, 1};
    default:
      return {1, 0, 1 - f};
  }
}

std::array<uint8_t, 3> marker_color(double hue, double sat) {
  auto c = hue_color(hue);
  float t = static_cast<float>(std::clamp(sat, 0.0, 100.0) / 100);
  std::array<uint8_t, 3> out{};
  // Fades from a light grey at saturation 0, where each byte is 242, to the hue at 95 %
  // brightness.
  for (size_t i = 0; i < 3; ++i) out[i] = byte_of(0.95f * (1 - t + t * c[i]));
  return out;
}

std::array<uint8_t, 3> ring_color(int segment) {
  auto c = hue_color(segment * 15.0);
  std::array<uint8_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = byte_of(0.238f + 0.612f * c[i]);
  return out;
}

}  // namespace quenlory::editors
